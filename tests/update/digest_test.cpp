// SHA-256, SHA-512 and base64 against the published examples and, byte for
// byte, against OpenSSL's libcrypto over random texts and files.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/test_files.h"
#include "update/digest.h"
#include "update/digest_util.h"

namespace {

std::string hexOf(const unsigned char* d, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += {kDigits[d[i] >> 4], kDigits[d[i] & 15]};
    return s;
}

std::string theirs(const EVP_MD* md, const std::string& text)
{
    unsigned char d[64];
    unsigned n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, md, nullptr);
    return std::string(reinterpret_cast<char*>(d), n);
}

std::string theirBase64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng() & 0xff);
    return s;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

TEST(Digests, PublishedExamples)
{
    const std::string abc = "abc";
    const std::string two256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string two512 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    EXPECT_EQ(upd::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(upd::sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(upd::sha256Hex(two256), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(upd::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    struct Case { std::string text; const char* hex; };
    for (const Case& c :
         {Case{"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b9"
                   "31bd47417a81a538327af927da3e"},
          Case{abc, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd45"
                    "4d4423643ce80e2a9ac94fa54ca49f"},
          Case{two512, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b543"
                       "3ac7d329eeb6dd26545e96e55b874be909"},
          Case{std::string(1000000, 'a'), "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff24487"
                                          "7ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"}})
    {
        unsigned char raw[64];
        EXPECT_TRUE(upd::sha512Raw(c.text, raw));
        EXPECT_EQ(hexOf(raw, 64), c.hex) << c.text.size();
        const std::string b64 = upd::sha512Base64(c.text);
        EXPECT_EQ(b64, upd::base64(raw, 64));
        EXPECT_EQ(b64.size(), 88u);
        EXPECT_EQ(b64.substr(86), "==");
    }
    // Zero bytes count like any other.
    EXPECT_NE(upd::sha256Hex(std::string(3, '\0')), upd::sha256Hex(std::string(2, '\0')));
}

TEST(Digests, Base64Examples)
{
    struct Case { const char* in; const char* out; };
    for (Case c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foob", "Zm9vYg=="},
                   Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}})
        EXPECT_EQ(upd::base64(reinterpret_cast<const unsigned char*>(c.in), std::string(c.in).size()), c.out) << c.in;
    const unsigned char high[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(upd::base64(high, 3), "+/+/");
}

// Every length from 0 to 300 crosses each padding boundary of both block sizes.
TEST(Digests, EqualOpenSslOnEveryLengthTo300)
{
    std::mt19937 rng(87);
    for (size_t n = 0; n <= 300; ++n)
    {
        const std::string text = randomBytes(rng, n);
        EXPECT_EQ(upd::sha256Hex(text), hexOf(bytesOf(theirs(EVP_sha256(), text)), 32)) << n;
        unsigned char raw[64];
        upd::sha512Raw(text, raw);
        const std::string sha512 = theirs(EVP_sha512(), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 64), sha512) << n;
        EXPECT_EQ(upd::sha512Base64(text), theirBase64(sha512)) << n;
        EXPECT_EQ(upd::base64(bytesOf(text), n), theirBase64(text)) << n;
    }
}

TEST(Digests, FilesEqualTheTextFormAndOpenSsl)
{
    testfiles::TempDir dir("daskolin_digest_");
    std::mt19937 rng(5);
    for (size_t n : {size_t(0), size_t(65535), size_t(65536), size_t(131072), size_t(1000003)})
    {
        const std::string text = randomBytes(rng, n), path = dir / ("f" + std::to_string(n));
        testfiles::writeBytes(path, text);
        std::string hex = "old", b64 = "old", error = "untouched";
        uint64_t size = 77;
        ASSERT_TRUE(upd::sha256OfFile(path, hex, size, error)) << n;
        ASSERT_TRUE(upd::sha512OfFile(path, b64, error)) << n;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(size, n);
        EXPECT_EQ(hex, upd::sha256Hex(text)) << n;
        EXPECT_EQ(hex, hexOf(bytesOf(theirs(EVP_sha256(), text)), 32)) << n;
        EXPECT_EQ(b64, upd::sha512Base64(text)) << n;
        EXPECT_EQ(b64, theirBase64(theirs(EVP_sha512(), text))) << n;
    }
}

TEST(Digests, MissingFileLeavesTheOutValues)
{
    testfiles::TempDir dir("daskolin_digest_");
    const std::string path = dir / "no such file";
    std::string hex = "keep", b64 = "keep", error;
    uint64_t size = 42;
    EXPECT_FALSE(upd::sha256OfFile(path, hex, size, error));
    EXPECT_EQ(error, "could not read " + path);
    EXPECT_EQ(hex, "keep");
    EXPECT_EQ(size, 42u);
    error.clear();
    EXPECT_FALSE(upd::sha512OfFile(path, b64, error));
    EXPECT_EQ(error, "could not read " + path);
    EXPECT_EQ(b64, "keep");
}

// The processor's SHA instructions and the portable rounds give the same
// chaining words, whichever of the two the digests use here.
TEST(Digests, Sha256BlockPathsAgree)
{
    if (!upd::detail::sha256HasShaInstructions())
        GTEST_SKIP() << "no SHA instructions on this processor";
    std::mt19937 rng(11);
    for (size_t blocks : {1, 2, 7, 64})
    {
        const std::string data = randomBytes(rng, 64 * blocks);
        uint32_t a[8], b[8];
        for (int i = 0; i < 8; ++i)
            a[i] = b[i] = uint32_t(rng());
        upd::detail::sha256BlocksPortable(a, bytesOf(data), blocks);
        upd::detail::sha256BlocksShaNi(b, bytesOf(data), blocks);
        EXPECT_EQ(std::vector<uint32_t>(a, a + 8), std::vector<uint32_t>(b, b + 8)) << blocks;
    }
}
