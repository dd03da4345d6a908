// The generated menu tables against the counts and orders they must keep.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/menu_table.h"

namespace
{
// Compares the constant menu tables with figures written out here, without starting an app. The
// first test walks the rows once per palette against expectedPalettes; the others tally ids, build
// groups, kinds and grid cells in local maps and compare the totals. No test leaves state for
// another, so they can run in any order. The figures overlap on purpose of cross-checking: one
// more built Tool row with a new id changes that palette's rows and built, the overall row count,
// the total of group 0 and both id counts, and all of them have to be updated together.
struct PaletteCounts
{
    // In each entry rows equals built plus g4 to g7, as every row is in one build group: Tool has
    // 559 + 62 + 76 + 12 + 27 = 736.
    const char* palette;
    int rows, built, g4, g5, g6, g7;
    std::vector<std::string> sections;  // "" is the top of the palette
};

const std::vector<PaletteCounts>& expectedPalettes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order of entries matters, because the test compares them with the palettes by
    // index.
    static const std::vector<PaletteCounts> table = {
        {"Alpha", 59, 56, 0, 3, 0, 0, {"", "Create", "Modify", "Make 3D", "Transfer"}},
        {"Brush", 191, 182, 8, 1, 0, 0,
         {"", "Brush Types", "Curve", "Depth", "Samples", "Surface", "Elasticity", "Fibers", "Twist", "Orientation",
          "Modifiers", "LiveMorv", "Auto Masking", "Tablet Pressure", "Alpha and Texture", "Clip Brush Modifiers",
          "Smooth Brush Modifiers"}},
        {"Color", 17, 7, 0, 10, 0, 0, {"", "Modifiers"}},
        {"Document", 43, 1, 0, 42, 0, 0, {"", "Paint Canvas", "Pellamoor Link"}},
        {"Draw", 73, 11, 0, 20, 0, 42, {"", "Floor Grid", "Channels"}},
        {"Dynamics", 27, 24, 3, 0, 0, 0, {""}},
        {"Edit", 6, 2, 0, 0, 0, 4, {""}},
        {"File", 25, 9, 0, 0, 0, 16, {""}},
        {"Layer", 18, 0, 0, 18, 0, 0, {""}},
        {"Light", 87, 0, 0, 0, 87, 0,
         {"", "Lights Properties", "Background", "Environment Maps", "Light Rig", "Light Rig Adjustment",
          "Light Rig Horizon", "Lights Type", "Lights Placement", "Lights Shadow"}},
        {"Macro", 4, 0, 0, 0, 0, 4, {"", "Macros"}},
        {"Marker", 13, 0, 0, 13, 0, 0, {""}},
        {"Material", 104, 7, 0, 0, 97, 0,
         {"", "Wax Modifiers", "Quick Palette", "Modifiers", "Mixer", "Environment", "Matcap Maker"}},
        {"Movie", 92, 0, 0, 0, 0, 92,
         {"", "Modifiers", "Timeline", "Timeline Tracks", "Overlay Magnify Glass", "Overlay Image", "Title Image"}},
        {"Picker", 18, 0, 0, 18, 0, 0, {"Source", "Orientation", "Depth", "Color", "Material"}},
        {"Preferences", 320, 42, 4, 0, 0, 274,
         {"", "Config", "Quick Info", "Hotkeys", "Interface", "Custom UI", "Interface Colors", "Picker", "Memory",
          "Marker", "MorvSphere", "Script", "Import Export", "Library", "Draw", "Magnify Glass", "Tablet",
          "Performance", "Edit", "Pose", "Pose Units", "Geometry", "Misc", "Undo History", "Quick Save",
          "Screen Saver", "Utilities", "Language", "Boolean", "Send To", "Decimate"}},
        {"Render", 162, 1, 0, 0, 161, 0,
         {"", "Send to Blender render", "Render Properties", "Best Render Passes", "Best Render Transparency",
          "Best Render Shadow", "Best Render AO", "Best Render SSS", "Best Render Filters", "Antialiasing",
          "Depth Cue", "Fog", "Fast Render", "Preview Shadows", "Preview Wax", "Environment", "Adjustments"}},
        {"Stencil", 16, 0, 0, 16, 0, 0, {""}},
        {"Stroke", 75, 75, 0, 0, 0, 0,
         {"", "Modifiers", "LiveMorv", "Lazy Mouse", "Curve", "Curve Functions", "Curve Modifiers", "Inventory"}},
        {"Texture", 45, 12, 0, 33, 0, 0, {"", "Projector", "PBR Texture Sets"}},
        {"Tool", 736, 559, 62, 76, 12, 27,  // with the array's Y and Z Amount beside X
         {"",
          "SubTool",
          "Geometry",
          "Array",
          "Scatter",
          "Layers",
          "Fibers",
          "Geometry HD",
          "Preview",
          "Surface",
          "Deformation",
          "Masking",
          "Visibility",
          "Polygroups",
          "Contact",
          "Morph Target",
          "MorvPaint",
          "UV Map",
          "Texture Map",
          "Vector Displacement Map",
          "Displacement Map",
          "Normal Map",
          "Display Properties",
          "Unified Skin",
          "Initialize",
          "Import",
          "Export",
          "MorvSphere: Display Properties",
          "MorvSphere: Unified Skin",
          "MorvSphere: Adaptive Skin",
          "MorvSphere: Morv Sketch",
          "MorvSphere: Rigging",
          "MorvSphere: Topology",
          "MorvSphere: Projection",
          "Primitive",
          "2.5D Tools"}},
        {"Transform", 52, 48, 0, 4, 0, 0, {"", "Modifiers", "Info"}},
        {"Plugin", 3, 0, 0, 2, 0, 1, {"Misc Utilities", "Paint and Project", "Sketch Pad"}},
        {"Script", 16, 3, 0, 0, 0, 13, {""}},
    };
    return table;
}
}  // namespace

