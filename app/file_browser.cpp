/*
 * Turns what a person picks or types in a file prompt into a path, reading folders but writing
 * nothing to disk. accept and activate both work out a path and hand files to choose, which
 * settles the extension, asks judge for a verdict and either returns the path or records the
 * outcome in the Browser. Folders go to enter, which replaces the listing, selection, message and
 * path field together. An empty return means the browser stays open.
 */
#include "app/file_browser.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace browse
{

namespace
{
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// '*' any run, '?' one byte, letters without case; the last '*' seen is
// where a mismatch retries.
bool glob(const std::string& pattern, const std::string& name)
{
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for an empty run; mark remembers where in the name that run
            // ends so a retry can lengthen it.
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // Lets the last star swallow one more byte and tries the rest again. With "*.obj" and
            // "a.b.obj" the dot first matches at 1, 'o' fails on 'b', and the retries move on
            // until ".obj" matches from 3.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Bytes a valid UTF-8 sequence starting at s[i] takes, 0 when it is none.
size_t sequence(const std::string& s, size_t i)
{
    // Reads past the end give 0, which lies outside every continuation range, so a sequence cut
    // off by the end of the name is rejected.
    const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = at(i);
    unsigned lo = 0x80, hi = 0xBF;
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    else return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    // The narrowed bounds act here: E0 80 80 fails because its second byte is below A0.
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// Names ordered with letters compared without case, then byte by byte.
bool byName(const Entry& a, const Entry& b)
{
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = lower(a.name[i]), y = lower(b.name[i]);
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    // Reached when the names differ at most in case. It keeps the order definite: "README" comes
    // before "readme".
    return a.name < b.name;
}

const FileType* chosenType(const Browser& b)
{
    if (b.types.empty()) return nullptr;
    // Points into b.types, so the result holds only while that vector is unchanged. The clamp
    // keeps an out-of-range type on the nearest entry.
    return &b.types[size_t(std::clamp(b.type, 0, int(b.types.size()) - 1))];
}

// The path handed over for a chosen path, or empty when the browser stays.
std::string choose(Browser& b, const std::string& path, bool typed)
{
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec)) {
        // The typed text is cleared only once the folder has been entered; after a failure it
        // stays for correction.
        if (enter(b, path) && typed) setField(b.nameField, "");
        return {};
    }
    std::string p = fs::path(path).lexically_normal().string();
    // The extension goes on before judging, so the replace question is about the file that would
    // be written: "part" is checked as "part.stl".
    if (b.save) p = withExtension(p, saveExtension(chosenType(b), b.defaultExt));
    b.message.clear();
    switch (judge(b.save, p)) {
    case Verdict::take:
        return p;
    // The path as chosen was no folder, but the one with its extension may be: "part" leads here
    // when a folder "part.stl" exists.
    case Verdict::enter:
        enter(b, p);
        return {};
    case Verdict::replace:
        b.pending = p;
        b.askReplace = true;
        return {};
    case Verdict::missing:
        b.message = "The file " + shown(p) + " does not exist.";
        return {};
    case Verdict::noFolder:
        b.message = "The folder " + shown(p.back() == '/' ? cleanFolder(p) : parentOf(p)) + " does not exist.";
        return {};
    }
    return {};
}
}  // namespace

std::vector<FileType> fileTypes(const char* filter)
{
    std::vector<FileType> out;
    if (!filter) return out;
    for (const char* p = filter; *p;) {
        FileType t;
        t.label = p;
        // The label stops at its zero byte, so its size plus one lands on the patterns.
        p += t.label.size() + 1;
        const std::string patterns = p;
        if (patterns.empty()) break;
        p += patterns.size() + 1;
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            // Empty pieces are skipped, so "*.obj;;*.stl" gives two patterns.
            if (end > start) t.patterns.push_back(patterns.substr(start, end - start));
            start = end + 1;
        }
        if (t.patterns.empty()) break;
        out.push_back(std::move(t));
    }
    return out;
}

bool fits(const std::string& name, const std::vector<std::string>& patterns)
{
    if (patterns.empty()) return true;
    for (const std::string& p : patterns)
        if (p == "*.*" || glob(p, name)) return true;
    return false;
}

std::string shown(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        // Doubling keeps a real backslash in a name distinct from the start of a \xNN escape.
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (const size_t n = c >= 0x80 ? sequence(raw, i) : 0) {
            out.append(raw, i, n);
            i += n;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            // Moves on by one byte, not a whole sequence, so valid text right after a bad byte is
            // still recognised.
            ++i;
        }
    }
    return out;
}

bool listFolder(const std::string& folder, const std::vector<std::string>& patterns, std::vector<Entry>& entries,
                std::string& message)
{
    std::vector<Entry> folders, files;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        Entry e;
        e.name = it->path().filename().string();
        if (e.name.empty() || e.name[0] == '.') continue;
        // An error code of its own: an entry whose kind cannot be read counts as a file and does
        // not end the listing.
        std::error_code kind;
        e.folder = it->is_directory(kind);
        if (!e.folder && !fits(e.name, patterns)) continue;
        e.shown = shown(e.name);
        (e.folder ? folders : files).push_back(std::move(e));
    }
    // Covers a failure to open the folder and one partway through; a partial listing is dropped.
    if (ec) {
        message = "The folder " + shown(folder) + " cannot be read: " + ec.message() + ".";
        return false;
    }
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    entries = std::move(folders);
    return true;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string resolve(const std::string& typed, const std::string& base)
{
    const char* const blanks = " \t\r\n";
    const size_t first = typed.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    std::string path = typed.substr(first, typed.find_last_not_of(blanks) - first + 1);
    // Blanks went first, so those inside the quotes survive. The size test leaves a single quote
    // character alone.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    if (path.empty()) return {};
    // A form such as "~name" is not expanded and is treated as a relative path.
    if (path == "~" || path.compare(0, 2, "~/") == 0) {
        const std::string home = homeFolder();
        if (!home.empty()) path = home + path.substr(1);
    }
    fs::path p(path);
    if (p.is_relative() && !base.empty()) p = fs::path(base) / p;
    return p.string();
}

