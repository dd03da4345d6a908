// The fibers commands on an app without a window: their registration, the
// slider scales and fallbacks, the preview toggle and its note, the colour
// buttons, the switches, the file prompts answered and cancelled, and the
// two curve widgets in an interface frame whose pointer the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/app/array_app.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"

namespace
{

// Holds the temporary folder in a base class because bases are constructed in the order they are
// listed, before any member. FiberApp lists it first, so the folder's path exists when ArrayApp's
// constructor takes it, and the folder is removed only after ArrayApp is destroyed.
struct Folder
{
    testfiles::TempDir dir{"daskolin_fiberapp_"};
};

struct FiberApp : Folder, arraytest::ArrayApp
{
    FiberApp() : arraytest::ArrayApp(dir.dir.string()) {}
    // Returns a reference into the subtool, so a test can write settings straight into it, past
    // the sliders and their limits and without raising the revision.
    FiberSub& fib() { return tool().fibers; }
};

// One expected registration. The range, format and whole fields are compared for sliders only; in
// the other rows they are filler that no check reads.
struct Reg
{
    const char* id;
    char kind;  // 'b' button, 't' toggle, 's' slider, 'w' widget
    const char* icon;
    float min, max;
    const char* format;
    bool whole;
    const char* help;
};

// The order of the rows counts: Registration compares them by position with one unbroken run of
// commands. A command added, moved or removed there needs the same change at the same place here.
const Reg kFiberCommands[] = {
    {"tool.fibers_preview", 't', "vazedezar", 0, 1, "%.2f", false,
     "Shows strands growing from this subtool (from its masked part, when it has a mask). They follow the model, "
     "the mask and the settings below until you Accept"},
    {"tool.fibers_accept", 'b', "accept", 0, 1, "%.2f", false,
     "Makes the strands a subtool of their own, of real polygons, coloured from root to tip. One undo step"},
    {"tool.fibers_max_fibers", 's', "slider", 0.1f, 500, "%.1f", false, "How many strands, in thousands"},
    {"tool.fibers_dev", 's', "slider", 0, 100, "%.0f", false, "Thins the strands here and there, in patches"},
    {"tool.fibers_by_mask", 's', "slider", 0, 100, "%.0f", false,
     "At 100 strands grow only where the model is masked (when it has a mask); at 0 the mask is ignored"},
    {"tool.fibers_by_area", 's', "slider", 0, 100, "%.0f", false,
     "At 100 the strands are spread evenly over the surface; at 0 every polygon gets the same number, so small "
     "polygons are denser"},
    {"tool.fibers_imbed", 's', "slider", 0, 100, "%.0f", false, "How far the roots are sunk under the surface"},
    {"tool.fibers_length", 's', "slider", 0, 100, "%.1f", false,
     "How long the strands are, as a share of the model's size"},
    {"tool.fibers_lev", 's', "slider", 0, 100, "%.0f", false, "How much shorter some strands are than others"},
    {"tool.fibers_gravity", 's', "slider", -100, 100, "%.0f", false,
     "How much the strands bend down toward their tips (below 0: up)"},
    {"tool.fibers_horizontal", 's', "slider", 0, 100, "%.0f", false,
     "How much the strands lean off to the side, each its own way"},
    {"tool.fibers_vertical_tangent", 's', "slider", -100, 100, "%.0f", false,
     "How much the strands lie down along the surface, combed downward (below 0: upward)"},
    {"tool.fibers_clumps", 's', "slider", 0, 100, "%.0f", false,
     "How much near strands gather toward each other at their tips"},
    {"tool.fibers_profile", 's', "slider", 1, 8, "%.0f", true,
     "How many sides a strand has: 1 is a flat ribbon, 3 or more a tube"},
    {"tool.fibers_segments", 's', "slider", 1, 16, "%.0f", true,
     "How many pieces along a strand: more bends more smoothly and has more polygons"},
    {"tool.fibers_base_color", 'b', "showpaint", 0, 1, "%.2f", false,
     "The strands' roots take the colour in the colour picker"},
    {"tool.fibers_tip_color", 'b', "showpaint", 0, 1, "%.2f", false,
     "The strands' tips take the colour in the colour picker"},
    {"tool.fibers_length_profile", 'w', "freehand", 0, 1, "%.2f", false,
     "How long the strands are, from the shortest ones (left) to the longest (right).\nDrag a handle up or down."},
    {"tool.fibers_width_profile", 'w', "freehand", 0, 1, "%.2f", false,
     "How wide a strand is from its root (left) to its tip (right).\nDrag a handle up or down."},
    {"tool.fibers_fast_preview", 't', "toggle", 0, 1, "%.2f", false,
     "Shows a tenth of the strands while you work, for speed. Accept always makes all of them"},
    {"tool.fibers_preview_visibility", 't', "toggle", 0, 1, "%.2f", false,
     "Hides the strands for a moment without turning the preview off"},
    {"tool.fibers_export_curves", 'b', "export", 0, 1, "%.2f", false,
     "Writes every strand as a line in an OBJ file, for other programs' hair tools"},
    {"tool.fibers_save", 'b', "save", 0, 1, "%.2f", false, "Saves these fibers settings as a small file"},
    {"tool.fibers_open", 'b', "open", 0, 1, "%.2f", false, "Loads fibers settings saved earlier"},
};

}  // namespace

