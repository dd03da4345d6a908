// The modal windows of the application shell, drawn once a frame in a fixed
// order: Quick Search, the ask prompt, the file browser, the error box,
// "Unsaved changes", the script windows, What's New, the information windows
// and the shortcuts.
#include "app/popups.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>

#include <imgui.h>

#include "app/app.h"

// The count 29 is part of the declaration in app/popups.h too, so a new row means changing both
// numbers. One row too many does not compile; one too few leaves a last row of null pointers,
// which the table loop in uiPopups would hand to TextUnformatted.
const ShortcutRow kShortcuts[29] = {
    {"Sculpt", "Drag on the model (pen or left button)"},
    {"Reverse the brush", "Hold Alt while dragging"},
    {"Smooth", "Hold Shift while dragging"},
    {"Mask", "Hold Ctrl while dragging (Ctrl+Alt erases mask)"},
    {"Lasso mask / Box mask", "L / Ctrl+B, then drag a shape (Alt unmasks)"},
    {"Draw / Move / Scale / Rotate", "Q / W / E / R (the last three show the Gizmo: drag a handle)"},
    {"Clear mask", "Ctrl+click on the background"},
    {"Rotate view", "Drag on the background, right-drag, or arrow keys"},
    {"Pan view", "Alt+drag on background, middle-drag, or Shift+arrows"},
    {"Zoom", "Mouse wheel, Ctrl+right-drag, or PageUp / PageDown"},
    {"Frame model", "F"},
    {"Brush size / intensity", "[ and ]   /   - and ="},
    {"Pick a brush", "B, then its two letters (B M B = Morv Buildup), or 1-9 and 0"},
    {"Stroke / alpha / texture / material / color", "F3 / F4 / F5 / F6 / C: a picker at the cursor"},
    {"Quick menu", "Space: Draw Size, Intensity, Focal Shift and search, at the cursor"},
    {"Library", ", (comma)"},
    {"Divide / level down / level up", "Ctrl+D  /  Shift+D  /  D"},
    {"MorvMesh", "Ctrl+R"},
    {"Undo / Redo", "Ctrl+Z  /  Ctrl+Shift+Z"},
    {"Symmetry", "X"},
    {"Find any tool", "Space or Ctrl+F, then type"},
    {"Hide all but a part", "Ctrl+Shift+drag a box over it (Alt: hide the part instead)"},
    {"Show all / invert", "Ctrl+Shift+click the background / drag a box over nothing"},
    {"Isolate a polygroup", "Ctrl+Shift+click it (again: hide it)"},
    {"Group the masked part", "Ctrl+W"},
    {"Open a palette", "Click its name in the menu bar"},
    {"Dock a palette", "Drag the round handle at its top into the left or right tray"},
    {"Give any button a hotkey", "Hold Ctrl+Alt and click it, then press the key"},
    {"Rearrange the shelves", "Layout > Customize, then drag buttons and sliders"},
};

// As with kShortcuts, the count stands here and in app/popups.h, and a missing line would be a
// null pointer handed to BulletText.
const char* const kWhatsNew[12] = {
    "d3d9401  Closing the window while it is minimised with unsaved changes brings it back and asks first.",
    "a86bd6a  Check Display runs inside the frame, and the window hooks are described in the control read-me.",
    "c912d3f  Scripts render pictures, take screenshots, take tools, drag over the view and click menus in the open window.",
    "5316bfc  The curve editors share one box, so every curve edits and snaps the same way.",
    "33e7830  Every brush option, the falloff and the groom brushes have commands of their own.",
    "5f7076c  Widgets such as the curve editors show inline on shelves and in palettes.",
    "659600d  The control folder reacts to new scripts as soon as the folder reports them.",
    "0f75a1a  Shelves, trays, palette bodies and floating palettes are drawn from the command list.",
    "1a73041  The ui text command clicks, drags, types and reads the interface from scripts.",
    "17a3b62  Projects are saved and opened whole, with every subtool, level and feature record.",
    "00a38be  The transform gizmo shows its handles over the model and moves, turns and scales by dragging.",
    "0cfdbb6  Gizmo previews of whole subtools keep their shading while they move.",
};