TEST(MenuTables, RowsPerPaletteAndBuildGroupAndSectionsInOrder)
{
    // The rows of the expected entries add up to this same total, so a row under an unexpected
    // palette cannot go unnoticed.
    ASSERT_EQ(kMenuRowCount, 2202);
    // Palettes come in menu order, each in one run.
    std::vector<std::string> runs;
    // A name is added only when it differs from the last one, so a palette split into two runs
    // would appear twice and fail the size check.
    for (int i = 0; i < kMenuRowCount; ++i)
        if (runs.empty() || runs.back() != kMenuRows[i].palette) runs.push_back(kMenuRows[i].palette);
    // Must stop the test on a mismatch, since the loop below indexes the expected entries by run
    // number.
    ASSERT_EQ(runs.size(), expectedPalettes().size());
    for (size_t p = 0; p < runs.size(); ++p) {
        EXPECT_EQ(runs[p], expectedPalettes()[p].palette);
        EXPECT_EQ(runs[p], kPalettes[p]);
    }
    // The 24 palettes with rows fill indexes 0 to 23 of kPalettes, which leaves index 24 for Help.
    EXPECT_STREQ(kPalettes[kPaletteCount - 1], "Help");  // Help has no rows of its own
    EXPECT_EQ(kPaletteCount, 25);

    for (const PaletteCounts& want : expectedPalettes()) {
        int rows = 0, built = 0;
        std::map<int, int> groups;
        std::vector<std::string> sections;
        for (int i = 0; i < kMenuRowCount; ++i) {
            const MenuRow& r = kMenuRows[i];
            // Turning one side into a std::string makes this compare the text and not two
            // pointers.
            if (want.palette != std::string(r.palette)) continue;
            ++rows;
            built += r.buildGroup == 0;
            ++groups[r.buildGroup];
            // Works like the palette runs above: a section that is left and entered again is
            // listed twice and no longer matches. An empty group name counts as a section too.
            if (sections.empty() || sections.back() != r.group) sections.push_back(r.group);
        }
        EXPECT_EQ(rows, want.rows) << want.palette;
        EXPECT_EQ(built, want.built) << want.palette;
        // Indexing the map adds a 0 for a group this palette lacks, so an absent group compares
        // equal to an expected 0.
        EXPECT_EQ(groups[4], want.g4) << want.palette;
        EXPECT_EQ(groups[5], want.g5) << want.palette;
        EXPECT_EQ(groups[6], want.g6) << want.palette;
        EXPECT_EQ(groups[7], want.g7) << want.palette;
        // Each section is one run, in the given order.
        EXPECT_EQ(sections, want.sections) << want.palette;
    }
}

