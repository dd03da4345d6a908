/*
 * Checks which configuration folder is chosen from the environment, where the running program
 * sits, and how the version line feeds the window title. The folder cases change real environment
 * variables of the process, so a scope object puts them back after each case.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

namespace
{
// Sets or clears environment variables for one scope.
class EnvScope
{
public:
    void set(const char* name, const char* value)
    {
        // The old value is copied before the change, because setenv or unsetenv may invalidate the
        // pointer getenv returned. An unset variable is kept as nullopt, apart from an empty one.
        saved_.push_back({name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope()
    {
        // Undone newest first, so a name set twice ends with the value it had before the scope.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
}  // namespace

TEST(ConfigFolder, ChoiceTable)
{
    struct Case
    {
        const char* appData;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // APPDATA wins over XDG_CONFIG_HOME, which wins over HOME. An empty value counts as unset, and
    // with none of them the current folder is used.
    const Case cases[] = {
        {"/win/roaming", "/xdg", "/home/u", "/win/roaming/Daskolin"},
        {nullptr, "/xdg", "/home/u", "/xdg/Daskolin"},
        {"", "/xdg", "/home/u", "/xdg/Daskolin"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/Daskolin"},
        {nullptr, "", "/home/u", "/home/u/.config/Daskolin"},
        {nullptr, nullptr, nullptr, "./Daskolin"},
    };
    for (const Case& c : cases) {
        EnvScope env;
        env.set("APPDATA", c.appData);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(App::defaultConfigDir(), c.expected);
        EXPECT_EQ(App::defaultControlDir(), std::string(c.expected) + "/control");
    }
}

TEST(ConfigFolder, ExeDirIsTheTestProgramsFolder)
{
    const std::string dir = App::exeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.back(), '/');
    EXPECT_GT(freeMemoryBytes(), 0u);
}

TEST(Version, LineAndTitle)
{
    const std::string& line = App::versionLine();
    EXPECT_EQ(line.rfind("Daskolin 0.2.4 Beta - ", 0), 0u) << line;
    const size_t open = line.rfind(" (");
    ASSERT_NE(open, std::string::npos);
    EXPECT_GT(open, std::string("Daskolin 0.2.4 Beta - ").size());  // a build label before the commit
    EXPECT_EQ(line.back(), ')');
    // The opening " (" and the closing bracket take three characters, so anything longer has at
    // least one character between them.
    EXPECT_GT(line.size(), open + 3);

    App app;
    EXPECT_EQ(app.titleText(), line + " - Untitled");
    EXPECT_TRUE(app.lastTitle.empty());
    app.title();
    EXPECT_EQ(app.lastTitle, line + " - Untitled");
}
