// The built-in menu table: every palette's rows in display order, each naming
// the command that fills it or, for a feature not built yet, the build group
// it comes with; and the small tables the palette filing reads. The tables
// themselves are generated data (menu_table_data.cpp).
#pragma once

#include <cstdint>

#include "app/menus.h"

// Row kinds.
enum MenuKind : int
{
    kMenuButton = 0,
    kMenuSlider = 1,
    kMenuToggle = 2,
    kMenuCurve = 3,
    kMenuPicker = 5,
    kMenuCell = 6,  // a list cell without a label
};

struct MenuRow
{
    const char* palette;
    const char* group;     // section; empty: the top of the palette
    const char* subgroup;  // subsection; may be empty
    const char* label;     // empty for list cells
    int kind;              // MenuKind
    const char* id;        // the command filling the row; "@dock" for the dock commands; empty: not built
    int buildGroup;        // 0 built, else the group the feature comes with
};

// One cell of the palette grid, looked up by palette, group and label.
struct PalCell
{
    const char* palette;
    const char* group;
    const char* label;  // a table label (with its repeat suffix) or "[Daskolin command <id>]"
    int16_t row, x, width, height;
};

// A short button label: scope "#" names a command id, "!" + palette matches
// labels exactly and replaces, a palette name matches names without one.
struct ShortName
{
    const char* scope;
    const char* longText;
    const char* shortLabel;
};

// An item that lives only on shelves.
struct ShelfItem
{
    const char* id;
    const char* label;
    int buildGroup;
    const char* icon;
    bool slider;
};

// Where a command that no row names is filed: the first row whose prefix
// matches (both prefixes empty: any command).
struct FallbackRow
{
    const char* idPrefix;
    const char* labelPrefix;
    const char* palette;
    const char* group;
    const char* subgroup;
};

extern const MenuRow kMenuRows[];
extern const int kMenuRowCount;
extern const PalCell kPalCells[];
extern const int kPalCellCount;
extern const ShortName kShortNames[];
extern const int kShortNameCount;
extern const ShelfItem shelfOnly[];
extern const int kShelfOnlyCount;
extern const FallbackRow kFallbackRows[];
extern const int kFallbackRowCount;

// The palettes in menu order are the menu bar's menus.
inline constexpr const char* const* kPalettes = kMenus;
constexpr int kPaletteCount = kMenuCount;

// Name of a build group ("Organic", "Workflow" ...); empty for other numbers.
const char* groupName(int group);