// Matching is plain substring search, so a word may sit anywhere inside a field and the order of
// the words does not matter: "  Mesh del" becomes "mesh" and "del", and both must occur. A word
// holds no white space and the fields are joined by blanks, so it cannot match across two fields.
// The result holds indices into commands, valid only while that list keeps its order.
std::vector<int> quickSearch(const std::vector<Command>& commands, const char* query, bool placeholders)
{
    // The query's words, lower-cased.
    std::vector<std::string> words;
    std::string word;
    // The loop has no end condition of its own: the closing zero is handled in the body like a
    // blank, so the last word is stored before the break. The query must not be null.
    for (const char* p = query; ; ++p) {
        // The cast matters where char is signed: bytes above 127 would be negative, and isspace is
        // undefined for those.
        if (*p == 0 || std::isspace(static_cast<unsigned char>(*p))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            // Only A to Z are folded, here and in the command's text below, so both sides agree;
            // other bytes must match exactly.
            word += char(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
        }
    }
    // Two lists filled in one pass keep the registration order within each group without a sort.
    std::vector<int> built, later;
    // Declared outside the loop so that its buffer is reused from command to command.
    std::string text;
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (c.placeholder && !placeholders) continue;
        bool match = true;
        if (!words.empty()) {
            text.clear();
            text += c.menu;
            text += ' ';
            text += c.label;
            text += ' ';
            text += c.section;
            text += ' ';
            text += c.shortLabel;
            for (char& ch : text)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
            // A single missing word rules the command out.
            for (const std::string& w : words)
                if (text.find(w) == std::string::npos) {
                    match = false;
                    break;
                }
        }
        if (match) (c.placeholder ? later : built).push_back(int(i));
    }
    built.insert(built.end(), later.begin(), later.end());
    return built;
}

// The return value and pick count rows of results, not commands; the caller goes through results
// to reach the command. The results must come from the present app.commands, as they index it
// unchecked. Only the rows in view are built and drawn, so a long list costs little per frame.
int searchRows(App& app, const std::vector<int>& results, int pick, bool scroll, float iconX, float iconY,
               uint32_t iconColour, bool keyText, const std::function<void(const Command&, std::string&)>& rowText)
{
    const int n = int(results.size());
    if (n == 0) {
        ImGui::TextDisabled("%s", "No tool matches that");
        return -1;
    }
    int clicked = -1;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float F = ImGui::GetFontSize();
    ImGuiListClipper clipper;
    clipper.Begin(n);
    // The clipper leaves out rows that are out of view. Without this a pick beyond the edge would
    // not be submitted, and the scroll call below would never run for it. The pick must be a valid
    // row here.
    if (scroll) clipper.IncludeItemByIndex(pick);
    std::string row;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const Command& c = app.commands[size_t(results[size_t(i)])];
            rowText(c, row);
            // The row number keeps the IDs apart when two rows have the same text.
            ImGui::PushID(i);
            if (ImGui::Selectable(row.c_str(), i == pick)) clicked = i;
            ImGui::PopID();
            const ImVec2 a = ImGui::GetItemRectMin();
            app.drawIcon(list, c, ImVec2(a.x + iconX, a.y + iconY), F, iconColour);
            if (keyText && !c.keyText.empty()) {
                // Right-aligned by measuring first: with the row ending at 540 and a text 48 wide,
                // it starts at 492.
                const float kw = ImGui::CalcTextSize(c.keyText.c_str()).x;
                list->AddText(ImVec2(ImGui::GetItemRectMax().x - kw, a.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                              c.keyText.c_str());
            }
            // Done only on request, since scrolling in every frame would fight the mouse wheel.
            if (i == pick && scroll) ImGui::SetScrollHereY(0.5f);
        }
    }
    return clicked;
}

// Call it right before the window's Begin, in each frame: the position applies to the next window
// only. The pivot of one half puts the window's middle, not its corner, on the point, so it stays
// centred when its size changes.
void centreNext()
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
}

// Call it between Begin and End, as it asks about the current window. Key repeat is off, so a key
// still held down after closing one window does not go on to close the next.
bool closingKey(ImGuiKey key)
{
    return !ImGui::IsWindowAppearing() && ImGui::IsKeyPressed(key, false);
}

namespace
{
// For windows whose content sets their size; those that use it set no size themselves.
constexpr ImGuiWindowFlags kFitted = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// Turns a flag set anywhere in the application into an OpenPopup call made at the same ID level as
// the matching BeginPopupModal; the two must agree in name and level. Clearing the flag makes it a
// single request, else the window would reopen in every frame and could not be closed.
void request(bool& flag, const char* id)
{
    if (!flag) return;
    ImGui::OpenPopup(id);
    flag = false;
}

// A read-only text box over the window's height less a row of buttons, and
// Close and Copy all.
void textWindowBody(const std::string& text, float s)
{
    // With 500 pixels left, a button row of 27 and s = 1, the box gets 500 - 31 = 469. The floor
    // of 20 below keeps it usable when hardly any room is left.
    const float h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeightWithSpacing() + 4 * s);
    // The box is read-only, so ImGui does not write through the cast pointer. The size counts the
    // closing zero.
    ImGui::InputTextMultiline("##txt", const_cast<char*>(text.c_str()), text.size() + 1,
                              ImVec2(-FLT_MIN, std::max(20.0f, h)), ImGuiInputTextFlags_ReadOnly);
    const bool close = ImGui::Button("Close", ImVec2(120 * s, 0)) || closingKey(ImGuiKey_Escape);
    ImGui::SameLine();
    if (ImGui::Button("Copy all", ImVec2(120 * s, 0))) ImGui::SetClipboardText(text.c_str());
    // Closed only after both buttons are submitted, so the row is complete in the last frame as
    // well.
    if (close) ImGui::CloseCurrentPopup();
}
}  // namespace

