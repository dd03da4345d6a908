// The file browser's parts without a window: filter lists, patterns, shown
// names, folder listings, typed paths, extensions and what becomes of a
// chosen path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/file_browser.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs the functions of the browse namespace over tables of inputs and expected results, so a new
// case is usually one more row. Text-only functions get plain strings, while listing and judging
// work on a temporary folder that the test fills first. The last test sets up a Browser by hand
// and asks which folder its path field means. The tests share no state, so they can run in
// whatever order.
TEST(FileBrowserParts, FilterListsBecomeFileTypes)
{
    using Types = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case
    {
        std::string filter;  // the final zero byte is the string's own
        Types types;
    };
    // The s suffix takes the length from the literal, so the inner zero bytes survive; a string
    // built from a plain const char* would stop after the first label. In the third row
    // "*.a;;*.b;" gives two patterns because empty pieces are dropped. In the fourth, ";" leaves A
    // without patterns, so the list ends there and B is not reached.
    const Case cases[] = {
        {"3D Meshes (*.obj;*.stl;*.ply)\0*.obj;*.stl;*.ply\0All Files\0*.*\0"s,
         {{"3D Meshes (*.obj;*.stl;*.ply)", {"*.obj", "*.stl", "*.ply"}}, {"All Files", {"*.*"}}}},
        {"STL (*.stl)\0*.stl\0"s, {{"STL (*.stl)", {"*.stl"}}}},
        {"A\0*.a;;*.b;\0B\0\0"s, {{"A", {"*.a", "*.b"}}}},  // a label without patterns ends the list
        {"A\0;\0B\0*.b\0"s, {}},
        {""s, {}},
    };
    for (const Case& c : cases) {
        // Copied into pairs of label and patterns, which EXPECT_EQ can compare and print.
        Types got;
        for (const browse::FileType& t : browse::fileTypes(c.filter.c_str())) got.push_back({t.label, t.patterns});
        EXPECT_EQ(got, c.types) << c.filter;
    }
    EXPECT_TRUE(browse::fileTypes(nullptr).empty());
}

