// The View commands: framing, the display check, the window, the six
// standard views and the display switches of the viewport.
#include <algorithm>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

// Fetches the text and shows nothing, so a caller can have the report without changing the status
// or opening the error box.
std::string displayCheckReport(App& app)
{
    return app.displayCheck();
}

// Reads the report by its form. One that starts with "error:" is stored as the error text, asks
// for the error box and goes to the status in full; another gives its first sentence to the
// status.
void showDisplayCheck(App& app, const std::string& report)
{
    if (report.compare(0, 6, "error:") == 0) {
        // Skips the six characters of "error:" and the one after them, so "error: no image"
        // becomes "no image". The min matters for a bare "error:": its size is 6, and substr(7)
        // would throw, while substr(6) gives an empty text.
        app.errorText = report.substr(std::min<size_t>(7, report.size()));
        app.openError = true;
        app.setStatus(app.errorText);
        return;
    }
    // Keeps everything up to and including the first full stop: "All match. Four views" shows as
    // "All match." A report without a stop is shown whole. The opening sentence should hold no
    // decimal number, as its point would end the text there.
    const size_t stop = report.find('.');
    app.setStatus(stop == std::string::npos ? report : report.substr(0, stop + 1));
}

void windowRequest(App& app, const char* action)
{
    app.windowAction(action);
}

// For each command the key text is what the user reads and the chord is the key itself. They are
// given separately, so a changed shortcut needs both.
void App::buildViewCommands()
{
    Command& frame = add("View", "Frame Model", "F", ImGuiKey_F, [this] { frameView(); }, nullptr);
    frame.icon = "frame";
    frame.shortLabel = "Frame";
    Command& check = add("View", "Check Display (viewport matches the model)", nullptr, 0,
                         [this] { showDisplayCheck(*this, displayCheckReport(*this)); }, nullptr);
    check.icon = "check";
    check.shortLabel = "Check";
    Command& minimize =
        add("View", "Minimize Window", nullptr, 0, [this] { windowRequest(*this, "minimize"); }, nullptr);
    minimize.icon = "minimize";
    minimize.shortLabel = "Minimize";
    Command& maximize = add("View", "Maximize / Restore Window", nullptr, 0,
                            [this] {
                                // Asked at the moment of the press and not remembered, because the
                                // platform can maximize or restore the window without this
                                // command. With no window the test stops before GLFW is called and
                                // the request is "maximize".
                                const bool maximized = window && glfwGetWindowAttrib(window, GLFW_MAXIMIZED);
                                windowRequest(*this, maximized ? "restore" : "maximize");
                            },
                            nullptr);
    maximize.icon = "maximize";
    maximize.shortLabel = "Maximize";

    struct View
    {
        const char* label;
        const char* keyText;
        int chord;
        // In radians.
        float yaw, pitch, roll;
        const char* icon;
    };
    // Half a turn (3.1415927) is Back, and a quarter turn either way is Right or Left. Top and
    // Bottom use 1.5607, about 0.01 short of the quarter turn 1.5708, so the camera stops just
    // before looking straight down or up.
    static const View views[] = {
        {"Front", "Numpad 1", ImGuiKey_Keypad1, 0, 0, 0, "viewcube:F"},
        {"Back", "Ctrl+Numpad 1", ImGuiMod_Ctrl | ImGuiKey_Keypad1, 3.1415927f, 0, 0, "viewcube:B"},
        {"Right", "Numpad 3", ImGuiKey_Keypad3, 1.5707964f, 0, 0, "viewcube:R"},
        {"Left", "Ctrl+Numpad 3", ImGuiMod_Ctrl | ImGuiKey_Keypad3, -1.5707964f, 0, 0, "viewcube:L"},
        {"Top", "Numpad 7", ImGuiKey_Keypad7, 0, 1.5607f, 0, "viewcube:T"},
        {"Bottom", "Ctrl+Numpad 7", ImGuiMod_Ctrl | ImGuiKey_Keypad7, 0, -1.5607f, 0, "viewcube:U"},
    };
    section = "Views";
    for (const View& v : views) {
        // v is captured by value, so the command carries its own angles. All three are set, which
        // also clears a lean left by free turning; the target, the distance and the perspective
        // switch stay as they are.
        Command& c = add("View", v.label, v.keyText, v.chord,
                         [this, v] {
                             camera.yaw = v.yaw;
                             camera.pitch = v.pitch;
                             camera.roll = v.roll;
                         },
                         nullptr);
        c.icon = v.icon;
    }

    // Switches: each flips one setting and is lit while it is as named.
    struct Switch
    {
        const char* label;
        const char* keyText;
        int chord;
        // A pointer to member instead of an address, so the table can be static and still be used
        // on the view of whichever App runs the command.
        uint8_t RenderSettings::*field;
        const char* on;   // status when it went on; null for none
        const char* off;  // status when it went off
        const char* icon;
        const char* shortLabel;
        const char* help;
    };
    static const Switch switches[] = {
        {"Polyframe (show polygons)", "Shift+F", ImGuiMod_Shift | ImGuiKey_F, &RenderSettings::polyframe, nullptr,
         nullptr, "polyframe", "Polyframe", nullptr},
        {"Floor Grid", "Shift+G", ImGuiMod_Shift | ImGuiKey_G, &RenderSettings::grid, nullptr, nullptr, "grid",
         "Floor", nullptr},
        {"Flat Shading", nullptr, 0, &RenderSettings::flat, nullptr, nullptr, "flat", "Flat", nullptr},
        {"Show Mask", nullptr, 0, &RenderSettings::mask, nullptr, nullptr, "showmask", "Mask", nullptr},
        {"Solo (only the active subtool)", nullptr, 0, &RenderSettings::solo, "Solo: only the active subtool is drawn",
         "Solo off: every visible subtool is drawn", "solo", nullptr, "Only the subtool you are working on is drawn"},
        {"Transparency (see through the other subtools)", nullptr, 0, &RenderSettings::seeThrough,
         "Transparency: the other subtools are see-through", "Transparency off", "transparency", "Transp",
         "The subtools you are not working on are see-through, so the active one shows behind and inside them"},
        {"Ghost (the other subtools pale)", nullptr, 0, &RenderSettings::ghost, nullptr, nullptr, "ghost", nullptr,
         "The subtools you are not working on are drawn pale, with or without Transparency"},
    };
    section = "Display";
    // Turned round from the setting: the button is lit while camera.ortho is false. It is added by
    // hand because the field is in the camera and the table below covers RenderSettings.
    Command& persp = add("View", "Perspective", "P", ImGuiKey_P, [this] { camera.ortho = !camera.ortho; },
                         [this] { return !camera.ortho; });
    persp.icon = "perspective";
    persp.shortLabel = "Persp";
    for (const Switch& s : switches) {
        Command& c = add("View", s.label, s.keyText, s.chord,
                         [this, s] {
                             // A reference, so the flip on the next line changes the setting
                             // itself, and v then holds the new state when the status is picked.
                             uint8_t& v = view.*s.field;
                             v = !v;
                             // on decides for both texts, so a row that gives on must give off
                             // too; otherwise switching off would hand setStatus a null pointer.
                             if (s.on) setStatus(v ? s.on : s.off);
                         },
                         [this, s] { return view.*s.field != 0; });
        c.icon = s.icon;
        // Null in the table means that the command keeps the short label it got from add.
        if (s.shortLabel) c.shortLabel = s.shortLabel;
        if (s.help) c.help = s.help;
    }
}
