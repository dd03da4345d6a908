// The file browser of the file prompts without its drawing: filter lists,
// folder listings, shown names, typed paths, the extension a save adds and
// what becomes of a chosen path. Paths are the bytes the file system uses;
// only shown names are made readable.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace browse
{

// One file type of a filter list: its label and its patterns ("*.obj").
struct FileType
{
    std::string label;
    std::vector<std::string> patterns;
};

// The pairs of a filter list: a label, a zero byte, patterns separated by
// ';', a zero byte, further pairs, and one more zero byte. Reading stops at
// an empty label or a label without patterns; null gives none.
std::vector<FileType> fileTypes(const char* filter);

// Whether a file name fits one of the patterns: '*' any run of bytes, '?'
// one byte, the letters A to Z as a to z; "*.*" fits names without a dot
// too. No patterns fit every name.
bool fits(const std::string& name, const std::vector<std::string>& patterns);

// A name as the browser shows it: valid UTF-8 as it is, a backslash doubled,
// every byte of an invalid sequence and every control character as \xNN.
std::string shown(const std::string& raw);

// One entry of a listed folder; name holds the file system's bytes.
struct Entry
{
    std::string name;
    std::string shown;
    bool folder = false;
};

// The folders of folder, then its files that fit the patterns, each part
// ordered by name (case ignored, then byte by byte); names starting with '.'
// are left out. False with a sentence naming the folder and the reason when
// it cannot be read; entries is then untouched.
bool listFolder(const std::string& folder, const std::vector<std::string>& patterns, std::vector<Entry>& entries,
                std::string& message);

// $HOME, else the account's home folder; empty when neither is known.
std::string homeFolder();

// A typed path: blanks around it and one pair of enclosing double quotes
// dropped, "~" and a leading "~/" the home folder, a relative path taken
// from base. Empty when nothing but blanks was typed.
std::string resolve(const std::string& typed, const std::string& base);

// path with "." and ext added when its file name holds no dot; unchanged
// for an empty ext or a path ending in '/'.
std::string withExtension(const std::string& path, const std::string& ext);

// The extension a save adds: the one the type's first pattern names
// ("*.stl" gives "stl"), else fallback (types such as "*.*").
std::string saveExtension(const FileType* type, const std::string& fallback);

// A folder in plain form: absolute, "." and ".." worked out by name, no
// trailing slash except for the root.
std::string cleanFolder(const std::string& folder);
// The folder holding path, in plain form ("/" for the root itself).
std::string parentOf(const std::string& path);
// name inside folder.
std::string join(const std::string& folder, const std::string& name);

// What becomes of a path chosen in the browser.
enum class Verdict
{
    take,      // hand it over
    enter,     // a folder: show it
    replace,   // save over an existing file: ask first
    missing,   // open: no such file
    noFolder,  // save: the folder to hold it does not exist
};
Verdict judge(bool save, const std::string& path);

// Recent folders, newest first, without repeats.
constexpr size_t kRecentFolders = 6;
void remember(std::vector<std::string>& recent, const std::string& folder);

// A text field's buffer holding text (cut to fit).
void setField(std::array<char, 1024>& field, const std::string& text);

// One open browser: what the prompt asked for and where the user is.
struct Browser
{
    bool request = false;  // open at the next draw
    bool save = false;
    std::string title;
    std::vector<FileType> types;
    int type = 0;  // the chosen file type
    std::string defaultExt;
    std::function<void(const std::string&)> done;  // called with the chosen path
    std::string folder;                           // the folder shown
    std::vector<Entry> entries;
    int selected = -1;    // entry, -1 none
    std::string message;  // a sentence under the list: why the last step did nothing
    std::vector<std::string> recent;
    std::string projectFolder;
    std::array<char, 1024> pathField{};  // the folder, shown, or a path being typed
    std::array<char, 1024> nameField{};
    std::string pending;  // a save path that waits for the replace answer
    bool askReplace = false;  // request to open the replace question
};

// Shows folder when it can be listed with the chosen type; otherwise the
// browser stays where it was (its path field too) and message says why.
// True when shown.
bool enter(Browser& b, const std::string& folder);

// The folder the path field names: the one shown while the field holds it
// as it was filled (cut to fit), else the typed path from there.
std::string pathTarget(const Browser& b);

// The path the browser hands over for the typed name (the selected entry
// when nothing is typed), or empty when it stays open: it entered a folder,
// asks before replacing (pending and askReplace set) or says why in message.
// A typed name that equals an entry's shown name means that entry.
std::string accept(Browser& b, const std::string& typed);
// The same for an entry double-clicked or taken with Enter.
std::string activate(Browser& b, int entry);

}  // namespace browse