TEST(FiberCommands, Registration)
{
    App b;
    // A section name left by an earlier group must not leak into these commands; the loop expects
    // every section to be empty.
    b.section = "Left over";
    b.buildGroup4C();
    // The run is found by its first id, so commands registered before it may change freely without
    // touching this test.
    size_t at = 0;
    while (at < b.commands.size() && b.commands[at].id != "tool.fibers_preview") ++at;
    ASSERT_LE(at + std::size(kFiberCommands), b.commands.size());
    // The command right after the last row belongs to another group, which shows that the table
    // covers the run to its end.
    EXPECT_EQ(b.commands[at + std::size(kFiberCommands)].id, "dynamics.simulation_iterations");
    for (size_t i = 0; i < std::size(kFiberCommands); ++i) {
        const Reg& r = kFiberCommands[i];
        const Command& c = b.commands[at + i];
        // A wrong id ends the test at once, because after a shift every later row would be
        // compared with the wrong command.
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        // Toggles are registered as kButton too; what tells them from plain buttons is the checked
        // callback tested on the next line.
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : r.kind == 'w' ? kWidget : kButton) << r.id;
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        EXPECT_EQ(bool(c.noteText), i == 0) << r.id;
        EXPECT_EQ(c.section, "") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_EQ(c.shortLabel, "") << r.id;
        EXPECT_FALSE(c.keepOpen) << r.id;
        if (r.kind != 's') continue;
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, r.format) << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
    }
}

