// The two group-2 builders: 108 commands of five categories, in their
// registration order, each filed by the menu table under its plain id.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/command.h"

namespace
{
using Rows = std::vector<std::pair<std::string, std::string>>;

// One row per label, in list order. The order matters as much as the names, because both tests
// compare positions as well as ids.
void append(Rows& rows, const char* category, std::initializer_list<const char*> labels)
{
    for (const char* l : labels) rows.emplace_back(category, l);
}

// Adds up to 10 Alpha, 8 Brush, 4 Stroke, 14 Mask and 5 Tool rows, the 41 that the first test
// asserts.
Rows firstRows()
{
    Rows r;
    append(r, "Alpha", {"Flip H", "Flip V", "Inverse", "Restore", "Blur", "Noise", "H Tiles", "V Tiles", "Intensity",
                        "Contrast"});
    append(r, "Brush", {"Falloff Curve", "Flat Curve", "Imbed", "Cavity Mask", "Cavity Mask Intensity",
                        "Backface Mask Intensity", "Topological", "Topological Range"});
    append(r, "Stroke", {"Lazy Mouse", "Lazy Radius", "Lazy Smooth", "Lazy Step"});
    append(r, "Mask", {"Grow Mask", "Shrink Mask", "Go to Unmasked Center", "Mask By Cavity", "Cavity Blur",
                       "Cavity Intensity", "Mask By Smoothness", "Smoothness Range", "Mask Peaks And Valleys",
                       "Peaks Range", "Peaks Coverage", "Mask By Intensity", "Mask By Hue", "Mask By Saturation"});
    append(r, "Tool", {"Store Morph Target", "Switch Morph Target", "Delete Morph Target", "Morph", "Morph Amount"});
    return r;
}

Rows lastRows()
{
    Rows r;
    append(r, "Tool", {"Surface Noise", "Edit Noise", "Delete Noise", "Apply Noise To Mesh", "Noise SNorm",
                       "Open Noise", "Save Noise", "Copy Noise", "Paste Noise", "Noise 2D", "Noise 3D", "Noise Scale",
                       "Noise Strength", "Noise Color Blend", "Noise Color 1", "Noise Color 2", "Noise Curve"});
    // The axis is the outer loop, so the nine rows run Noise Offset X, Noise Angle X, Noise Scale
    // X, Noise Offset Y and so on. Swapping the loops would keep the same ids but break the order
    // check.
    for (const char* axis : {"X", "Y", "Z"}) {
        for (const char* what : {"Noise Offset ", "Noise Angle ", "Noise Scale "}) {
            r.emplace_back("Tool", std::string(what) + axis);
        }
    }
    append(r, "Brush", {"Brush Noise", "Edit Brush Noise", "Delete Brush Noise"});
    append(r, "Alpha", {"Export Alpha", "Export Processed", "Alpha Surface", "Seamless", "New Alpha Width",
                        "New Alpha Height", "Create From Noise Editor", "Noise Radius", "Maximize Range",
                        "Anti-Alias", "Mid Value", "Radial Fade", "Alpha Adjust Curve", "Mesh Resolution",
                        "Mesh Depth", "Mesh Smooth", "Double Sided", "Make 3D Mesh", "Make Texture",
                        "Make Modified Alpha", "Grab Depth", "Alpha Depth Factor"});
    append(r, "Mask", {"Mask By Features", "Features Border", "Features Groups", "Apply Mask Adjust",
                       "Mask Adjust Blur", "Mask Adjust Profile", "Mask Ambient Occlusion", "Occlusion Intensity",
                       "AO Scan Distance", "AO Aperture", "Cavity Profile", "Smoothness Falloff", "Mask Strength",
                       "Mask Blend"});
    append(r, "Tool", {"Create Difference Mesh", "Project Morph"});
    return r;
}

// Builds the plain id without an index suffix, so looking it up finds the command only if that
// exact id was given out.
std::string idOf(const std::pair<std::string, std::string>& row)
{
    return slug(row.first) + "." + slug(commandName(row.second));
}

// The commands one builder registers, from a fresh App whose section is
// stale (each builder empties it itself).
void checkBuilder(void (App::*builder)(), const Rows& rows)
{
    App app;
    app.section = "stale";
    (app.*builder)();
    // Must be fatal, since the loop below indexes app.commands by row number. It returns from this
    // helper only; the calling test goes on to its next builder.
    ASSERT_EQ(app.commands.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Command& c = app.commands[i];
        EXPECT_EQ(c.menu, rows[i].first) << i;
        EXPECT_EQ(c.label, rows[i].second) << i;
        // An empty section shows that the stale one was cleared before the first command was
        // added. The two checks after it hold these commands to having no built-in key.
        EXPECT_EQ(c.section, "") << c.label;
        EXPECT_EQ(c.keyText, "") << c.label;
        EXPECT_EQ(c.chord, 0) << c.label;
    }
}
}  // namespace

TEST(GroupTwo, EachBuilderRegistersItsRowsInOrder)
{
    // Fixed counts catch a row dropped from both the table and its builder, which the comparison
    // alone would let through.
    ASSERT_EQ(firstRows().size(), 41u);
    ASSERT_EQ(lastRows().size(), 67u);
    checkBuilder(&App::buildGroup2Commands, firstRows());
    checkBuilder(&App::buildGroup2Last, lastRows());
}

TEST(GroupTwo, AllIdsPresentUniqueAndFiledByTheMenuTable)
{
    App app;
    app.buildCommands();
    Rows rows = firstRows();
    const Rows last = lastRows();
    // Joining the tables carries the order check across the builders: row 41, Surface Noise, must
    // come after row 40, Morph Amount. Other commands may sit in between.
    rows.insert(rows.end(), last.begin(), last.end());
    std::set<std::string> seen;
    // Starts below index 0 so that a command in the very first place still passes.
    int previous = -1;
    for (const auto& row : rows) {
        const std::string id = idOf(row);
        EXPECT_TRUE(seen.insert(id).second) << id << " twice among the group-2 rows";
        const Command* c = app.item(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(c->placeholder) << id;
        EXPECT_NE(c->menu, "Help") << id << " fell back to Help > More";
        EXPECT_NE(app.rowOf(*c), nullptr) << id;
        // Registration order survives: each id sits after the one before it.
        const int at = static_cast<int>(c - app.commands.data());
        EXPECT_GT(at, previous) << id;
        previous = at;
    }
    // Literal ids pin the spelling. The ids above come from the same slug and commandName calls as
    // these, so a changed rule could otherwise go unnoticed.
    EXPECT_EQ(idOf(rows.front()), "alpha.flip_h");
    EXPECT_EQ(idOf(rows.back()), "tool.project_morph");
    // No other builder's command took one of these ids (finishCommands would
    // have given the later one an index suffix).
    for (const Command& c : app.commands) {
        if (c.placeholder) continue;
        const size_t cut = c.id.rfind('_');
        if (cut == std::string::npos) continue;
        const std::string stem = c.id.substr(0, cut);
        const std::string tail = c.id.substr(cut + 1);
        // With an id mask.mask_blend_2 the stem mask.mask_blend is in seen, so the check fails.
        // tool.noise_color_1 passes because no row is called plain Noise Color; adding such a row
        // would trip this check. The empty test is needed because find_first_not_of also gives
        // npos for an empty tail.
        if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos) {
            EXPECT_EQ(seen.count(stem), 0u) << c.id;
        }
    }
}
