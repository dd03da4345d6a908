// The contact, unified-skin and Geometry HD commands on an app without a
// window: their rows, the armed clicks, DivideHD, Contact Strength per
// subtool and the skin settings cut to whole numbers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/menu_table.h"
#include "core/prim.h"
#include "scene/undo.h"
#include "tests/app/view_drive.h"

namespace
{
const vec2 kCentre(400, 300);

// Registers the commands on the view's app, so tests can fire them by id and finish them with
// clicks.
struct Commands : viewdrive::View
{
    Commands() { app.buildCommands(); }
    // A second subtool to tie to, beside the first; the first stays active.
    void addOther()
    {
        // The active index is put back after the add, so the tests keep acting on the first
        // subtool whichever one add selects.
        const int32_t own = app.scene.active;
        Mesh m = prim::sphere(0.5f, 8);
        // The radius is 0.5, so the shift puts the sphere between 1.5 and 2.5 on x. The positions
        // are edited directly, hence topologyChanged before the mesh is handed over.
        for (vec3& p : m.positions) p += vec3(2, 0, 0);
        m.topologyChanged();
        app.scene.add(std::move(m));
        app.scene.active = own;
    }
};

// What one command should look like once registered. The range and whole are compared for sliders
// alone.
struct Row
{
    const char* id;
    char kind;  // b button, t toggle, s slider
    const char* icon;
    float min, max;
    bool whole;
    const char* help;
};

const char kContactHelp[] = "Then click on the subtool in hand: that point is tied to the nearest point of another "
                            "shown subtool, so Apply Contacts can keep the two together after posing";

// The order counts: expectRows wants these commands next to each other in app.commands, in this
// sequence.
const Row kContactRows[] = {
    {"tool.contact_1", 't', "focal", 0, 0, false, kContactHelp},
    {"tool.contact_2", 't', "focal", 0, 0, false, kContactHelp},
    {"tool.contact_3", 't', "focal", 0, 0, false, kContactHelp},
    {"tool.delete_contacts", 'b', "delete", 0, 0, false, "Deletes the contact points of the subtool in hand"},
    {"tool.contact_strength", 's', "intensityup", 0, 100, false,
     "How far Apply Contacts moves the subtool toward where its contact points should be"},
    {"tool.apply_contacts", 'b', "apply", 0, 0, false,
     "Moves the subtool in hand as one piece so its contact points are back on the other subtool after that one "
     "was posed"},
    {"tool.skin_resolution", 's', "morvmesh", 16, 400, true, "Make Unified Skin: how many polygons across"},
    {"tool.skin_smooth", 's', "smoothall", 0, 30, true,
     "Make Unified Skin: 0 leaves it made of little cubes, more evens it out"},
    {"tool.skin_density", 's', "divide", 1, 3, true,
     "Make Unified Skin: divided this many times less one, for a denser skin"},
};

const Row kSkinHdRows[] = {
    {"tool.make_unified_skin", 'b', "morvmesh", 0, 0, false,
     "Stretches one even skin round the subtool and makes it a new subtool"},
    {"tool.dividehd", 'b', "divide", 0, 0, false,
     "Adds an HD level: Sculpt HD can then divide a region round a point one step finer than the rest"},
    {"tool.sculpthd_subdiv", 's', "divide", 1, 4, true,
     "Which HD level Sculpt HD divides to: higher is finer, over a smaller region"},
    {"tool.sculpt_hd", 'b', "draw", 0, 0, false,
     "Click on the model: a region round that point is divided to the HD level, so fine detail can be sculpted "
     "there"},
    {"tool.radialrgn", 't', "focal", 0, 0, false, "Sculpt HD's region is round (off: square)"},
};

// Finds the command with the first row's id and compares the N commands from there on. If that id
// is missing, the search stops at the end of the list and the size check fails before anything is
// indexed. A failed ASSERT leaves just this helper, so the calling test carries on.
template <size_t N>
void expectRows(const App& b, const Row (&rows)[N])
{
    size_t at = 0;
    while (at < b.commands.size() && b.commands[at].id != rows[0].id) ++at;
    ASSERT_LE(at + N, b.commands.size()) << rows[0].id;
    for (size_t i = 0; i < N; ++i) {
        const Row& r = rows[i];
        const Command& c = b.commands[at + i];
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.menu, "Tool") << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : kButton) << r.id;
        // Toggles and plain buttons share kButton; what tells them apart is whether checked is
        // set.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        EXPECT_EQ(c.section, "") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_FALSE(c.placeholder) << r.id;
        if (r.kind == 's') {
            EXPECT_EQ(c.min, r.min) << r.id;
            EXPECT_EQ(c.max, r.max) << r.id;
            EXPECT_EQ(c.format, "%.0f") << r.id;
            EXPECT_EQ(c.whole, r.whole) << r.id;
            EXPECT_FALSE(c.logScale) << r.id;
        } else {
            EXPECT_TRUE(c.keepOpen) << r.id;
        }
    }
}
}  // namespace

