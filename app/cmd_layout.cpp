// The Layout commands: customize mode, custom menus, layout files, the
// startup and default layouts, the hotkeys, the trays, docking each palette
// and the interface size.
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/menus.h"

// Fills the Layout menu by calling add once for each button and then setting the icon, short label
// and help on the Command it returns. The actions are lambdas that run later, on a press, so they
// see the layout as it is then and not as it was while the menu was built. Work that needs a name
// or a path goes through a prompt first and finishes in a second callback. The section text is
// changed just before the adds that belong to it, so moving an add past such a line moves it to
// another section.
void App::buildLayoutCommands()
{
    Command& customize = add("Layout", "Customize (drag buttons and sliders onto the shelves)", nullptr, 0,
                             [this] {
                                 // Flipped first, because the status text below is chosen from the
                                 // new value.
                                 customizing = !customizing;
                                 // Runs when turning the mode on as well as off, so a menu opened
                                 // under the old mode does not stay recorded as open.
                                 openMenu.clear();
                                 setStatus(customizing ? "Customize: drag any button or slider onto a shelf or into "
                                                         "a custom menu. Drag it off a shelf to remove it. Click "
                                                         "Done when finished"
                                                       : "Customize off");
                             },
                             [this] { return customizing; });
    customize.icon = "customize";
    customize.help = "While on, every button and slider can be dragged onto the top, left, right or bottom shelf, "
                     "or into a menu you made";

    // One row describes one button. The word field is the verb handed to uiCommand, so both rows
    // can share a single action.
    struct Menu
    {
        const char* label;
        const char* title;
        const char* word;
        const char* icon;
        const char* shortLabel;
    };
    static const Menu menus[] = {
        {"New Custom Menu...", "New custom menu", "add", "newmenu", "New Menu"},
        {"Delete Custom Menu...", "Delete a custom menu", "remove", "delete", "Del Menu"},
    };
    for (const Menu& m : menus) {
        // The lambda takes its own copy of the row. The copied pointers lead to string literals,
        // which live as long as the program.
        Command& c = add("Layout", m.label, nullptr, 0,
                         [this, m] {
                             // Nothing changes until the prompt is answered. With the name Faces,
                             // the first row sends layout, menu, add, Faces to uiCommand and the
                             // second sends remove in place of add.
                             askText(m.title, "Name of the menu", [this, m](const std::string& name) {
                                 showAnswer(*this, uiCommand({"layout", "menu", m.word, name}));
                             });
                         },
                         nullptr);
        c.icon = m.icon;
        c.shortLabel = m.shortLabel;
    }

    Command& save = add("Layout", "Save Layout...", nullptr, 0,
                        [this] {
                            // The path arrives in this callback. When saveLayout returns false,
                            // only the error text it filled in is shown and the success status is
                            // skipped.
                            askFor(*this, kLayoutSavePrompt, [this](const std::string& path) {
                                std::string error;
                                if (saveLayout(path, error))
                                    setStatus("Saved the layout and its hotkeys to " + path);
                                else
                                    showError(*this, error);
                            });
                        },
                        nullptr);
    save.icon = "savelayout";
    save.shortLabel = "Save";
    Command& load = add("Layout", "Load Layout...", nullptr, 0,
                        [this] {
                            // Same two steps as saving: the prompt gives the path, then either the
                            // status or the error is shown, not both.
                            askFor(*this, kLayoutLoadPrompt, [this](const std::string& path) {
                                std::string error;
                                if (loadLayout(path, error))
                                    setStatus("Loaded the layout " + path);
                                else
                                    showError(*this, error);
                            });
                        },
                        nullptr);
    load.icon = "loadlayout";
    load.shortLabel = "Load";

    Command& startup = add("Layout", "Save as Startup Layout", nullptr, 0,
                           [this] { showAnswer(*this, uiCommand({"layout", "startup"})); }, nullptr);
    startup.icon = "startup";
    startup.shortLabel = "Startup";
    startup.help = "Daskolin opens with this layout and these hotkeys from now on";
    // The text uiCommand returns goes straight to the status line here, while the startup button
    // passes its answer through showAnswer.
    Command& reset = add("Layout", "Reset to Default Layout", nullptr, 0,
                         [this] { setStatus(uiCommand({"layout", "reset"})); }, nullptr);
    reset.icon = "defaultlayout";
    reset.shortLabel = "Default";
    reset.help = "The layout Daskolin came with. The startup layout on disk stays until you save a new one";
    Command& keys = add("Layout", "Clear Custom Hotkeys", nullptr, 0,
                        [this] {
                            // The custom keys are emptied before applyHotkeys, so that it works
                            // from an empty set. In the other order it would apply the old keys
                            // once more.
                            layout.hotkeys.clear();
                            applyHotkeys();
                            setStatus("Every key is back to the built-in one");
                        },
                        nullptr);
    keys.icon = "hotkey";
    keys.shortLabel = "Keys";

    section = "Trays";
    // Side 0 is left and 1 is right, here and in the docking loop below. The same number indexes
    // layout.trays.
    for (int side = 0; side < 2; ++side) {
        Command& c = add("Layout", side == 0 ? "Left Tray" : "Right Tray", nullptr, 0,
                         [this, side] { layout.trays[side].open = !layout.trays[side].open; },
                         [this, side] { return layout.trays[side].open; });
        c.icon = side == 0 ? "trayleft" : "trayright";
        c.keepOpen = true;
    }

    section = "Dock Palettes";
    for (const char* name : kMenus) {
        // Two buttons for each palette; the name Mask would give Dock Mask Left and Dock Mask
        // Right. Since docked returns one side, at most one button of the pair shows as on.
        for (int side = 0; side < 2; ++side) {
            // A string of its own, which the lambdas copy, so they do not lean on the loop
            // variable.
            const std::string palette = name;
            const std::string label = "Dock " + palette + (side == 0 ? " Left" : " Right");
            // The label text ends with this pass of the loop, so the pointer passed to add is good
            // only until then.
            Command& c = add("Layout", label.c_str(), nullptr, 0,
                             [this, palette, side] {
                                 // Only a press on the side that already holds the palette takes
                                 // it out. With the palette on the left (0), pressing Right
                                 // compares 0 with 1 and goes straight to dock with side 1,
                                 // without an undock first.
                                 if (layout.docked(palette) == side) {
                                     layout.undock(palette);
                                     setStatus(palette + " is back in the menu bar only");
                                 } else {
                                     layout.dock(palette, side, 1 << 20);
                                     setStatus(palette + " is docked in the " + (side == 0 ? "left" : "right") +
                                               " tray");
                                 }
                             },
                             [this, palette, side] { return layout.docked(palette) == side; });
            c.icon = side == 0 ? "trayleft" : "trayright";
            c.keepOpen = true;
            c.help = "Keeps this palette open in the tray. Click again to take it out";
        }
    }
}

