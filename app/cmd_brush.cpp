// The brush family: one command per brush kind, in the category Brush.
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

// Registers one command per brush kind from tables that share one index: code, key chord, key
// text, name and help of kind i all come from position i. Running a command arms the kind through
// setTool and puts its help on the status line, and the active test reads the tool state back.
const char* const kBrushCode[kBrushKindCount] = {
    "ST", "MR", "MB", "IN", "BL", "CR", "PI", "FL", "PO", "TR", "LA", "MG",
    "SM", "MV", "SH", "NU", "MK", "PA", "PL", "CH", "MO", "EL", "DI", "PJ",
};

void App::buildBrushCommands()
{
    // Plain digit keys: 1 to 9 and 0 for the ten brushes used most.
    static const int brushKeys[kBrushKindCount] = {
        ImGuiKey_1, ImGuiKey_2, ImGuiKey_3, ImGuiKey_4, 0, ImGuiKey_5, 0, ImGuiKey_6, 0, ImGuiKey_7, 0, 0,
        0, ImGuiKey_8, ImGuiKey_9, 0, 0, ImGuiKey_0, 0, 0, 0, 0, 0, 0,
    };
    // Matches brushKeys entry for entry, a null here for a 0 there, so a key moved in one table
    // must move in the other.
    static const char* const brushKeyNames[kBrushKindCount] = {
        "1", "2", "3", "4", nullptr, "5", nullptr, "6", nullptr, "7", nullptr, nullptr,
        nullptr, "8", "9", nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    for (int i = 0; i < kBrushKindCount; ++i) {
        const std::string name = brushName(i);
        Command& c = add(
            "Brush", (name + " Brush").c_str(), brushKeyNames[i], brushKeys[i],
            [this, i] {
                setTool(i, -1, 0, 0);
                setStatus(std::string(brushName(i)) + ": " + brushHelp(i));
            },
            [this, i] {
                // brush.kind keeps its value while another sort of tool is held, so the kind alone
                // would leave the brush marked as active.
                return stampTool < 0 && maskTool == 0 && gizmoMode == 0 && curveTool == 0 && insertTool < 0 &&
                       brush.kind == i;
            });
        c.icon = "thumb:brush:" + name;
        c.shortLabel = name;
        c.name = name;
        c.help = brushHelp(i);
        c.code = kBrushCode[i];
    }
}
