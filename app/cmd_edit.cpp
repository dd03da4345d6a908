// The Edit commands: undo and redo, and the tools a drag over the model
// uses: sculpting with the brush in hand or one of the Gizmo modes.
#include <imgui.h>

#include "app/app.h"

void App::buildEditCommands()
{
    // A stroke being drawn is ended first, so that its step is on the stack
    // and no mesh is swapped under it.
    Command& undo = add("Edit", "Undo", "Ctrl+Z", ImGuiMod_Ctrl | ImGuiKey_Z,
                        [this] {
                            stroke.end();
                            // The status line is written only when there was no step to take back;
                            // a successful undo leaves it as it is.
                            if (!scene.undo()) setStatus("Nothing to undo");
                        },
                        nullptr);
    undo.icon = "undo";
    Command& redo = add("Edit", "Redo", "Ctrl+Shift+Z", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z,
                        [this] {
                            stroke.end();
                            if (!scene.redo()) setStatus("Nothing to redo");
                        },
                        nullptr);
    redo.icon = "redo";
    redo.help = "Also Ctrl+Y";
    // A second chord for the same command, so both keys run the one action above, including the
    // end of the stroke.
    redo.chord2 = ImGuiMod_Ctrl | ImGuiKey_Y;

    section = "Mode";
    Command& draw = add("Edit", "Draw (sculpt with the brush)", "Q", ImGuiKey_Q,
                        [this] {
                            // The last argument is the mode, and 0 is drawing: the check mark
                            // below tests for the same 0, and the Gizmo rows pass 1 to 3 in its
                            // place.
                            setTool(-1, -1, 0, 0);
                            setStatus(std::string("Draw: drag on the model to sculpt with ") + brushName(brush.kind));
                        },
                        [this] { return gizmoMode == 0; });
    draw.icon = "draw";
    draw.help = "Drag on the model to sculpt. Shift smooths, Ctrl masks, Alt reverses";

    struct Gizmo
    {
        const char* label;
        const char* keyText;
        int chord;
        // The value handed to setTool and compared with gizmoMode for the check mark. It is not
        // the row's position: the rows follow the keys W, E, R, so Scale has 3 and Rotate 2.
        int mode;
        const char* icon;
        const char* word;
    };
    static const Gizmo gz[] = {
        {"Move (Gizmo)", "W", ImGuiKey_W, 1, "move", "Move"},
        {"Scale (Gizmo)", "E", ImGuiKey_E, 3, "scale", "Scale"},
        {"Rotate (Gizmo)", "R", ImGuiKey_R, 2, "rotate", "Rotate"},
    };
    for (const Gizmo& row : gz) {
        // The lambdas take a copy of the row, whose texts are literals, so they do not depend on
        // the loop variable. The masked or unmasked wording is chosen at the press, from the
        // switch as it stands then.
        Command& c = add("Edit", row.label, row.keyText, row.chord,
                         [this, row] {
                             setTool(-1, -1, 0, row.mode);
                             setStatus(std::string(row.word) +
                                       ": drag a colored handle (X, Y or Z) or the white middle. It acts on " +
                                       (gizmoMasked ? "the masked part" : "the whole subtool, or the part that is not masked") +
                                       ". Press Q to draw again");
                         },
                         [this, row] { return gizmoMode == row.mode; });
        c.icon = row.icon;
        c.help = "Handles on the active subtool move, scale or turn it, or the part that is not masked";
    }

    // Changes only which part the Gizmo acts on and leaves gizmoMode alone, so it can be set while
    // drawing and holds for whichever Gizmo mode is picked next.
    Command& masked = add("Edit", "Gizmo Acts on the Masked Part", nullptr, 0,
                          [this] {
                              gizmoMasked = !gizmoMasked;
                              gizmoKey = -1;
                              // Read after the flip, so the sentence describes the new state.
                              setStatus(gizmoMasked ? "The Gizmo moves the masked part"
                                                    : "The Gizmo moves the part that is not masked (the mask "
                                                      "protects, as with brushes)");
                          },
                          [this] { return gizmoMasked; });
    masked.icon = "gizmomasked";
    masked.shortLabel = "Masked";
    masked.help = "Off: the Gizmo moves the part that is not masked, or the whole subtool when nothing is masked";
}