// Each window here follows one pattern: a flag in App opens it once, position and size are set for
// the next Begin, and EndPopup runs only when Begin answered true. Follow-up work that may ask for
// another window goes through such a flag, so where its request stands in this order decides
// whether it opens in this frame or the next.
void App::uiPopups()
{
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;

    // Quick Search.
    if (openQuickSearch) {
        ImGui::OpenPopup("Quick Search");
        openQuickSearch = false;
        // Reset on opening only; while the window stays open, the pick and the query carry over
        // from frame to frame.
        quickPick = 0;
        quickQuery.fill(0);
    }
    // The pivot is the middle of the top edge, so the top stays at 22 % of the height and the
    // window grows downwards.
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, H * 0.22f), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowSize(ImVec2(560 * s, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal("Quick Search", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::InputTextWithHint("##q", "Type a tool name, then press Enter", quickQuery.data(), quickQuery.size()))
            quickPick = 0;
        // Must directly follow the field, because it asks about the last item submitted.
        const bool typing = ImGui::IsItemActive();
        const std::vector<int> results = quickSearch(commands, quickQuery.data());
        const int n = int(results.size());
        const bool down = ImGui::IsKeyPressed(ImGuiKey_DownArrow), up = ImGui::IsKeyPressed(ImGuiKey_UpArrow);
        if (down) quickPick += 1;
        if (up) quickPick -= 1;
        // The inner max keeps the upper bound from falling to -1 without results, which clamp does
        // not allow. With 5 results, Down on row 4 gives 5 and is held at 4.
        quickPick = std::clamp(quickPick, 0, std::max(0, n - 1));

        ImGui::BeginChild("##res", ImVec2(0, 330 * s));
        // Scrolling follows the arrow keys only, so the wheel stays free in other frames. The six
        // leading blanks of the row text leave room for the icon.
        int chosen = searchRows(*this, results, quickPick, up || down, 2, 1, IM_COL32(225, 225, 228, 255), true,
                                [](const Command& c, std::string& row) {
                                    // A longer row is cut to fit, and snprintf still ends it with
                                    // a zero.
                                    char text[320];
                                    // The separator belongs to the section, so a command without
                                    // one does not show two in a row.
                                    const std::string section = c.section.empty() ? std::string() : c.section + "  >  ";
                                    std::snprintf(text, sizeof text, "      %s  >  %s%s%s%s", c.menu.c_str(),
                                                  section.c_str(), c.label.c_str(),
                                                  c.placeholder ? "   (not built yet)" : "",
                                                  c.kind == kSlider ? "  (slider)" : "");
                                    row = text;
                                });
        ImGui::EndChild();
        ImGui::TextDisabled("%s", "Up / Down to choose   Enter to run   Esc to close");

        const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
        // A clicked row wins over the highlighted one, and without results Enter chooses nothing.
        if (enter && n > 0 && chosen < 0) chosen = quickPick;
        if (chosen >= 0) {
            ImGui::CloseCurrentPopup();
            // With results {7, 3, 12}, row 2 runs commands[12].
            activate(commands[size_t(results[size_t(chosen)])]);
        } else if (closingKey(ImGuiKey_Escape)) {
            ImGui::CloseCurrentPopup();
        } else if (enter && !typing) {
            // Enter leaves the field; with nothing to run, typing goes on there.
            ImGui::SetKeyboardFocusHere(-1);
        }
        ImGui::EndPopup();
    }

    // The ask prompt.
    request(openAsk, "Daskolin##ask");
    centreNext();
    ImGui::SetNextWindowSize(ImVec2(620 * s, 0), ImGuiCond_Always);
    // Carries the answer out of the window, so that the callback runs after EndPopup.
    bool accepted = false;
    // The part from ## on is not shown but counts for the ID, which keeps this prompt apart from
    // the error box of the same visible title.
    if (ImGui::BeginPopupModal("Daskolin##ask", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(askTitle.c_str());
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        const bool enter = ImGui::InputTextWithHint("##p", askHint.c_str(), askBuffer.data(), askBuffer.size(),
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
        noteItem("ask/#text");
        const bool empty = askBuffer[0] == 0;
        // Enter takes the focus from the field; -1 gives it back to the item just submitted, so
        // this must stay ahead of the buttons.
        if (enter && empty) ImGui::SetKeyboardFocusHere(-1);
        const bool ok = ImGui::Button("OK", ImVec2(120 * s, 0));
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel", ImVec2(120 * s, 0)) || closingKey(ImGuiKey_Escape);
        // Empty text is not accepted by Enter or OK: the prompt stays open. Cancelling closes it
        // without calling askDone.
        if ((enter || ok) && !empty) {
            accepted = true;
            ImGui::CloseCurrentPopup();
        } else if (cancel) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (accepted) {
        // Copied out, because a callback that calls askText clears askBuffer.
        const std::string text = askBuffer.data();
        // A copy: the callback may ask again and replace it.
        const std::function<void(const std::string&)> done = askDone;
        if (done) done(text);
        updateScale();
    }

    uiBrowser();

    // The error box.
    request(openError, "Daskolin");
    centreNext();
    if (ImGui::BeginPopupModal("Daskolin", nullptr, kFitted)) {
        // The window fits its content, so without a wrap position a long message would stretch it
        // over one line.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520 * s);
        ImGui::TextUnformatted(errorText.c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::Button("OK", ImVec2(120 * s, 0)) || closingKey(ImGuiKey_Enter) || closingKey(ImGuiKey_Escape))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // Its action runs inside this call, after the ask prompt and the error box had their turn, so
    // a prompt or an error the action asks for opens in the next frame.
    unsavedPopup();

    // The script windows.
    const ImVec2 textSize(std::min(0.9f * W, 900 * s), std::min(0.85f * H, 620 * s));
    // These windows take a fixed size because textWindowBody fills whatever height is left. At
    // scale 1 the width is 900 on a display 1280 wide (90 % would be 1152) and 720 on one 800
    // wide.
    const ImGuiWindowFlags textFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
    request(openScriptOutput, "Script Output");
    centreNext();
    ImGui::SetNextWindowSize(textSize, ImGuiCond_Always);
    if (ImGui::BeginPopupModal("Script Output", nullptr, textFlags)) {
        // Zero wraps at the window's right edge.
        ImGui::PushTextWrapPos(0);
        ImGui::Text("Claude control folder: %s  (%s)", controlDir.c_str(), controlOn ? "watching" : "off");
        ImGui::PopTextWrapPos();
        textWindowBody(lastTranscript.empty() ? std::string("No script has run yet.") : lastTranscript, s);
        ImGui::EndPopup();
    }
    request(openScriptCommands, "Script Commands");
    centreNext();
    ImGui::SetNextWindowSize(textSize, ImGuiCond_Always);
    if (ImGui::BeginPopupModal("Script Commands", nullptr, textFlags)) {
        textWindowBody(scriptHelp(), s);
        ImGui::EndPopup();
    }

    // What's New.
    whatsNewShown = false;
    request(openWhatsNew, "What's New in Daskolin");
    centreNext();
    if (ImGui::BeginPopupModal("What's New in Daskolin", nullptr, kFitted)) {
        // Cleared above in every frame and set only here, so it tells whether the window was drawn
        // in this frame.
        whatsNewShown = true;
        // Zero means no picture; the version line then starts at the left edge.
        if (const unsigned tex = mark()) {
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), ImVec2(40 * s, 40 * s));
            ImGui::SameLine();
        }
        ImGui::TextColored(ImVec4(0.93f, 0.45f, 0.12f, 1), "%s", versionLine().c_str());
        ImGui::TextDisabled("%s", "The latest changes in this build:");
        for (const char* line : kWhatsNew) ImGui::BulletText("%s", line);
        ImGui::TextDisabled("%s", "ROADMAP.md, next to Daskolin.exe, lists everything that is built and what comes next.");
        if (ImGui::Button("Close", ImVec2(120 * s, 0)) || closingKey(ImGuiKey_Enter) || closingKey(ImGuiKey_Escape))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    legalWindows(s, ImVec2(W * 0.5f, H * 0.5f));

    // Controls and Shortcuts.
    request(openShortcuts, "Controls and Shortcuts");
    centreNext();
    if (ImGui::BeginPopupModal("Controls and Shortcuts", nullptr, kFitted)) {
        // Fixed-fit columns take the width of their widest text, which gives the self-sizing
        // window a definite width. EndTable may run only when BeginTable answered true.
        if (ImGui::BeginTable("##h", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            for (const ShortcutRow& row : kShortcuts) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.action);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.how);
            }
            ImGui::EndTable();
        }
        ImGui::Separator();
        ImGui::TextDisabled("%s  -  Quennivar", versionLine().c_str());
        if (ImGui::Button("Close", ImVec2(120 * s, 0)) || closingKey(ImGuiKey_Enter) || closingKey(ImGuiKey_Escape))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}