// All three buttons go through setUiSize and differ only in the number they ask for. No limit on
// the size is applied here.
void App::buildUiSizeCommands()
{
    // While uiSizeSet is false, uiSize is not used and the step counts from 1, which gives 1.1.
    // Once it is set, a stored 1.2 asks for 1.3.
    Command& larger = add("Layout", "Interface Size: Larger", "Ctrl+Shift+=",
                          ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Equal,
                          [this] { setUiSize(uiSizeSet ? uiSize + 0.1f : 1.1f); }, nullptr);
    larger.icon = "list";
    larger.help = "Makes the whole interface (text, buttons, sliders) a step larger. The shelves and trays scroll "
                  "when they no longer fit";
    // The mirror of Larger: 0.9 while no size is set, otherwise the stored size less 0.1.
    Command& smaller = add("Layout", "Interface Size: Smaller", "Ctrl+Shift+-",
                           ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Minus,
                           [this] { setUiSize(uiSizeSet ? uiSize - 0.1f : 0.9f); }, nullptr);
    smaller.icon = "list";
    smaller.help = "Makes the whole interface a step smaller";
    // Asks for 1, the same base the other two count from while no size is set.
    Command& normal = add("Layout", "Interface Size: Normal", nullptr, 0, [this] { setUiSize(1); }, nullptr);
    normal.icon = "list";
    normal.help = "Back to the size Daskolin picks for this screen";
}