TEST(MenuTables, IdsBuildGroupsAndKinds)
{
    std::map<std::string, int> ids;
    std::map<int, int> groups;
    int docks = 0;
    for (int i = 0; i < kMenuRowCount; ++i) {
        // Built means build group 0 throughout, and the id is an empty string, not null, on the
        // other rows.
        const MenuRow& r = kMenuRows[i];
        // A row has an id exactly when it is built.
        EXPECT_EQ(*r.id != 0, r.buildGroup == 0) << i << " " << r.label;
        EXPECT_TRUE(r.buildGroup == 0 || (r.buildGroup >= 4 && r.buildGroup <= 7)) << i;
        ++groups[r.buildGroup];
        // The dock row is built and has an id, but it stands for no single command, so it is kept
        // out of ids. That is why group 0 has 1039 rows while 1038 are counted by id.
        if (std::strcmp(r.id, "@dock") == 0) {
            ++docks;
            EXPECT_STREQ(r.palette, "Preferences");
            EXPECT_STREQ(r.group, "Custom UI");
            EXPECT_STREQ(r.subgroup, "Dock palettes");
        } else if (*r.id) {
            ++ids[r.id];
        }
        // Label-less rows are the list cells; not-built rows carry a kind
        // of their own; built rows with a label are stored as buttons.
        if (*r.label == 0) {
            // The label is tested first, so a row without one must be a cell whether it is built
            // or not.
            EXPECT_EQ(r.kind, kMenuCell) << i;
        } else if (r.buildGroup == 0) {
            EXPECT_EQ(r.kind, kMenuButton) << i;
        }
        EXPECT_TRUE(r.kind == kMenuButton || r.kind == kMenuSlider || r.kind == kMenuToggle ||
                    r.kind == kMenuCurve || r.kind == kMenuPicker || r.kind == kMenuCell);
    }
    EXPECT_EQ(docks, 1);
    EXPECT_EQ(groups[0], 1039);
    EXPECT_EQ(groups[4], 77);
    EXPECT_EQ(groups[5], 256);
    EXPECT_EQ(groups[6], 357);
    EXPECT_EQ(groups[7], 473);

    // Only ids used by more than one row are kept, so a new accidental duplicate shows up by name
    // in the comparison below.
    std::map<std::string, int> repeated;
    for (const auto& [id, n] : ids)
        if (n > 1) repeated[id] = n;
    const std::map<std::string, int> want = {
        {"file.library", 4},
        {"alpha.import_alpha_picture", 2},
        {"texture.import_texture_picture", 2},
        {"tool.polish_by_groups", 2},
        {"visibility.hide_unmasked", 2},
        {"brush.livemorv", 2},
        {"brush.livemorv_adaptive_size", 2},
        {"brush.livemorv_combined", 2},
        {"brush.livemorv_detail", 2},
        {"brush.livemorv_undivide_ratio", 2},
    };
    EXPECT_EQ(repeated, want);
    // The surplus of 12 comes from the repeats above: file.library has 3 rows beyond its first and
    // the nine pairs have 1 each.
    EXPECT_EQ(ids.size(), 1038u - 12u);  // 1,038 rows name 1,026 ids
    int withId = 0;
    for (const auto& [id, n] : ids) withId += n;
    EXPECT_EQ(withId, 1038);
}

TEST(MenuTables, SmallTables)
{
    EXPECT_EQ(kShortNameCount, 137);
    EXPECT_EQ(kShelfOnlyCount, 13);
    EXPECT_STREQ(shelfOnly[0].id, "shelf.home_page~");
    EXPECT_STREQ(shelfOnly[6].id, "shelf.adjust_last~");
    EXPECT_TRUE(shelfOnly[6].slider);
    // The entry at index 6 is the only slider; the others must leave the flag false.
    for (int i = 0; i < kShelfOnlyCount; ++i) EXPECT_EQ(shelfOnly[i].slider, i == 6) << i;

    ASSERT_EQ(kFallbackRowCount, 4);
    EXPECT_STREQ(kFallbackRows[0].idPrefix, "alpha.alpha_");
    EXPECT_STREQ(kFallbackRows[1].idPrefix, "texture.texture_");
    EXPECT_STREQ(kFallbackRows[2].labelPrefix, "Interface Size");
    EXPECT_STREQ(kFallbackRows[3].palette, "Help");
    EXPECT_STREQ(kFallbackRows[3].subgroup, "More");

    // Indexes 0, 1 and 8 have no name and must give an empty string, as must the negative index
    // tested after the loop.
    const char* names[] = {"", "", "Brushes", "Hard surface", "Organic", "Painting", "Rendering", "Workflow", ""};
    for (int g = 0; g < 9; ++g) EXPECT_STREQ(groupName(g), names[g]) << g;
    EXPECT_STREQ(groupName(-1), "");

    // Scopes: "#", "!" + palette or a palette.
    std::set<std::string> palettes(kPalettes, kPalettes + kPaletteCount);
    for (int i = 0; i < kShortNameCount; ++i) {
        const std::string scope = kShortNames[i].scope;
        // A leading ! is cut off before the lookup, so !Tool is checked as Tool. An empty scope
        // fails, since no palette has an empty name.
        if (scope == "#") continue;
        EXPECT_TRUE(palettes.count(scope[0] == '!' ? scope.substr(1) : scope)) << scope;
    }
}

