// Ed25519 verification against the published vectors and against OpenSSL's
// signatures and verdicts; the two lenient rules are the only places where
// the verdicts differ.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "update/digest.h"
#include "update/ed25519.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& hex)
{
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return b;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool ours(const Bytes& key, const std::string& message, const Bytes& sig)
{
    return upd::ed25519Verify(key.data(), message, sig.data());
}

bool openssl(const Bytes& key, const std::string& message, const Bytes& sig)
{
    EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), 32);
    if (!k)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
                    EVP_DigestVerify(ctx, sig.data(), 64, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    return ok;
}

struct Signer
{
    Bytes key = Bytes(32);
    EVP_PKEY* secret = nullptr;
    explicit Signer(const Bytes& seed)
    {
        secret = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(secret, key.data(), &n);
    }
    ~Signer() { EVP_PKEY_free(secret); }
    Bytes sign(const std::string& message) const
    {
        Bytes sig(64);
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, secret);
        EVP_DigestSign(ctx, sig.data(), &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

// S + L as 32 little-endian bytes.
Bytes plusOrder(const Bytes& sig)
{
    const Bytes L = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Bytes out = sig;
    int carry = 0;
    for (int i = 0; i < 32; ++i)
    {
        const int v = sig[32 + i] + L[i] + carry;
        out[32 + i] = (unsigned char)v;
        carry = v >> 8;
    }
    return out;
}

}  // namespace

TEST(Ed25519, Rfc8032Vectors)
{
    struct Vector { const char *key, *message, *sig; };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "28dc027beceea1ec40a"},
        {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f",
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac"
         "17ad9bef1177331a704"},
    };
    for (const Vector& v : vectors)
    {
        const Bytes key = fromHex(v.key), sig = fromHex(v.sig);
        const std::string message = text(fromHex(v.message));
        EXPECT_TRUE(ours(key, message, sig)) << v.key;
        // Any changed byte of message, R, S or key fails.
        for (size_t i = 0; i < 64; i += 7)
        {
            Bytes s = sig;
            s[i] ^= 0x10;
            EXPECT_FALSE(ours(key, message, s)) << v.key << " sig byte " << i;
        }
        for (size_t i = 0; i < 32; i += 5)
        {
            Bytes k = key;
            k[i] ^= 0x01;
            EXPECT_FALSE(ours(k, message, sig)) << v.key << " key byte " << i;
        }
        EXPECT_FALSE(ours(key, message + "x", sig)) << v.key;
        if (!message.empty())
        {
            std::string m = message;
            m[0] ^= 0x01;
            EXPECT_FALSE(ours(key, m, sig)) << v.key;
        }
    }
}

// Random keys and messages signed by OpenSSL: both verify, and one flipped
// bit of the message, R, S or the key fails in both.
TEST(Ed25519, AgreesWithOpenSslOnRandomSignatures)
{
    std::mt19937 rng(2503);
    for (int round = 0; round < 200; ++round)
    {
        Bytes seed(32);
        for (unsigned char& b : seed)
            b = (unsigned char)rng();
        const Signer signer(seed);
        std::string message(rng() % 300, '\0');
        for (char& c : message)
            c = char(rng());
        const Bytes sig = signer.sign(message);
        ASSERT_TRUE(openssl(signer.key, message, sig));
        ASSERT_TRUE(ours(signer.key, message, sig)) << round;

        const int part = round % 4;
        const int bit = int(rng() % (part == 0 ? (message.empty() ? 1 : 8 * message.size()) : 256));
        std::string m = message;
        Bytes k = signer.key, s = sig;
        if (part == 0)
        {
            if (message.empty())
                m = "x";
            else
                m[size_t(bit / 8)] ^= char(1 << (bit % 8));
        }
        else if (part == 1)
            s[size_t(bit / 8)] ^= (unsigned char)(1 << (bit % 8));  // R
        else if (part == 2)
            s[32 + size_t(bit / 8)] ^= (unsigned char)(1 << (bit % 8));  // S
        else
            k[size_t(bit / 8)] ^= (unsigned char)(1 << (bit % 8));
        EXPECT_FALSE(openssl(k, m, s)) << round;
        EXPECT_FALSE(ours(k, m, s)) << round << " part " << part << " bit " << bit;
    }
}

TEST(Ed25519, RefusesOutOfRangeSAndKeysOffTheCurve)
{
    const Signer signer(Bytes(32, 7));
    const std::string message = "release list";
    const Bytes sig = signer.sign(message);
    ASSERT_TRUE(ours(signer.key, message, sig));
    for (unsigned char top : {0x20, 0x40, 0x80, 0xff})
    {
        Bytes s = sig;
        s[63] |= top;
        EXPECT_FALSE(ours(signer.key, message, s)) << int(top);
        EXPECT_FALSE(openssl(signer.key, message, s)) << int(top);
    }
    // y = 2 has no x on the curve, with either sign.
    for (unsigned char sign : {0x00, 0x80})
    {
        Bytes key(32, 0);
        key[0] = 2;
        key[31] = sign;
        EXPECT_FALSE(ours(key, message, sig));
        EXPECT_FALSE(openssl(key, message, sig));
    }
}

// Where this check is more lenient than RFC 8032's strict decoding.
TEST(Ed25519, LenientRulesAreTheOnlyDifferences)
{
    // S + L, while below 2^253, still satisfies [S]B = R + [k]A.
    std::mt19937 rng(9);
    int tried = 0;
    for (int round = 0; round < 40; ++round)
    {
        Bytes seed(32);
        for (unsigned char& b : seed)
            b = (unsigned char)rng();
        const Signer signer(seed);
        const std::string message = "m" + std::to_string(round);
        const Bytes big = plusOrder(signer.sign(message));
        if (big[63] > 31)
            continue;
        ++tried;
        EXPECT_TRUE(ours(signer.key, message, big)) << round;
        EXPECT_FALSE(openssl(signer.key, message, big)) << round;
    }
    EXPECT_GT(tried, 5);

    // The neutral point as key (y = 1): any message verifies with R = B and
    // S = 1. Written with y = p + 1 it is reduced to the same point.
    Bytes sig = fromHex("5866666666666666666666666666666666666666666666666666666666666666");
    sig.resize(64, 0);
    sig[32] = 1;
    Bytes canonical(32, 0), above(32, 0xff);
    canonical[0] = 1;
    above[0] = 0xee;
    above[31] = 0x7f;
    EXPECT_TRUE(ours(canonical, "any", sig));
    EXPECT_TRUE(ours(above, "any", sig));
}

TEST(Ed25519, EmptyMessage)
{
    const Signer signer(Bytes(32, 1));
    const Bytes sig = signer.sign("");
    EXPECT_TRUE(ours(signer.key, "", sig));
    EXPECT_FALSE(ours(signer.key, std::string(1, '\0'), sig));
}
