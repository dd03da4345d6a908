/*
 * Checks the settings store against a real settings.txt in a temporary folder. The fixture writes
 * raw text and reads raw bytes back, while upd::setting and upd::setSetting work on the same
 * folder in between. This lets the tests pin down both the value that is found and the exact file
 * that is left behind. Stored lines end in \r\n, whichever ending they had before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/settings.h"

namespace fs = std::filesystem;

namespace {

struct SettingsFile : ::testing::Test
{
    fs::path dir;
    void SetUp() override
    {
        // Named after the running test, so tests do not share a folder. It is removed but not
        // created here, because the missing-file test needs it absent.
        dir = fs::temp_directory_path() /
              ("daskolin-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& text)
    {
        fs::create_directories(dir);
        std::ofstream(dir / "settings.txt", std::ios::binary) << text;
    }
    std::string read()
    {
        std::ifstream in(dir / "settings.txt", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST(SettingsTrim, Cases)
{
    struct Case { const char* in; const char* out; };
    // Outer blanks go first, then one matching pair of quotes; blanks inside the quotes stay. So
    // ''x'' keeps its inner pair, and a lone or mismatched quote is left as it is.
    for (Case c : {Case{" \t a b \r\n", "a b"}, Case{"'x y'", "x y"}, Case{"\"q\"", "q"}, Case{"'", "'"},
                   Case{"'a\"", "'a\""}, Case{"\"  \"", "  "}, Case{"''x''", "'x'"}, Case{"\va\f", "\va\f"}})
        EXPECT_EQ(upd::trim(c.in), c.out) << c.in;
}

TEST_F(SettingsFile, MissingFileGivesDefaultAndFirstStoreCreatesIt)
{
    EXPECT_EQ(upd::setting(dir.u8string(), "autoupdate", "1"), "1");
    upd::setSetting(dir.u8string(), "notice", "1");
    EXPECT_EQ(read(), "notice=1\r\n");
    EXPECT_EQ(upd::setting(dir.u8string(), "notice", "0"), "1");
}

TEST_F(SettingsFile, ReadingRules)
{
    // With two entries for uisize the first one wins, giving 1.25. A line without "=" is no entry,
    // whereas "empty=" is one and beats the default.
    write(" uisize \t=  1.25 \nuisize=1.50\nAutoupdate=0\nformula = a=b\r\nquoted='x'\nempty=\nnoline\n");
    const std::string d = dir.u8string();
    EXPECT_EQ(upd::setting(d, "uisize", ""), "1.25");
    EXPECT_EQ(upd::setting(d, "autoupdate", "1"), "1");  // case-sensitive keys
    EXPECT_EQ(upd::setting(d, "formula", ""), "a=b");
    EXPECT_EQ(upd::setting(d, "quoted", ""), "x");
    EXPECT_EQ(upd::setting(d, "empty", "dflt"), "");
    EXPECT_EQ(upd::setting(d, "noline", "dflt"), "dflt");
}

TEST_F(SettingsFile, StoreDropsOldEntriesAndBlankLinesAndKeepsTheRest)
{
    write("autoupdate=1\n\n# a note\nAutoupdate=x\nautoupdate = 0\nlastcheck=5\n");
    upd::setSetting(dir.u8string(), "autoupdate", "0");
    // Both spellings of autoupdate are replaced by one entry at the end; Autoupdate is another key
    // and stays.
    EXPECT_EQ(read(), "# a note\r\nAutoupdate=x\r\nlastcheck=5\r\nautoupdate=0\r\n");
    upd::setSetting(dir.u8string(), "lastcheck", "");
    EXPECT_EQ(upd::setting(dir.u8string(), "lastcheck", "dflt"), "");
    EXPECT_FALSE(fs::exists(dir / "settings.txt.tmp"));
}

// A folder typed into a command must not add lines of its own to the file.
TEST_F(SettingsFile, KeysAndValuesThatWouldBreakTheFileAreNotStored)
{
    write("control=/old\r\n");
    struct Case { std::string key, value; };
    // A line break in a value would start a second entry, and "=" in a key would move the split.
    // "=" in a value is harmless, since a line splits at its first one.
    for (const Case& c : {Case{"control", "/x\r\nautoupdate=0"}, Case{"control", "/x\nnotice=1"},
                          Case{"control", "/x\r"}, Case{"", "1"}, Case{"a=b", "1"}, Case{"auto\nupdate", "0"},
                          Case{"autoupdate\r", "0"}})
    {
        upd::setSetting(dir.u8string(), c.key, c.value);
        EXPECT_EQ(read(), "control=/old\r\n") << c.key << "|" << c.value;
    }
    upd::setSetting(dir.u8string(), "control", "/new folder/with = sign");
    EXPECT_EQ(upd::setting(dir.u8string(), "control", ""), "/new folder/with = sign");
}

}  // namespace