TEST(MenuTables, CellsKeepTheGridScale)
{
    ASSERT_EQ(kPalCellCount, 726);
    std::map<std::string, int> perPalette;
    std::map<std::string, const PalCell*> byKey;
    std::map<std::string, int> perLine;
    for (int i = 0; i < kPalCellCount; ++i) {
        const PalCell& c = kPalCells[i];
        ++perPalette[c.palette];
        // An empty group still leaves its slash, which is why the Alpha keys further down contain
        // two in a row.
        const std::string key = std::string(c.palette) + "/" + c.group + "/" + c.label;
        // emplace keeps the first cell on a repeated key and returns false. The stored pointers
        // refer to kPalCells itself, so they stay valid after the loop.
        EXPECT_TRUE(byKey.emplace(key, &c).second) << key;  // keys are unique
        // Counted before comparing, so the ninth cell on one row of a section is the first to
        // fail.
        EXPECT_LE(++perLine[std::string(c.palette) + "/" + c.group + "/" + std::to_string(c.row)], 8) << key;
        EXPECT_GE(c.row, 0);
    }
    const std::map<std::string, int> want = {
        {"Alpha", 59}, {"Brush", 170}, {"Stroke", 72}, {"Tool", 379}, {"Transform", 46}};
    // Whole maps are compared, so a cell in a sixth palette fails as well as a wrong count. The
    // five counts add up to 726.
    EXPECT_EQ(perPalette, want);

    // The telling cells.
    struct Telling
    {
        const char* key;
        int row, x, width, height;
    };
    // These cells break the general rule below and are therefore pinned exactly. The first three
    // have odd widths and offsets; Mesh Insert Preview is full width, but its height of 48 is
    // neither 24 nor a multiple of 22.
    const Telling telling[] = {
        {"Tool/SubTool/SubTool list", 1, 18, 172, 382},
        {"Tool/Layers/Layers list", 0, 24, 166, 190},
        {"Tool/Surface/Noise curve", 9, -1, 191, 192},
        {"Brush/Modifiers/Mesh Insert Preview", 4, 0, 190, 48},
    };
    for (const Telling& t : telling) {
        // Stops before the lookup below, which would otherwise insert a null pointer for a missing
        // key and then follow it.
        ASSERT_TRUE(byKey.count(t.key)) << t.key;
        const PalCell& c = *byKey[t.key];
        EXPECT_EQ(c.row, t.row) << t.key;
        EXPECT_EQ(c.x, t.x) << t.key;
        EXPECT_EQ(c.width, t.width) << t.key;
        EXPECT_EQ(c.height, t.height) << t.key;
    }
    // Every other cell: full, half or quarter width at a multiple of 48 that
    // keeps it inside the body, one or more lines of 22 or 24 high.
    for (const auto& [key, c] : byKey) {
        bool isTelling = false;
        for (const Telling& t : telling) isTelling |= key == t.key;
        if (isTelling) continue;
        // Columns are 48 apart with a gap of 2, so the widths are 48 - 2, 96 - 2 and 192 - 2.
        EXPECT_TRUE(c->width == 190 || c->width == 94 || c->width == 46) << key;
        EXPECT_EQ(c->x % 48, 0) << key;
        // A half-width cell can start at 96, as 96 + 94 = 190, but not at 144, where it would end
        // at 238.
        EXPECT_LE(c->x + c->width, 190) << key;
        // Taller cells pass as multiples of 22, such as 44 or 66, while 24 is accepted only as a
        // single line.
        EXPECT_TRUE(c->height == 22 || c->height == 24 || c->height % 22 == 0) << key;
    }
    // The key forms.
    for (int n = 1; n <= 21; ++n) EXPECT_TRUE(byKey.count("Alpha//Alphas #" + std::to_string(n))) << n;
    // Together with the loop above this fixes the end of the numbering at 21.
    EXPECT_FALSE(byKey.count("Alpha//Alphas #22"));
    EXPECT_TRUE(byKey.count("Tool/Geometry/Loops (2)"));
    EXPECT_TRUE(byKey.count("Tool/Geometry/Polish (3)"));
    // The bracketed keys carry a command id where the others have a label.
    EXPECT_TRUE(byKey.count("Tool/SubTool/[Daskolin command subtool.append_sphere]"));
    EXPECT_TRUE(byKey.count("Tool/SubTool/[Daskolin command subtool.visibility_set_2]"));
}
