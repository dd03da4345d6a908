// The update switch end to end: the Help menu's item through the script
// runner on a fresh configuration folder, read back by a second app.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "tests/test_files.h"

TEST(UpdateEndToEnd, CheckForUpdatesAtStartIsStoredInTheSettingsFile)
{
    testfiles::TempDir dir("daskolin_update_e2e_");
    const std::string config = dir / "config";
    auto switchOn = [](App& app) {
        Command* c = app.item("help.check_for_updates_at_start");
        EXPECT_NE(c, nullptr);
        return c && c->checked && c->checked();
    };
    // An app without a window, its hooks filled as the run mode fills them.
    auto start = [&](App& app) {
        app.runMode = true;
        app.configDir = config;
        app.fillHooks();
        app.buildCommands();
    };
    {
        App app;
        start(app);
        EXPECT_TRUE(switchOn(app));  // no settings file: on
        const ScriptResult r = app.runScriptText("menu Help \"Check for Updates at Start\"\n", dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        EXPECT_TRUE(app.scene.undoStack.empty());  // a setting, not an edit
        EXPECT_EQ(testfiles::readBytes(config + "/settings.txt"), "autoupdate=0\r\n");
    }
    App second;
    start(second);
    EXPECT_FALSE(switchOn(second));
    EXPECT_EQ(second.runScriptText("menu Help \"Check for Updates at Start\"\n", dir.dir.string()).errors, 0);
    EXPECT_EQ(testfiles::readBytes(config + "/settings.txt"), "autoupdate=1\r\n");
    EXPECT_TRUE(switchOn(second));
}
