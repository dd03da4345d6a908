// The command catalogue: the base commands category by category, every other
// builder in its fixed order, the three default plain keys, the registry's
// finishing pass and the palette filing.
#include <imgui.h>

#include "app/app.h"

void App::buildCommands()
{
    section.clear();
    buildFileCommands();
    section.clear();
    buildEditCommands();
    section.clear();
    buildSubtoolCommands();
    buildGeometryCommands();
    buildModifyCommands();
    section.clear();
    buildMaskCommands();
    section = "Brushes";
    buildBrushCommands();
    buildBrushSettings();
    buildMeshFromBrush();  // while the section is still "Inserts"
    buildGroomCommands();
    section.clear();
    buildColorCommands();
    section.clear();
    buildViewCommands();
    section.clear();
    buildLayoutCommands();
    section.clear();
    buildClaudeCommands();
    section.clear();
    buildHelpCommands();
    section.clear();
    buildUiSizeCommands();
    section.clear();
    buildUpdateCommands();

    buildVisCommands();
    loadLibrary();
    buildPickCommands();
    buildGroup2Commands();
    buildGroup2Options();
    buildGroup2Last();
    buildGroup3A();
    buildGroup3B();
    buildGroup3C();
    buildGroup3D();
    buildGroup3E();
    buildGroup3F();
    buildGroup3G();
    buildGroup4A();
    buildGroup4B();
    buildGroup4C();
    buildGroup2Brushes();
    buildGroup2Stroke();
    buildGroup2Curve();

    // Default plain keys of three brush sliders, before the registry keeps
    // every chord as the built-in one.
    for (Command& c : commands) {
        if (c.id == "brush.draw_size") {
            c.chord = ImGuiKey_S;
            c.keyText = "S";
        } else if (c.id == "brush.intensity") {
            c.chord = ImGuiKey_U;
            c.keyText = "U";
        } else if (c.id == "brush.focal_shift") {
            c.chord = ImGuiKey_O;
            c.keyText = "O";
        }
    }
    finishCommands();
    applyMenuSpec();
}

