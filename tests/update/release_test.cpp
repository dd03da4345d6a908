// The signed release list: the key lookup, the signature over the exact
// bytes, the list's rules, the version order, and checks of a folder on disk
// and over loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/loopback_server.h"
#include "tests/update/release_fixtures.h"
#include "update/release.h"

namespace {

using releasetest::manifest;
using releasetest::Signer;

// Has the 64 characters that the list's rules ask of a sha256 entry. No installer is hashed in
// these tests, so its value is free.
const std::string kDigest(64, 'a');

TEST(SignedList, KeyLookupReadsTheSubsetBothFilesUse)
{
    // The lookup works on the text and builds no JSON tree. A backslash is dropped and the next
    // character kept as it is, so \n in the source gives the letter n. A key is its quoted name
    // followed by a colon, wherever that stands: the row with "a": inside the string of "x" still
    // finds it, while "b": "a" does not.
    struct Case
    {
        const char* json;
        const char* key;
        const char* value;
        // Index of the character that stops the value: the closing quote of a quoted one (8 for
        // {"a": "x"}), otherwise a comma, brace or white space. It is the text's length when the
        // text runs out first, as with 11 for the unclosed "open". A ] does not stop a value, so
        // [1]] is read whole.
        long end;  // -1: not written
    };
    const Case cases[] = {
        {R"({"a": "x"})", "a", "x", 8},
        {R"({"a":   12, "b": 1})", "a", "12", 10},
        {R"({"a": 12})", "a", "12", 8},
        {"{\"a\":\n\t 7\n}", "a", "7", 9},
        {R"({"a": "q\"r\/s\n"})", "a", "q\"r/sn", 16},
        {R"({"a": "open)", "a", "open", 11},
        {R"({"a": [1]], "b": 2})", "a", "[1]]", 10},
        {R"({"a":)", "a", "", 5},
        {R"({"b": "a"})", "a", "", -1},
        {R"({"a" 1})", "a", "", -1},
        {R"({"x": "k "a": 3"})", "a", "3\"", 16},
        {"", "a", "", -1},
    };
    for (const Case& c : cases)
    {
        // Larger than the length of any text above, so a value still at 999 proves that a failed
        // lookup left the position alone.
        size_t end = 999;
        EXPECT_EQ(upd::detail::field(c.json, c.key, 0, &end), c.value) << c.json;
        EXPECT_EQ(c.end < 0 ? 999 : size_t(c.end), end) << c.json;
    }
}

