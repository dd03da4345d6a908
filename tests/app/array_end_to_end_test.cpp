// Arrays end to end on an app without a window: a script of array lines
// lays out, reports, saves, reloads and joins 20 instances of the model and
// steps back; firing the commands by id does the same, with the same
// display after every step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

using Side = arraytest::ArrayApp;

struct Step
{
    const char* line;
    std::function<void(Side&)> byId;
};

}  // namespace

TEST(ArrayEndToEnd, ScriptLinesAndCommandIdsAgree)
{
    testfiles::TempDir dir{"daskolin_array_e2e_"};
    const std::string saved = dir / "a.dskarray", typed = dir / "b";  // the prompt adds .dskarray
    const size_t F = arraytest::sphere().faces.size();
    const std::vector<Step> steps = {
        {"array on", [](Side& s) { s.fire("tool.array"); }},
        {"array repeat 5", [](Side& s) { s.set("tool.array_repeat", 5); }},
        {"array offset 3 0 0",
         [](Side& s) {
             s.fire("tool.array_offset");
             s.set("tool.array_x_amount", 3 / (0.5f * s.app.modelRadius));
         }},
        {"array stage append", [](Side& s) { s.fire("tool.array_append_new"); }},
        {"array rotate 0 90 0",
         [](Side& s) {
             s.fire("tool.array_rotate");
             s.set("tool.array_y_amount", 0.25f);
         }},
        {"array repeat 4", [](Side& s) { s.set("tool.array_repeat", 4); }},
        {"array info", nullptr},
        {"array save \"a.dskarray\"", [&](Side& s) { s.fireWithPath("tool.array_save", typed); }},
        {"array off", [](Side& s) { s.fire("tool.array"); }},
        {"array open \"a.dskarray\"", [&](Side& s) { s.fireWithPath("tool.array_open", typed + ".dskarray"); }},
        {"array make_mesh", [](Side& s) { s.fire("tool.array_make_mesh"); }},
    };

    Side script(dir.dir.string()), ids(dir.dir.string());
    script.app.runMode = true;
    std::string text;
    for (const Step& step : steps) {
        const ScriptResult r = script.app.runScriptText(step.line, dir.dir.string());
        EXPECT_EQ(r.errors, 0) << step.line << "\n" << r.log;
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        if (step.byId) step.byId(ids);
        EXPECT_FALSE(ids.app.openError) << step.line << ": " << ids.app.errorText;
        SubTool &a = script.tool(), &b = ids.tool();
        a.arraySync();
        b.arraySync();
        EXPECT_EQ(a.array.on, b.array.on) << step.line;
        EXPECT_EQ(a.array.copies, b.array.copies) << step.line;
        EXPECT_EQ(a.array.display.positions, b.array.display.positions) << step.line;
        EXPECT_EQ(a.mesh().positions, b.mesh().positions) << step.line;
        text += std::string(step.line) + "\n";
    }
    EXPECT_EQ(script.tool().mesh().faces.size(), 20 * F);
    EXPECT_EQ(testfiles::readBytes(saved), testfiles::readBytes(typed + ".dskarray"));

    // The whole script in one run: every line ok, 20 instances joined, one
    // undo step back to the model with its array.
    text += "expect polygons = " + std::to_string(20 * F) + "\nundo\nexpect polygons = " + std::to_string(F) + "\n";
    Side whole(dir.dir.string());
    whole.app.runMode = true;
    const ScriptResult r = whole.app.runScriptText(text, dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, int(steps.size()) + 3) << r.log;
    EXPECT_NE(r.log.find("ok: array on, 2 stage(s), 19 copies beside the model (" + std::to_string(19 * F) +
                         " polygons)"),
              std::string::npos)
        << r.log;
    EXPECT_TRUE(whole.tool().array.on);
    EXPECT_EQ(whole.tool().array.stages.size(), 2u);
    ids.fire("edit.undo");
    EXPECT_EQ(ids.tool().mesh().faces.size(), F);
    EXPECT_TRUE(ids.tool().array.on);
}
