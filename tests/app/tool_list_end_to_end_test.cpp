// Polygroup, crease and subtool-list commands end to end on an app without
// a window: menu clicks through the script runner, each checked by expect
// lines and taken back by undo.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

namespace
{
// Builds an app ready to take menu clicks with no window behind it. The undo stack is emptied
// during setup, so "expect undo" lines count only steps the script makes.
struct Headless
{
    App app;
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.undoStack.clear();
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
    // Runs the lines, each of which must answer ok.
    void script(const std::string& text)
    {
        const ScriptResult r = app.runScriptText(text, "");
        EXPECT_EQ(r.errors, 0) << text << "\n" << r.log;
        // One command is expected for each newline, so the last line of a script needs its "\n"
        // too; without it the count falls one short of what ran.
        int lines = 0;
        for (char c : text) lines += c == '\n';
        EXPECT_EQ(r.commands, lines) << r.log;
        for (int n = 1; n <= lines; ++n)
            EXPECT_NE(r.log.find(std::to_string(n) + " ok: "), std::string::npos) << n << "\n" << r.log;
    }
};
}  // namespace

// Merge Visible adds its result as a third subtool and leaves Sphere and Cube in the list. Split
// To Parts then puts two pieces in place of the merged one, giving 3 - 1 + 2 = 4, and undo brings
// the count back to 3.
TEST(ToolListEndToEnd, GroupsCreasesMergeAndSplitWithUndo)
{
    Headless h;
    h.script(
        "add cube 0.5 2 0 0\n"
        "expect subtools = 2\n"
        "mask_sphere 2 0 0.5 0.4\n"
        "menu Tool \"Groups From Masking\"\n"
        "expect groups > 1\n"
        "expect status \"Polygroups made from the mask: \"\n"
        "menu Tool \"Crease PG\"\n"
        "expect creases > 0\n"
        "expect status \"polygon edges creased along the polygroup borders\"\n"
        "expect undo > 2\n"
        "menu Tool \"Uncrease All\"\n"
        "expect creases = 0\n"
        "expect status \"crease tags taken off\"\n"
        "undo\n"
        "expect creases > 0\n"
        "menu Tool \"Group Front\"\n"
        "expect status \"polygons that face you are a polygroup\"\n"
        "menu Tool \"Merge Visible\"\n"
        "expect subtools = 3\n"
        "expect status \"2 visible subtools are merged\"\n"
        "menu Tool \"Split To Parts\"\n"
        "expect subtools = 4\n"
        "expect status \"Split into 2 subtools, one for every loose piece\"\n"
        "undo\n"
        "expect subtools = 3\n");
    const Scene& s = h.app.scene;
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.tools[0]->name, "Sphere");
    EXPECT_EQ(s.tools[1]->name, "Cube");
    EXPECT_EQ(s.active, 2);
}
