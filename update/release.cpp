// The signed release list: the key lookup both files are read with, the
// signature over the context line and the list's bytes, and the version order.
#include <climits>
#include <string>

#include "update/ed25519.h"
#include "update/fetch.h"
#include "update/release.h"

namespace upd {

// Decides whether a published release is genuine and newer than the running program. checkSigned
// fetches the list and its signature record and hands both to readManifest, which has signatureOk
// verify the raw list bytes before it reads a single value from them. Both texts are read through
// detail::field, a forward text search and not a full JSON parser, so the order of keys matters in
// places. compareVersions then sets the newer flag, and the archive's address is built from the
// same folder.
const char* const kSignContext = "daskolin-release\n";
// The macro must expand to a string literal, as the three parts are joined at compile time.
const char* const kReleaseUrl = "https://" DASKOLIN_RELEASE_HOST "/daskolin/latest/";

namespace {

// The release-signing public key in base64, put together when it is needed.
std::string builtInKey()
{
    static const char* const pieces[] = {"jOJtg5AP", "JtVQJphh", "HS5fU/Jy", "GsVKoOkG", "SglrtcoS", "aAM="};
    std::string key;
    for (const char* p : pieces)
        key += p;
    return key;
}

// Standard base64 up to the first "="; any character outside the alphabet
// fails the whole text.
bool decode64(const std::string& text, std::string& out)
{
    out.clear();
    uint32_t bits = 0;
    int waiting = 0;
    for (const char c : text)
    {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        // Unread bits gather at the low end. For "TW", 19 and 22 give 1238 with 12 bits waiting;
        // shifting right by 4 yields 77, "M", and 4 bits wait for the next character.
        bits = (bits << 6 | uint32_t(v)) & 0xffffff;
        waiting += 6;
        if (waiting >= 8)
        {
            waiting -= 8;
            out += char((bits >> waiting) & 0xff);
        }
    }
    // Fewer than 8 leftover bits are dropped without complaint, so callers check the decoded
    // length themselves.
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading white space, an optional sign, then digits; saturates at the
// 64-bit limits.
int64_t decimal(const std::string& text)
{
    // Text without digits gives 0, and reading stops at the first other character: "12.5" gives
    // 12.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
    {
        const int d = text[i] - '0';
        // Negative numbers are built downwards (0, -1, -12 for "-12"), because INT64_MIN has no
        // positive counterpart. The limit is tested before multiplying, as signed overflow is
        // undefined.
        if (negative)
            value = value < (INT64_MIN + d) / 10 ? INT64_MIN : value * 10 - d;
        else
            value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
    }
    return value;
}

// Up to four numeric parts, each saturating at the 32-bit limit.
void versionParts(const std::string& v, int32_t parts[4])
{
    size_t i = 0;
    for (int n = 0; n < 4; ++n)
        parts[n] = 0;
    for (int n = 0; n < 4 && i < v.size() && isDigit(v[i]); ++n)
    {
        int64_t value = 0;
        // The value never exceeds INT32_MAX before the next digit, so ten times it plus nine fits
        // in 64 bits.
        for (; i < v.size() && isDigit(v[i]); ++i)
            value = value * 10 + (v[i] - '0') > INT32_MAX ? INT32_MAX : value * 10 + (v[i] - '0');
        parts[n] = int32_t(value);
        // A dot leads on to another part only when something follows it. "1.2-beta" stops at the
        // hyphen and gives 1, 2, 0, 0.
        if (i + 1 < v.size() && v[i] == '.')
            ++i;
        else
            break;
    }
}

}  // namespace

namespace detail {

std::string field(const std::string& json, const std::string& key, size_t from, size_t* end)
{
    // The quotes make the whole key match, but nesting is not considered: the first occurrence
    // from `from` on is taken. When the key is missing, `end` is left unchanged.
    const size_t at = json.find('"' + key + '"', from);
    if (at == std::string::npos)
        return std::string();
    size_t p = json.find(':', at + key.size() + 2);
    if (p == std::string::npos)
        return std::string();
    ++p;
    while (p < json.size() && (json[p] == ' ' || json[p] == '\t' || json[p] == '\r' || json[p] == '\n'))
        ++p;
    std::string value;
    if (p >= json.size())
    {
        if (end)
            *end = json.size();
        return value;
    }
    if (json[p] == '"')
    {
        for (++p; p < json.size() && json[p] != '"'; ++p)
        {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the value, and \n gives the letter n.
            if (json[p] == '\\' && p + 1 < json.size())
                ++p;
            value += json[p];
        }
        if (end)
            *end = p;
        return value;
    }
    // A bare value such as 1234 in "size": 1234, runs up to the comma, and `end` then points at
    // that comma.
    const size_t stop = json.find_first_of("\n ,}", p);
    const size_t e = stop == std::string::npos ? json.size() : stop;
    if (end)
        *end = e;
    return json.substr(p, e - p);
}

}  // namespace detail

bool plainName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative and be
    // refused as control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20 || c == 0x7f)
            return false;
    return true;
}

int compareVersions(const std::string& a, const std::string& b)
{
    int32_t pa[4], pb[4];
    versionParts(a, pa);
    versionParts(b, pb);
    // The first differing part decides, by number and not as text: 1.10 is newer than 1.9, and 1.2
    // equals 1.2.0.
    for (int i = 0; i < 4; ++i)
        if (pa[i] != pb[i])
            return pa[i] > pb[i] ? 1 : -1;
    return 0;
}

bool signatureOk(const std::string& list, const std::string& record, const char* key)
{
    using detail::field;
    if (field(record, "alg", 0) != "ed25519")
        return false;
    const std::string sig64 = field(record, "sig", 0);
    std::string sig, pub;
    // ed25519Verify receives bare pointers without lengths, so exactly 64 signature bytes and 32
    // key bytes must be ensured here.
    if (sig64.empty() || !decode64(sig64, sig) || sig.size() != 64)
        return false;
    // Only a null key selects the built-in one; an empty string fails.
    const std::string keyText = key ? std::string(key) : builtInKey();
    if (keyText.empty() || !decode64(keyText, pub) || pub.size() != 32)
        return false;
    // The list enters byte for byte, so even a changed line ending breaks the signature.
    const std::string message = kSignContext + list;
    return ed25519Verify(reinterpret_cast<const unsigned char*>(pub.data()), message,
                         reinterpret_cast<const unsigned char*>(sig.data()));
}

bool readManifest(const std::string& list, const std::string& record, Release& release, std::string& error,
                  const char* key)
{
    using detail::field;
    release = Release();
    // Nothing from the list may be used before this check holds.
    if (!signatureOk(list, record, key))
    {
        error = "the update is not signed by a trusted key";
        return false;
    }
    if (field(list, "format", 0) != "tovel-release-1" || field(list, "app", 0) != "daskolin")
    {
        error = "the signed update list is not for Daskolin";
        return false;
    }
    std::string version = field(list, "version", 0);
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V'))
        version.erase(0, 1);
    if (version.empty() || !isDigit(version[0]))
    {
        error = "the signed update list names no version";
        return false;
    }
    release.version = version;
    size_t p = list.find("\"files\"");
    if (p == std::string::npos)
    {
        error = "the signed update list names no files";
        return false;
    }
    // Walks the names after "files" and takes the first plain one ending in .zip. Each round
    // resumes where the last name ended, so the loop moves forward until no name is left.
    for (;;)
    {
        size_t end = p;
        const std::string name = field(list, "name", p, &end);
        if (name.empty())
            break;
        p = end;
        // Both are searched from the end of the name, so an entry must list its size and sha256
        // after its name.
        const std::string size = field(list, "size", p), digest = field(list, "sha256", p);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0 && plainName(name))
        {
            release.file = name;
            release.size = decimal(size);
            release.sha256 = digest;
            break;
        }
    }
    if (release.file.empty() || release.sha256.size() != 64)
    {
        error = "the signed update list names no installer";
        return false;
    }
    return true;
}

bool checkSigned(const std::string& folder, const std::string& running, FoundRelease& found, std::string& error,
                 const char* key)
{
    found = FoundRelease();
    std::string base = folder;
    // The separator is added only when needed, since file names are appended directly: "/srv/x"
    // becomes "/srv/x/manifest.json".
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    std::string list, record;
    if (!fetchText(base + "manifest.json", list, error) || !fetchText(base + "manifest.sig", record, error))
        return false;
    Release release;
    if (!readManifest(list, record, release, error, key))
        return false;
    found.release = release;
    // An equal or older release still returns true with newer false; the return value tells only
    // that the list was read and verified.
    found.newer = compareVersions(release.version, running) > 0;
    found.address = base + release.file;
    return true;
}

}  // namespace upd