TEST(FiberCommands, SliderScalesAndFallbacks)
{
    FiberApp a;
    struct Shown
    {
        const char* id;
        float value;
    };
    // These are the values a fresh subtool shows, read through the sliders, so they are on the
    // slider's scale and not the stored one.
    for (const Shown& s : {Shown{"tool.fibers_max_fibers", 20}, Shown{"tool.fibers_dev", 20},
                           Shown{"tool.fibers_length", 10}, Shown{"tool.fibers_gravity", 40},
                           Shown{"tool.fibers_profile", 3}, Shown{"tool.fibers_segments", 4}})
        EXPECT_FLOAT_EQ(a.get(s.id), s.value) << s.id;

    // A value typed into a slider and a test of the field it should reach; a predicate is used
    // because each row looks at a different field.
    struct Typed
    {
        const char* id;
        float typed;
        std::function<bool(const FiberSettings&)> stored;
    };
    // Percent sliders store a hundredth of what is typed, 50 becoming 0.5, while Max Fibers is
    // stored as typed. Profile and Segments round halves up, 2.5 to 3 and 4.5 to 5, and are held
    // to their ranges, so 12.6 gives 8 and -7 gives 1. The 1e30 row lies far outside the range of
    // an int, so the limit has to apply before any conversion to a whole number.
    const Typed typed[] = {
        {"tool.fibers_gravity", 50, [](const FiberSettings& s) { return s.gravity == 0.5f; }},
        {"tool.fibers_vertical_tangent", -30, [](const FiberSettings& s) { return s.vertical == -0.3f; }},
        {"tool.fibers_max_fibers", 120.5f, [](const FiberSettings& s) { return s.max == 120.5f; }},
        {"tool.fibers_clumps", 75, [](const FiberSettings& s) { return s.clumps == 0.75f; }},
        {"tool.fibers_profile", 12.6f, [](const FiberSettings& s) { return s.profile == 8; }},
        {"tool.fibers_profile", 0.4f, [](const FiberSettings& s) { return s.profile == 1; }},
        {"tool.fibers_profile", 4.5f, [](const FiberSettings& s) { return s.profile == 5; }},
        {"tool.fibers_segments", 2.5f, [](const FiberSettings& s) { return s.segments == 3; }},
        {"tool.fibers_segments", -7, [](const FiberSettings& s) { return s.segments == 1; }},
        {"tool.fibers_segments", 1e30f, [](const FiberSettings& s) { return s.segments == 16; }},
    };
    for (const Typed& t : typed) {
        // Read anew for each row, since every set must raise the revision by exactly one. Rows
        // that share a slider store different values, so each of them is a real change.
        const int revision = a.fib().revision;
        a.set(t.id, t.typed);
        EXPECT_TRUE(t.stored(a.fib().settings)) << t.id << " " << t.typed;
        EXPECT_EQ(a.fib().revision, revision + 1) << t.id;
    }
    // The way back: the stored 0.5 is shown as 50 again.
    EXPECT_FLOAT_EQ(a.get("tool.fibers_gravity"), 50);

    // Values that are not finite are ignored.
    const FiberSettings kept = a.fib().settings;
    // Six refused values must leave the revision as it was, because a raised one would announce a
    // change that did not happen.
    const int revision = a.fib().revision;
    for (const char* id : {"tool.fibers_gravity", "tool.fibers_profile", "tool.fibers_segments"}) {
        a.set(id, NAN);
        a.set(id, INFINITY);
    }
    EXPECT_EQ(a.fib().settings.gravity, kept.gravity);
    EXPECT_EQ(a.fib().settings.profile, kept.profile);
    EXPECT_EQ(a.fib().settings.segments, kept.segments);
    EXPECT_EQ(a.fib().revision, revision);

    // Without a subtool: 0, Profile 3, Segments 4; nothing changes.
    a.app.scene.active = -1;
    // Most sliders fall back to 0, but Profile and Segments start at 1, so they answer with their
    // usual starting values instead.
    EXPECT_EQ(a.get("tool.fibers_gravity"), 0.0f);
    EXPECT_EQ(a.get("tool.fibers_max_fibers"), 0.0f);
    EXPECT_EQ(a.get("tool.fibers_profile"), 3.0f);
    EXPECT_EQ(a.get("tool.fibers_segments"), 4.0f);
    a.set("tool.fibers_gravity", 10);
    a.set("tool.fibers_segments", 10);
    a.fire("tool.fibers_base_color");
    a.fire("tool.fibers_fast_preview");
    a.fire("tool.fibers_preview");
    EXPECT_FALSE(a.lit("tool.fibers_fast_preview"));
    EXPECT_FALSE(a.lit("tool.fibers_preview_visibility"));
    EXPECT_EQ(a.cmd("tool.fibers_preview").noteText(), "");
    // These commands do nothing silently without a subtool, unlike Accept further down.
    EXPECT_FALSE(a.app.openError);
    // The subtool is made active again so that fib() reaches the settings the calls above could
    // have changed.
    a.app.scene.active = 0;
    EXPECT_EQ(a.fib().settings.gravity, kept.gravity);
    EXPECT_EQ(a.fib().settings.segments, kept.segments);
    EXPECT_FALSE(a.fib().settings.fast);
    EXPECT_FALSE(a.fib().preview);

    // Accept still answers through the error box.
    a.app.scene.active = -1;
    a.fire("tool.fibers_accept");
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "No subtool.");
}