TEST(ContactCommands, RowsOfBothGroupsInTheirPlaces)
{
    App b;
    // Registration takes over the current section, so a stale one is planted here: the builder has
    // to clear it for expectRows to find empty sections.
    b.section = "Left over";
    b.buildGroup4C();
    expectRows(b, kContactRows);
    expectRows(b, kSkinHdRows);
    // The first group opens the builder; the second follows the array commands.
    EXPECT_EQ(b.commands[0].id, "tool.contact_1");
    size_t skin = 0, array = 0;
    for (size_t i = 0; i < b.commands.size(); ++i) {
        if (b.commands[i].id == "tool.make_unified_skin") skin = i;
        if (b.commands[i].id == "tool.array_make_mesh") array = i;
    }
    EXPECT_GT(skin, array);
    // No Contact, Unified Skin or Geometry HD row of the menus is greyed.
    Commands a;
    int rows = 0;
    for (int i = 0; i < kMenuRowCount; ++i) {
        const MenuRow& r = kMenuRows[i];
        const std::string group = r.group;
        if (std::string(r.palette) != "Tool" ||
            (group != "Contact" && group != "Unified Skin" && group != "Geometry HD"))
            continue;
        ++rows;
        EXPECT_EQ(r.buildGroup, 0) << r.label;
        EXPECT_FALSE(a.cmd(r.id).placeholder) << r.label;
    }
    // Nine rows of the first table and five of the second. The count also keeps the loop from
    // passing when it matched nothing.
    EXPECT_EQ(rows, 14);
}

TEST(ContactCommands, ContactArmsTheClickThatTiesAndLightsIt)
{
    Commands a;
    App& app = a.app;
    // Firing only arms the mode in pickTool; the tie is made by the next click in the view. A
    // click that misses disarms it too, so the user has to fire the command again.
    a.fire("tool.contact_2");
    EXPECT_EQ(app.status(), "Click on the subtool in hand where contact 2 should be");
    EXPECT_EQ(app.pickTool, 11);
    // Beside the model: the mode is used up.
    a.click(vec2(10, 10));
    EXPECT_EQ(app.status(), "That was not on the subtool in hand");
    EXPECT_EQ(app.pickTool, -1);
    // No other shown subtool.
    a.fire("tool.contact_1");
    // This click lands on the model, but with a single subtool there is nothing to tie to, so the
    // slot stays unlit.
    a.click(kCentre);
    EXPECT_EQ(app.status(), "There is no other shown subtool to tie to");
    EXPECT_FALSE(a.lit("tool.contact_1"));

    a.addOther();
    // Counted before arming, so the check below shows that arming and click together leave one
    // undo step.
    const size_t steps = app.scene.undoStack.size();
    a.fire("tool.contact_1");
    a.click(kCentre);
    EXPECT_EQ(app.status(), "Contact 1 is tied to subtool 2");
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_TRUE(a.lit("tool.contact_1"));
    EXPECT_FALSE(a.lit("tool.contact_2"));
    EXPECT_FALSE(a.lit("tool.contact_3"));

    // Apply follows the other subtool; delete empties the slots.
    app.scene.active = 1;
    // transform works on the active subtool, which is why the index switches to the second one and
    // back around it.
    app.scene.transform(mat4::translate(vec3(0, 0.5f, 0)), "Move");
    app.scene.active = 0;
    const vec3 first = app.scene.activeTool()->mesh().positions[0];
    a.fire("tool.apply_contacts");
    EXPECT_EQ(app.status(), "The subtool follows the other one by its 1 contact point(s)");
    // The first subtool should have moved by the same 0.5 upward as the one it is tied to; the
    // tolerance allows for float rounding.
    EXPECT_LT(length(app.scene.activeTool()->mesh().positions[0] - (first + vec3(0, 0.5f, 0))), 1e-4f);
    a.fire("tool.delete_contacts");
    EXPECT_EQ(app.status(), "The contact points are gone");
    EXPECT_FALSE(a.lit("tool.contact_1"));
    // Deleting with no contacts left gives the same message, while applying then asks for a
    // contact first.
    a.fire("tool.delete_contacts");
    EXPECT_EQ(app.status(), "The contact points are gone");
    a.fire("tool.apply_contacts");
    EXPECT_EQ(app.status(), "Set a contact point first");
}