std::string withExtension(const std::string& path, const std::string& ext)
{
    if (ext.empty() || path.empty() || path.back() == '/') return path;
    const size_t slash = path.find_last_of('/');
    // Only the last component is searched, so a dot in a folder name does not count: "v1.2/part"
    // becomes "v1.2/part.stl", while "part.v2" stays.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.find('.') == std::string::npos ? path + "." + ext : path;
}

std::string saveExtension(const FileType* type, const std::string& fallback)
{
    if (!type || type->patterns.empty()) return fallback;
    const std::string& p = type->patterns.front();
    if (p.size() < 3 || p.compare(0, 2, "*.") != 0) return fallback;
    const std::string ext = p.substr(2);
    // A wildcard or a further dot makes the pattern unusable as an extension, so "*.tar.gz" gives
    // the fallback.
    return ext.find_first_of("*?.") == std::string::npos ? ext : fallback;
}

std::string cleanFolder(const std::string& folder)
{
    fs::path p(folder.empty() ? std::string("/") : folder);
    if (p.is_relative()) {
        std::error_code ec;
        const fs::path whole = fs::absolute(p, ec);
        if (!ec) p = whole;
    }
    // Normalizing can leave a slash at the end: "/a/b/.." becomes "/a/", then "/a".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? std::string("/") : s;
}

std::string parentOf(const std::string& path)
{
    // Cleaned first because the parent of "/a/b/" would otherwise come out as "/a/b".
    return cleanFolder(fs::path(cleanFolder(path)).parent_path().string());
}

std::string join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

Verdict judge(bool save, const std::string& path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    if (fs::is_directory(st)) return Verdict::enter;
    // A name ending in a slash means a folder, and there is none.
    if (path.empty() || path.back() == '/') return save ? Verdict::noFolder : Verdict::missing;
    // Opening takes regular files, through links too; a device or socket counts as missing.
    if (!save) return fs::is_regular_file(st) ? Verdict::take : Verdict::missing;
    if (fs::exists(st)) return Verdict::replace;
    std::error_code pc;
    if (!fs::is_directory(fs::path(parentOf(path)), pc)) return Verdict::noFolder;
    return Verdict::take;
}

void setField(std::array<char, 1024>& field, const std::string& text)
{
    field.fill(0);
    // At most 1023 bytes are copied, so the last byte stays zero and the buffer can be read as a C
    // string.
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

void remember(std::vector<std::string>& recent, const std::string& folder)
{
    // Removing the folder before inserting it moves a repeat to the front, and the oldest entry
    // drops out when the list is too long.
    recent.erase(std::remove(recent.begin(), recent.end(), folder), recent.end());
    recent.insert(recent.begin(), folder);
    if (recent.size() > kRecentFolders) recent.resize(kRecentFolders);
}

bool enter(Browser& b, const std::string& folder)
{
    const std::string f = cleanFolder(folder);
    static const std::vector<std::string> every;
    const FileType* type = chosenType(b);
    // Listed into locals so that a failure leaves the shown folder and its entries as they were.
    std::vector<Entry> entries;
    std::string message;
    if (!listFolder(f, type ? type->patterns : every, entries, message)) {
        b.message = message;
        setField(b.pathField, shown(b.folder));
        return false;
    }
    b.folder = f;
    b.entries = std::move(entries);
    // The selection is an index into entries and means nothing in the new list.
    b.selected = -1;
    b.message.clear();
    setField(b.pathField, shown(f));
    return true;
}

std::string pathTarget(const Browser& b)
{
    const std::string typed = b.pathField.data();
    // An untouched field must give the real folder, as its shown form may hold escapes that name
    // no path. The same cut is applied so that a very long folder still compares equal.
    if (typed == shown(b.folder).substr(0, b.pathField.size() - 1)) return b.folder;
    const std::string path = resolve(typed, b.folder);
    return path.empty() ? b.folder : path;
}

std::string accept(Browser& b, const std::string& typed)
{
    if (typed.find_first_not_of(" \t\r\n") == std::string::npos)
        return b.selected >= 0 ? activate(b, b.selected) : std::string();
    // Shown names are tried first, so a name with escaped bytes reaches its file through the
    // stored bytes.
    for (const Entry& e : b.entries)
        if (e.shown == typed) return choose(b, join(b.folder, e.name), true);
    return choose(b, resolve(typed, b.folder), true);
}

std::string activate(Browser& b, int entry)
{
    if (entry < 0 || size_t(entry) >= b.entries.size()) return {};
    // A copy, because entering a folder replaces b.entries.
    const Entry e = b.entries[size_t(entry)];
    const std::string path = join(b.folder, e.name);
    if (e.folder) {
        enter(b, path);
        return {};
    }
    return choose(b, path, false);
}

}  // namespace browse