TEST(FiberCommands, PreviewNoteSwitchesAndColours)
{
    FiberApp a;
    // Max Fibers counts in thousands, so this asks for about a thousand strands and keeps the
    // preview mesh small.
    a.fib().settings.max = 1;
    a.fire("tool.fibers_preview");
    EXPECT_TRUE(a.lit("tool.fibers_preview"));
    // A reference to the live state, so the counts read through it below are those the preview has
    // just produced.
    const FiberSub& f = a.fib();
    // The sentence begins with the count: reported as it is.
    EXPECT_EQ(a.app.status(), std::to_string(f.strandCount) + " fibers on \"" + a.tool().name + "\" (" +
                                  std::to_string(f.mesh.faces.size()) + " polygons); Accept makes them a subtool");
    const std::string note = std::to_string(f.strandCount) + " strands, " + std::to_string(f.mesh.faces.size()) +
                             " polygons";
    EXPECT_EQ(a.cmd("tool.fibers_preview").noteText(), note);

    // Visibility off: the toggle stays lit, the note keeps the count.
    const uint64_t count = f.strandCount;
    EXPECT_TRUE(a.lit("tool.fibers_preview_visibility"));
    a.fire("tool.fibers_preview_visibility");
    EXPECT_FALSE(a.lit("tool.fibers_preview_visibility"));
    // No frame loop runs here, so the test brings the preview up to date itself. The hidden mesh
    // then has no faces, yet the strand count in the note survives.
    a.tool().fiberSync();
    EXPECT_TRUE(a.lit("tool.fibers_preview"));
    EXPECT_EQ(a.cmd("tool.fibers_preview").noteText(), std::to_string(count) + " strands, 0 polygons");
    a.fire("tool.fibers_preview_visibility");

    a.fire("tool.fibers_fast_preview");
    EXPECT_TRUE(a.fib().settings.fast);
    EXPECT_TRUE(a.lit("tool.fibers_fast_preview"));

    // The brush colour, as it is, with the fixed sentences.
    a.app.brush.color = vec3(0.8f, 0.25f, 0.2f);
    a.fire("tool.fibers_base_color");
    EXPECT_EQ(a.fib().settings.base, vec3(0.8f, 0.25f, 0.2f));
    EXPECT_EQ(a.app.status(), "The strands' roots take the colour you paint with");
    // A second colour, different from the first, shows that each button writes its own end of the
    // strand.
    a.app.brush.color = vec3(0.1f, 0.9f, 0.3f);
    a.fire("tool.fibers_tip_color");
    EXPECT_EQ(a.fib().settings.tip, vec3(0.1f, 0.9f, 0.3f));
    EXPECT_EQ(a.app.status(), "The strands' tips take the colour you paint with");

    // Refused for size: the preview goes off and the error box opens.
    a.fire("tool.fibers_preview");
    EXPECT_FALSE(a.lit("tool.fibers_preview"));
    // The preview is off while the limits are raised, so the refusal comes from switching it on.
    // 500 thousand strands of 8 sides and 16 segments make about 500,000 * 128 = 64 million
    // polygons, well over 20 million.
    a.set("tool.fibers_max_fibers", 500);
    a.set("tool.fibers_profile", 8);
    a.set("tool.fibers_segments", 16);
    // Fast preview was switched on earlier, so firing it again turns it off. With a tenth of the
    // strands the total would be about 6.4 million, below the limit, and nothing would be refused.
    a.fire("tool.fibers_fast_preview");  // full count
    a.fire("tool.fibers_preview");
    EXPECT_FALSE(a.lit("tool.fibers_preview"));
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText,
              "That many fibers would be more than 20 million polygons: lower Max Fibers, Segments or Profile.");
    a.fib().preview = true;  // as a frame would show it before the next switch
    EXPECT_EQ(a.cmd("tool.fibers_preview").noteText(), "Too many polygons to show");
}