TEST(ContactCommands, ContactStrengthBelongsToEachSubtool)
{
    Commands a;
    a.addOther();
    // One command serves all subtools: get and set look up the active one at each call, so the
    // same reference reads 100 or 50 depending on scene.active. The slider is in percent and the
    // field is a fraction, so 50 is stored as 0.5.
    Command& strength = a.cmd("tool.contact_strength");
    EXPECT_EQ(strength.get(), 100);
    strength.set(50);
    EXPECT_EQ(a.app.scene.tools[0]->contactStrength, 0.5f);
    EXPECT_EQ(a.app.scene.tools[1]->contactStrength, 1.0f);
    a.app.scene.active = 1;
    EXPECT_EQ(strength.get(), 100);
    // Above 100 is stored as set; applying holds it to 1.
    strength.set(130);
    EXPECT_EQ(a.app.scene.tools[1]->contactStrength, 1.3f);
    a.app.scene.active = 0;
    EXPECT_EQ(strength.get(), 50);
}

TEST(ContactCommands, DivideHdAndTheArmedSculptHd)
{
    Commands a;
    App& app = a.app;
    // Without an HD level the command reports the reason and does not arm a click.
    a.fire("tool.sculpt_hd");
    EXPECT_EQ(app.status(), "Add an HD level with DivideHD first");
    EXPECT_EQ(app.pickTool, -1);
    // The fifth firing repeats level 4: the count stops there, which is also the top of the
    // subdivision slider.
    for (int n : {1, 2, 3, 4, 4}) {
        a.fire("tool.dividehd");
        EXPECT_EQ(app.status(), "HD level " + std::to_string(n) + " added: Sculpt HD divides a region that much finer");
    }
    EXPECT_EQ(a.cmd("tool.sculpthd_subdiv").get(), 4);
    EXPECT_EQ(app.scene.activeTool()->hdLevels, 4);

    // DivideHD left the slider at the newest level, so it is set back to 1 before sculpting.
    a.cmd("tool.sculpthd_subdiv").set(1);
    // The toggle starts on, so one firing turns the round region into a square one.
    a.fire("tool.radialrgn");
    EXPECT_FALSE(app.hdRound);
    EXPECT_FALSE(a.lit("tool.radialrgn"));
    a.fire("tool.sculpt_hd");
    EXPECT_EQ(app.status(), "Click on the model where you want to sculpt in high detail");
    EXPECT_EQ(app.pickTool, 20);
    const size_t steps = app.scene.undoStack.size();
    // The difference from this count is what the status line must report as added points.
    const size_t points = app.scene.activeTool()->mesh().positions.size();
    a.click(kCentre);
    const size_t added = app.scene.activeTool()->mesh().positions.size() - points;
    ASSERT_GT(added, 0u);
    EXPECT_EQ(app.status(), std::to_string(added) + " points added round that point: sculpt the fine detail there");
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);

    // Two levels: DivideHD changes nothing.
    SubTool& t = *app.scene.activeTool();
    // Repeating the first level is enough to make a subtool with two levels. The lists are brought
    // in line with fixLevelLists before a command sees it.
    t.levels.push_back(t.levels[0]);
    t.fixLevelLists();
    a.fire("tool.dividehd");
    EXPECT_EQ(app.status(), "Geometry HD works on a subtool with one level: delete the lower or higher levels first");
    EXPECT_EQ(t.hdLevels, 4);
    // Still the one step from the click: the refused DivideHD adds none and leaves hdLevels at 4.
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
}

TEST(ContactCommands, MakeUnifiedSkinCutsItsSettingsToWholeNumbers)
{
    Commands a;
    App& app = a.app;
    Scene twin;
    // The twin gets the mesh before the command runs, because afterwards the new skin is the
    // active subtool. Calling makeUnifiedSkin on it with whole numbers gives the result to compare
    // with.
    twin.reset(app.scene.activeTool()->mesh());
    // Each fraction is above one half, so cutting and rounding differ: 24.8, 2.6 and 1.9 must act
    // as 24, 2 and 1, not 25, 3 and 2.
    a.cmd("tool.skin_resolution").set(24.8f);
    a.cmd("tool.skin_smooth").set(2.6f);
    a.cmd("tool.skin_density").set(1.9f);
    // The setting keeps its fraction; the cut happens when the skin is made.
    EXPECT_EQ(app.skinResolution, 24.8f);
    const size_t tools = app.scene.tools.size();
    a.fire("tool.make_unified_skin");
    const int count = twin.makeUnifiedSkin(24, 2, 1);
    ASSERT_GT(count, 0);
    EXPECT_EQ(app.status(), "A skin of " + std::to_string(count) + " polygons is a new subtool");
    EXPECT_EQ(app.scene.tools.size(), tools + 1);
    // Equal faces show that the command passed on the same settings as the direct call, beyond the
    // matching polygon count.
    EXPECT_EQ(app.scene.activeTool()->mesh().faces, twin.activeTool()->mesh().faces);
}