TEST(SignedList, VersionsCompareByFourNumericParts)
{
    // Missing parts count as 0 and a fifth part is ignored. Reading stops at the first part
    // without digits, so "1..2" equals "1" and does not become 1.0.2. If parts wrapped at 32 bits,
    // 4294967297 would turn into 1 and sort below 2.
    struct Case
    {
        const char* a;
        const char* b;
        // Exactly -1, 0 or 1, not merely a sign; update/feed.cpp tests the result with == 1.
        int order;
    };
    const Case cases[] = {
        {"1.2", "1.2.0.0", 0},     {"1.2.3.4.5", "1.2.3.4", 0}, {"2.0-beta", "2.0", 0},
        {"10.0", "9.9", 1},        {"01.2", "1.2", 0},          {"1..2", "1", 0},
        {"1.2.", "1.2", 0},        {"", "0.0.0.0", 0},          {"beta", "0", 0},
        {"0.2.4", "0.2.4", 0},     {"0.2.3", "0.2.4", -1},      {"0.3", "0.2.4", 1},
        // Parts past the 32-bit range saturate instead of wrapping.
        {"99999999999", "2147483647", 0}, {"4294967297", "2", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(upd::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite answer, which also covers the reverse of each
        // row.
        EXPECT_EQ(upd::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(SignedList, ReadsOnlyWhatTheSignatureCovers)
{
    const Signer signer;
    const std::string list = manifest("0.3.0", "Daskolin-0.3.0.zip", "1234", kDigest);
    const std::string sig = signer.sign(list);
    std::string slashed;  // every slash of the base64 escaped
    // The key lookup drops the backslash again, so this record carries the same signature as the
    // plain one.
    for (char c : sig)
        slashed += c == '/' ? std::string("\\/") : std::string(1, c);
    std::string unpadded = sig;
    // The 64 signature bytes take 88 base64 characters, the last two of them "=", so 86 remain.
    while (!unpadded.empty() && unpadded.back() == '=')
        unpadded.pop_back();
    std::string broken = sig;
    broken.insert(40, "\n");
    std::string spaced = sig;
    spaced.insert(20, " ");
    std::string crlf = list;
    // Only the first line ending changes, and that one extra byte must be enough to fail the
    // check. The list has to contain a line break, since replace throws when find returns npos.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    // Writes the record by hand so that a row can vary the algorithm and the signature text
    // separately.
    auto record = [](const std::string& alg, const std::string& s) {
        return "{\"alg\": \"" + alg + "\", \"sig\": \"" + s + "\"}";
    };
    struct Case
    {
        const char* what;
        std::string list, record;
        bool ok;
    };
    // The first three rows differ only in how the same 64 bytes are written down, so they pass.
    // The rest change the signed bytes, the algorithm, the key or the base64 itself. In the "too
    // short" row, 80 characters carry only 60 bytes.
    const std::vector<Case> cases = {
        {"as signed", list, record("ed25519", sig), true},
        {"without padding", list, record("ed25519", unpadded), true},
        {"escaped slashes", list, record("ed25519", slashed), true},
        {"a line break in the base64", list, record("ed25519", broken), false},
        {"a space in the base64", list, record("ed25519", spaced), false},
        {"a line ending converted", crlf, record("ed25519", sig), false},
        {"a space added", list + " ", record("ed25519", sig), false},
        {"another algorithm", list, record("ed448", sig), false},
        {"no signature", list, "{\"alg\": \"ed25519\"}", false},
        {"too short", list, record("ed25519", sig.substr(0, 80)), false},
        {"another key", list, Signer(99).record(list), false},
    };
    for (const Case& c : cases)
    {
        upd::Release r;
        // A marker that shows success leaves the error text alone.
        std::string error = "untouched";
        const bool ok = upd::readManifest(c.list, c.record, r, error, signer.key.c_str());
        EXPECT_EQ(ok, c.ok) << c.what;
        // The bare signature check must agree with readManifest on every row.
        EXPECT_EQ(upd::signatureOk(c.list, c.record, signer.key.c_str()), c.ok) << c.what;
        EXPECT_EQ(error, c.ok ? "untouched" : "the update is not signed by a trusted key") << c.what;
        // A refused signature must let nothing from the list reach the caller's release.
        if (!c.ok)
        {
            EXPECT_TRUE(r.version.empty() && r.file.empty()) << c.what;
        }
    }
    // The built-in key did not make the test's signature, and an empty key
    // trusts nothing.
    EXPECT_FALSE(upd::signatureOk(list, record("ed25519", sig)));
    EXPECT_FALSE(upd::signatureOk(list, record("ed25519", sig), ""));
}

TEST(SignedList, TheListsRulesPickTheVersionAndTheInstaller)
{
    const Signer signer;
    // Leaves the object open after a valid format, app and version; each row appends its own files
    // part and the closing brace.
    const std::string head = "{\"format\": \"tovel-release-1\", \"app\": \"daskolin\", \"version\": \"0.3.0\",\n";
    auto entry = [](const std::string& name, const std::string& size, const std::string& digest) {
        std::string e = "{\"name\": \"" + name + "\"";
        // An empty size leaves the whole key out, which is different from a size of 0.
        if (!size.empty())
            e += ", \"size\": " + size;
        return e + ", \"sha256\": \"" + digest + "\"}";
    };
    const std::string d63(63, 'b');
    struct Case
    {
        const char* what;
        std::string list;
        const char* error;  // "" for success
        const char* version;
        const char* file;
        int64_t size;
    };
    // Rows follow the order of the rules: format and app, then version, then files. One leading v
    // or V is removed, and a lone v leaves nothing. The first entry with an acceptable .zip name
    // is final, so one.zip with its 63-digit digest is not passed over for two.zip. The size is
    // looked up from that entry onward, which is how one.zip without a size gets 77.
    const std::vector<Case> cases = {
        {"v removed", manifest("v1.3.0", "a.zip1.zip", "7", kDigest), "", "1.3.0", "a.zip1.zip", 7},
        {"V removed", manifest("V2", "Daskolin.zip", "\"42\"", kDigest), "", "2", "Daskolin.zip", 42},
        {"a lone v", manifest("v", "Daskolin.zip", "1", kDigest), "the signed update list names no version", "", "", 0},
        {"a letter", manifest("beta", "Daskolin.zip", "1", kDigest), "the signed update list names no version", "", "",
         0},
        {"wrong format", "{\"format\": \"tovel-release-2\", \"app\": \"daskolin\"}",
         "the signed update list is not for Daskolin", "", "", 0},
        {"wrong app", "{\"format\": \"tovel-release-1\", \"app\": \"Daskolin\"}",
         "the signed update list is not for Daskolin", "", "", 0},
        {"no files", head + "\"file\": []}", "the signed update list names no files", "0.3.0", "", 0},
        {"text, then zip", head + "\"files\": [" + entry("notes.txt", "3", kDigest) + "," +
                               entry("Daskolin-0.3.0.zip", "99", kDigest) + "]}",
         "", "0.3.0", "Daskolin-0.3.0.zip", 99},
        {"upper case, slash, two dots, escaped slash, colon passed over",
         head + "\"files\": [" + entry("D.ZIP", "1", kDigest) + "," + entry("a/b.zip", "2", kDigest) + "," +
             entry("a..b.zip", "3", kDigest) + "," + entry("x\\/y.zip", "4", kDigest) + "," +
             entry("c:d.zip", "5", kDigest) + "," + entry("good.zip", "6", kDigest) + "]}",
         "", "0.3.0", "good.zip", 6},
        {"first zip with a short digest decides",
         head + "\"files\": [" + entry("one.zip", "1", d63) + "," + entry("two.zip", "2", kDigest) + "]}",
         "the signed update list names no installer", "0.3.0", "one.zip", 1},
        {"no size takes the next one", head + "\"files\": [" + entry("one.zip", "", kDigest) + "," +
                                           entry("two.txt", "77", kDigest) + "]}",
         "", "0.3.0", "one.zip", 77},
        {"no size anywhere", head + "\"files\": [" + entry("one.zip", "", kDigest) + "]}", "", "0.3.0", "one.zip", 0},
        {"no zip", head + "\"files\": [" + entry(".zip", "1", kDigest) + "]}", "the signed update list names no installer",
         "0.3.0", "", 0},
        {"a huge size saturates", manifest("1", "big.zip", "99999999999999999999999", kDigest), "", "1", "big.zip",
         INT64_MAX},
    };
    for (const Case& c : cases)
    {
        upd::Release r;
        std::string error;
        // Each list is signed as it stands, so a refusal comes from the list's rules and not from
        // the signature.
        const bool ok = upd::readManifest(c.list, signer.record(c.list), r, error, signer.key.c_str());
        EXPECT_EQ(ok, *c.error == 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // The version is read before the files, so it is already set when a later rule refuses the
        // list, as in "no files". Rows refused earlier give "" and are not compared.
        if (ok || std::string(c.version).size())
        {
            EXPECT_EQ(r.version, c.version) << c.what;
        }
        // File and size count only on success; their values in the refused rows are not checked.
        if (ok)
        {
            EXPECT_EQ(r.file, c.file) << c.what;
            EXPECT_EQ(r.size, c.size) << c.what;
            EXPECT_EQ(r.sha256, kDigest) << c.what;
        }
    }
}

TEST(SignedList, ChecksAFolderOnDiskAndOverLoopback)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_signed_");
    const std::string list = manifest("0.3.0", "Daskolin-0.3.0.zip", "10", kDigest);
    // The signature covers exact bytes, so the list must reach the disk without any line ending
    // conversion.
    testfiles::writeBytes(dir / "manifest.json", list);
    testfiles::writeBytes(dir / "manifest.sig", signer.record(list));
    const std::string folder = dir.dir.string();
    for (const std::string& address : {folder, folder + "/", "file://" + folder})
    {
        upd::FoundRelease found;
        std::string error;
        ASSERT_TRUE(upd::checkSigned(address, "0.2.4", found, error, signer.key.c_str())) << error;
        EXPECT_TRUE(found.newer);
        EXPECT_EQ(found.release.version, "0.3.0");
        // The expected address keeps the form that was given, and a slash is added only where none
        // ends it.
        const std::string base = address.back() == '/' ? address : address + "/";
        EXPECT_EQ(found.address, base + "Daskolin-0.3.0.zip");
        // The same release is not newer than itself.
        ASSERT_TRUE(upd::checkSigned(address, "0.3.0", found, error, signer.key.c_str()));
        EXPECT_FALSE(found.newer);
    }
    // A backslash ends the address as a separator too.
    upd::FoundRelease found;
    std::string error;
    // The name is appended directly, with no slash between. Where a backslash is an ordinary file
    // name character, the result names no existing file, and the error shows the joined path.
    EXPECT_FALSE(upd::checkSigned(folder + "\\", "0.2.4", found, error, signer.key.c_str()));
    EXPECT_EQ(error, "could not read " + folder + "\\manifest.json");
    // The built-in key refuses the test's signature.
    EXPECT_FALSE(upd::checkSigned(folder, "0.2.4", found, error));
    EXPECT_EQ(error, "the update is not signed by a trusted key");
    EXPECT_FALSE(found.newer);
    EXPECT_TRUE(found.address.empty());

    const std::string record = signer.record(list);
    // The handler holds list and record by reference. Both are declared before the server and so
    // are destroyed after it.
    loopback::Server server([&](const loopback::Request& r) {
        if (r.path == "/rel/manifest.json")
            return loopback::ok(list);
        if (r.path == "/rel/manifest.sig")
            return loopback::ok(record);
        return loopback::status(404);
    });
    ASSERT_TRUE(upd::checkSigned(server.url("/rel"), "0.2.4", found, error, signer.key.c_str())) << error;
    EXPECT_EQ(found.address, server.url("/rel/Daskolin-0.3.0.zip"));
    // This address ends in a slash, unlike /rel above, and no second one is added. The error
    // carries the status and the full address of the list.
    EXPECT_FALSE(upd::checkSigned(server.url("/none/"), "0.2.4", found, error, signer.key.c_str()));
    EXPECT_EQ(error, "the server answered 404 for " + server.url("/none/manifest.json"));
}

}  // namespace