TEST(FiberCommands, PromptsAnsweredAndCancelled)
{
    FiberApp a;
    const std::string settings = a.dir / "hair.txt", curves = a.dir / "hair.obj";
    a.fib().settings.clumps = 0.55f;
    a.fireWithPath("tool.fibers_save", settings);
    EXPECT_EQ(a.app.status(), "Fibers settings saved");

    // Export needs the preview; a cancelled prompt does nothing.
    a.fireWithPath("tool.fibers_export_curves", curves);
    EXPECT_EQ(a.app.errorText, "Turn the fibers Preview on first.");
    // Cleared by hand so that the check for an open error box at the end of this test can't pass
    // on this earlier refusal.
    a.app.openError = false;
    // About ten strands, fewer than the slider allows, to keep the export short. The settings file
    // was saved before this line, so it still holds the earlier Max Fibers.
    a.fib().settings.max = 0.01f;
    a.fire("tool.fibers_preview");
    a.fire("tool.fibers_export_curves");
    ASSERT_TRUE(a.app.openAsk);
    a.app.openAsk = false;  // cancelled: the callback never runs
    EXPECT_FALSE(std::filesystem::exists(curves));
    a.fireWithPath("tool.fibers_export_curves", curves);
    EXPECT_EQ(a.app.status(), std::to_string(a.fib().strandCount) + " strands written as curves");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the file begins with that header.
    EXPECT_EQ(testfiles::readBytes(curves).rfind("# Daskolin fibers: ", 0), 0u);

    // Open on another subtool: the same settings, its switches kept.
    a.app.scene.add(arraytest::sphere());
    SubTool& other = *a.app.scene.activeTool();
    // Both switches are set opposite to their starting values, which the saved subtool still had,
    // so a load that overwrote them would show.
    other.fibers.settings.fast = true;
    other.fibers.settings.visible = false;
    a.fireWithPath("tool.fibers_open", settings);
    EXPECT_EQ(a.app.status(), "Fibers settings loaded");
    EXPECT_EQ(other.fibers.settings.clumps, 0.55f);
    // The 20 is the value at the time of saving, not the 0.01 set later for the export.
    EXPECT_EQ(other.fibers.settings.max, 20.0f);
    EXPECT_TRUE(other.fibers.settings.fast);
    EXPECT_FALSE(other.fibers.settings.visible);

    // The exported curves serve as a file that exists and can be read but holds something other
    // than settings.
    a.fireWithPath("tool.fibers_open", curves);
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "That is not a fibers settings file.");
}