TEST(FileBrowserParts, NamesFitPatternsWithoutCase)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> patterns;
        bool fits;
    };
    // The star has to be able to give back: in "abcbd" the first b is followed by c, so "a*bd"
    // fits when the star takes "bc". The question mark stands for exactly one character, which is
    // why "a12.png" fails. "*.*" takes README although it has no dot, and an empty pattern list
    // takes any name.
    const Case cases[] = {
        {"b.obj", {"*.obj", "*.stl"}, true},  {"B.OBJ", {"*.obj"}, true},      {"b.Stl", {"*.obj", "*.stl"}, true},
        {"b.obj.bak", {"*.obj"}, false},      {"obj", {"*.obj"}, false},       {"b.ply", {"*.obj", "*.stl"}, false},
        {"README", {"*.*"}, true},            {"x.tar.gz", {"*.gz"}, true},    {"a1.png", {"a?.png"}, true},
        {"a12.png", {"a?.png"}, false},       {"abcbd", {"a*bd"}, true},       {"abcbe", {"a*bd"}, false},
        {"anything", {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(browse::fits(c.name, c.patterns), c.fits) << c.name;
}

TEST(FileBrowserParts, InvalidUtf8AndControlBytesAreShownEscaped)
{
    // Well-formed sequences of two, three and four bytes pass unchanged. In a malformed one each
    // byte is escaped by itself, as a backslash, an x and two upper-case hex digits, so the three
    // bytes of the surrogate become three escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.obj", "plain.obj"},
        {"caf\xC3\xA9.obj", "caf\xC3\xA9.obj"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF.obj", "\\xFF.obj"},
        {"cut\xC3", "cut\\xC3"},                      // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                   // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"tab\there\n", "tab\\x09here\\x0A"},
        {"del\x7F", "del\\x7F"},
        {"back\\slash", "back\\\\slash"},  // so that no real name reads as an escape
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(browse::shown(raw), shown) << shown;
}

TEST(FileBrowserParts, FoldersThenFittingFilesEachByName)
{
    testfiles::TempDir d{"daskolin_browse_list_"};
    for (const char* folder : {"sub", "Zeta", ".git"}) fs::create_directories(d.dir / folder);
    for (const char* file : {"b.obj", "A.STL", "c.txt", ".hidden.obj", "\xFF.obj", "a.obj"})
        testfiles::writeBytes(d / file, "x");
    // A link to a folder has to be listed among the folders, not as a file.
    fs::create_directory_symlink(d.dir / "sub", d.dir / "linked");

    struct Case
    {
        std::vector<std::string> patterns;
        std::vector<std::string> shown;
    };
    // Case is ignored in the order: by bytes "Zeta" would come before "sub" and "A.STL" before
    // "a.obj". Patterns filter files but not folders, so "*.zip" still lists three folders. Names
    // that start with a dot are left out even when they fit, as .hidden.obj does.
    const Case cases[] = {
        {{"*.obj", "*.stl"}, {"linked", "sub", "Zeta", "a.obj", "A.STL", "b.obj", "\\xFF.obj"}},
        {{}, {"linked", "sub", "Zeta", "a.obj", "A.STL", "b.obj", "c.txt", "\\xFF.obj"}},
        {{"*.zip"}, {"linked", "sub", "Zeta"}},
    };
    for (const Case& c : cases) {
        std::vector<browse::Entry> entries;
        // A marker text: a listing that succeeds must leave the message as it was.
        std::string message = "untouched";
        ASSERT_TRUE(browse::listFolder(d.dir.string(), c.patterns, entries, message));
        EXPECT_EQ(message, "untouched");
        std::vector<std::string> shown;
        for (const browse::Entry& e : entries) {
            shown.push_back(e.shown);
            EXPECT_EQ(e.folder, e.shown == "linked" || e.shown == "sub" || e.shown == "Zeta") << e.shown;
        }
        EXPECT_EQ(shown, c.shown);
        // The raw bytes stay with the entry.
        for (const browse::Entry& e : entries) {
            if (e.shown == "\\xFF.obj") {
                EXPECT_EQ(e.name, "\xFF.obj");
            }
        }
    }

    // A file and a missing folder cannot be read; the entries stay as given.
    const std::pair<std::string, std::string> unreadable[] = {
        {d / "b.obj", "The folder " + d / "b.obj" + " cannot be read: Not a directory."},
        {d / "none", "The folder " + d / "none" + " cannot be read: No such file or directory."},
    };
    for (const auto& [folder, sentence] : unreadable) {
        // The one default entry is the marker here; a list cleared before the folder is read would
        // have size 0.
        std::vector<browse::Entry> entries(1);
        std::string message;
        EXPECT_FALSE(browse::listFolder(folder, {}, entries, message));
        EXPECT_EQ(message, sentence);
        EXPECT_EQ(entries.size(), 1u);
    }
}

TEST(FileBrowserParts, TypedPathsExtensionsAndFolders)
{
    const std::string home = browse::homeFolder();
    ASSERT_FALSE(home.empty());
    // Outer blanks go first, then a pair of double quotes. A relative path is joined to the base
    // with its ".." kept. The tilde means home when alone or before a slash, so "~user" is an
    // ordinary name. Input with nothing left gives an empty path, not the base folder.
    const std::pair<std::string, std::string> typed[] = {
        {"  x.obj ", "/base/dir/x.obj"},   {"\"/abs path/y\"", "/abs path/y"}, {"../up", "/base/dir/../up"},
        {"~", home},                       {"~/m.obj", home + "/m.obj"},     {"~user", "/base/dir/~user"},
        {"   ", ""},                       {"\"\"", ""},
    };
    for (const auto& [text, path] : typed) EXPECT_EQ(browse::resolve(text, "/base/dir"), path) << text;

    struct Ext
    {
        const char* path;
        const char* ext;
        const char* result;
    };
    // An extension is added when the last part of the path has no dot: "bust.v2" stays as typed,
    // while the dot in the folder "/d.x" does not count. A path ending in a slash has no file name
    // to extend.
    const Ext exts[] = {
        {"/d/bust", "dskvo", "/d/bust.dskvo"}, {"/d/bust.v2", "dskvo", "/d/bust.v2"},
        {"/d.x/bust", "obj", "/d.x/bust.obj"}, {"/d/", "obj", "/d/"},
        {"/d/a", "", "/d/a"},
    };
    for (const Ext& e : exts) EXPECT_EQ(browse::withExtension(e.path, e.ext), e.result) << e.path;

    // The extension comes from the type's first pattern. The fallback passed with each type
    // differs from the expected result, so the two cannot be mixed up; a wildcard extension or a
    // null type yields the fallback.
    const browse::FileType stl{"STL", {"*.stl"}}, all{"All Files", {"*.*"}}, star{"Any", {"*"}},
        two{"Meshes", {"*.obj", "*.ply"}};
    EXPECT_EQ(browse::saveExtension(&stl, "obj"), "stl");
    EXPECT_EQ(browse::saveExtension(&two, "stl"), "obj");
    // The cast is needed because the elements of a braced list must have one type, and a bare
    // nullptr has its own.
    for (const browse::FileType* t : {&all, &star, static_cast<const browse::FileType*>(nullptr)})
        EXPECT_EQ(browse::saveExtension(t, "obj"), "obj");

    const std::pair<const char*, const char*> folders[] = {
        {"/a/b/", "/a/b"}, {"/a/./b/../c", "/a/c"}, {"/", "/"}, {"/..", "/"},
    };
    for (const auto& [given, clean] : folders) EXPECT_EQ(browse::cleanFolder(given), clean) << given;
    // A trailing slash is not a level of its own, and the root is its own parent.
    const std::pair<const char*, const char*> parents[] = {
        {"/a/b.obj", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"},
    };
    for (const auto& [path, parent] : parents) EXPECT_EQ(browse::parentOf(path), parent) << path;
}

TEST(FileBrowserParts, WhatBecomesOfAChosenPath)
{
    testfiles::TempDir d{"daskolin_browse_judge_"};
    testfiles::writeBytes(d / "f.obj", "x");
    fs::create_directories(d.dir / "sub");
    using V = browse::Verdict;
    struct Case
    {
        bool save;
        std::string path;
        V verdict;
    };
    // A trailing slash asks for a folder, so "f.obj/" is missing although f.obj exists, and
    // "newdir/" gives noFolder when saving. A new name can be saved when its folder exists; an
    // existing folder is entered in both modes.
    const Case cases[] = {
        {false, d / "f.obj", V::take},     {false, d / "missing.obj", V::missing}, {false, d / "sub", V::enter},
        {false, d / "f.obj/", V::missing}, {true, d / "f.obj", V::replace},        {true, d / "new.obj", V::take},
        {true, d / "no/new.obj", V::noFolder}, {true, d / "sub", V::enter},        {true, d / "newdir/", V::noFolder},
    };
    for (const Case& c : cases) EXPECT_EQ(browse::judge(c.save, c.path), c.verdict) << c.save << " " << c.path;

    // The newest folder goes to the front, and one already listed is moved rather than added
    // twice.
    std::vector<std::string> recent = {"/a", "/b"};
    browse::remember(recent, "/b");
    EXPECT_EQ(recent, (std::vector<std::string>{"/b", "/a"}));
    // Ten new folders on top of two make twelve different ones; the list is held to kRecentFolders
    // with the latest, "/f9", in front.
    for (int i = 0; i < 10; ++i) browse::remember(recent, "/f" + std::to_string(i));
    EXPECT_EQ(recent.size(), browse::kRecentFolders);
    EXPECT_EQ(recent.front(), "/f9");
}

TEST(FileBrowserParts, ThePathFieldNamesAFolder)
{
    // A folder too long for the field: the field holds it cut, and still
    // means it.
    browse::Browser b;
    b.folder = "/long";
    // Six parts of 201 characters after "/long" make a path of 1211 characters.
    for (int i = 0; i < 6; ++i) b.folder += "/" + std::string(200, char('a' + i));
    struct Case
    {
        std::string field;
        std::string folder;
    };
    // The first field text is cut when it is set, and pathTarget must still answer with the whole
    // b.folder, not the cut text. "sub" is joined to the whole folder too, and a blank field means
    // the current one.
    const Case cases[] = {
        {browse::shown(b.folder), b.folder},
        {"/tmp", "/tmp"},
        {"sub", b.folder + "/sub"},
        {"  ", b.folder},
    };
    for (const Case& c : cases) {
        browse::setField(b.pathField, c.field);
        // The message gives the length, since the text itself can be over a thousand characters.
        EXPECT_EQ(browse::pathTarget(b), c.folder) << c.field.size();
    }
}