TEST(FiberCommands, CurveWidgetsEditKnotsUnderThePointer)
{
    FiberApp a;
    testui::WidgetFrames f;
    Command& width = a.cmd("tool.fibers_width_profile");
    const float w = 300;
    const auto body = [&] { width.draw(w); };
    const std::string name = a.app.widgetPrefix + "/Fibers Width Profile";
    // A first frame without a pointer position lets the widget register its rectangle, from which
    // all pointer positions below are worked out.
    f.frame(body);
    ASSERT_EQ(a.app.itemRects.count(name), 1u);
    // Kept as a copy because itemRects is cleared later in the test.
    const App::ItemRect r = a.app.itemRects.at(name);
    const float s = a.app.uiScale, h = 72 * s;
    EXPECT_FLOAT_EQ(r.x1 - r.x0, w);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, h);
    EXPECT_TRUE(testui::WidgetFrames::colourIn(r.x0, r.y0, r.x1, r.y1, IM_COL32(0xED, 0x73, 0x1F, 255)));

    auto& knots = a.fib().settings.width_profile;
    // Pointer at x0 + fx * w and a value v: the knot k it edits.
    struct Press
    {
        float fx;
        float value;
        int knot;
    };
    // The knots sit at fifths of the width and the nearest one is edited: 0.55 * 5 = 2.75 gives
    // knot 3, 0.49 * 5 = 2.45 gives knot 2, and the halfway 0.3 * 5 = 1.5 goes up to 2.
    for (const Press& p : {Press{0.0f, 0.0f, 0}, Press{0.55f, 0.25f, 3}, Press{0.49f, 0.6f, 2}, Press{0.99f, 1.0f, 5},
                           Press{0.3f, 1.05f, 2}}) {
        // Turns a value into a height. Margins of 6 units at top and bottom leave 60 of the 72 for
        // the range 0 to 1, so 0.25 lies 6 + 0.75 * 60 = 51 units down. The value 1.05 lands 3
        // units down, inside the top margin, and must be stored as 1.
        const float y = r.y0 + 6 * s + (1 - p.value) * (h - 12 * s);
        const int revision = a.fib().revision;
        // The pointer arrives with the button up, then presses, then lets go. ImGui starts a press
        // only on an item the pointer is over, and without the release the next row would continue
        // this drag instead of starting its own.
        f.frame(body, r.x0 + p.fx * w, y, false);
        f.frame(body, r.x0 + p.fx * w, y, true);
        EXPECT_NEAR(knots[size_t(p.knot)], std::fmin(p.value, 1.0f), 1e-4f) << p.fx;
        EXPECT_GT(a.fib().revision, revision) << p.fx;
        f.frame(body, r.x0 + p.fx * w, y, false);
    }

    // A drag along the top sets every knot it passes to 1, one a frame.
    knots.fill(0.2f);
    f.frame(body, r.x0 + 1, r.y0 + 2, false);
    // Eleven positions 29.8 apart cross knots 60 apart, so each knot is the nearest in at least
    // one frame. A longer step could jump over a knot and leave it at 0.2.
    for (int i = 0; i <= 10; ++i) f.frame(body, r.x0 + 1 + float(i) * (w - 2) / 10, r.y0 + 2, true);
    f.frame(body, r.x1 - 1, r.y0 + 2, false);
    for (float k : knots) EXPECT_FLOAT_EQ(k, 1);

    // Customize mode takes no edits; no subtool draws nothing.
    a.app.customizing = true;
    f.frame(body, r.x0 + 1, r.y1 - 1, false);
    // Near the bottom edge a press that was taken would set knot 0 to 0, so the 1 left by the drag
    // shows that it was ignored.
    f.frame(body, r.x0 + 1, r.y1 - 1, true);
    f.frame(body, r.x0 + 1, r.y1 - 1, false);
    EXPECT_EQ(knots[0], 1);
    a.app.customizing = false;
    a.app.scene.active = -1;
    // Without this the rectangle from earlier frames would still be there, and its absence below
    // would prove nothing.
    a.app.itemRects.clear();
    EXPECT_EQ(f.frame(body), 0);
    EXPECT_EQ(a.app.itemRects.count(name), 0u);

    // The length profile edits its own field.
    a.app.scene.active = 0;
    Command& length = a.cmd("tool.fibers_length_profile");
    const auto lengthBody = [&] { length.draw(w); };
    f.frame(lengthBody);
    const App::ItemRect l = a.app.itemRects.at(a.app.widgetPrefix + "/Fibers Length Profile");
    f.frame(lengthBody, l.x0 + 1, l.y1 - 1, false);
    // The bottom margin lies below the line for 0, so the value is held at 0 rather than going
    // negative.
    f.frame(lengthBody, l.x0 + 1, l.y1 - 1, true);
    f.frame(lengthBody, l.x0 + 1, l.y1 - 1, false);
    EXPECT_EQ(a.fib().settings.length_profile[0], 0.0f);
    // The width profile's first knot keeps its 1, so the two widgets don't share a curve.
    EXPECT_EQ(knots[0], 1);
}
