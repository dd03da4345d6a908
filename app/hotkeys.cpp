// Key chords and their text form, the hotkey overrides of the layout and the
// interactive key capture.
#include <cctype>
#include <cstring>
#include <set>

#include <imgui.h>

#include "app/app.h"
#include "app/keys.h"

namespace
{
// The interface library's names of the chord keys, Tab to AppForward, kept
// here so chord texts need no interface context.
const char* const kKeyNames[] = {
    "Tab", "LeftArrow", "RightArrow", "UpArrow", "DownArrow", "PageUp", "PageDown", "Home", "End", "Insert",
    "Delete", "Backspace", "Space", "Enter", "Escape", "LeftCtrl", "LeftShift", "LeftAlt", "LeftSuper",
    "RightCtrl", "RightShift", "RightAlt", "RightSuper", "Menu", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
    "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "Apostrophe", "Comma", "Minus",
    "Period", "Slash", "Semicolon", "Equal", "LeftBracket", "Backslash", "RightBracket", "GraveAccent",
    "CapsLock", "ScrollLock", "NumLock", "PrintScreen", "Pause", "Keypad0", "Keypad1", "Keypad2", "Keypad3",
    "Keypad4", "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9", "KeypadDecimal", "KeypadDivide",
    "KeypadMultiply", "KeypadSubtract", "KeypadAdd", "KeypadEnter", "KeypadEqual", "AppBack", "AppForward",
};
// keyName and chordFromText index the table with key - kChordKeyFirst, so the entries must number
// exactly one per key. Only the count is compared here; the order of the names has to follow
// ImGuiKey by hand.
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == kChordKeyLast - kChordKeyFirst + 1);
// The bounds must be real ImGuiKey values, because the capture casts the numbers between them to
// ImGuiKey.
static_assert(kChordKeyFirst == ImGuiKey_Tab && kChordKeyLast == ImGuiKey_AppForward);
static_assert(kChordCtrl == ImGuiMod_Ctrl && kChordShift == ImGuiMod_Shift && kChordAlt == ImGuiMod_Alt);

bool equalNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the end of the shorter string, so the texts are equal only if both ended:
    // "Tab" against "Tabs" compares the terminator with 's' and fails.
    return *a == *b;
}

// Leaves rest untouched when the prefix does not match, so the caller can try the next one on the
// same text.
bool dropPrefix(std::string& rest, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (rest.size() < n || !equalNoCase(rest.substr(0, n).c_str(), prefix)) return false;
    rest.erase(0, n);
    return true;
}
}  // namespace

const char* keyName(int key)
{
    if (key < kChordKeyFirst || key > kChordKeyLast) return nullptr;
    return kKeyNames[key - kChordKeyFirst];
}

// The modifiers come out in a fixed order, so "alt+ctrl+s" read by chordFromText and written again
// becomes "Ctrl+Alt+S". Chord 0 means no key and gives an empty text.
std::string App::chordText(int chord)
{
    if (chord == 0) return std::string();
    std::string text;
    if (chord & kChordCtrl) text += "Ctrl+";
    if (chord & kChordShift) text += "Shift+";
    if (chord & kChordAlt) text += "Alt+";
    const char* name = keyName(chord & ~kChordMods);
    text += name ? name : "Unknown";
    return text;
}

// Takes modifier prefixes in any order and letter case, then needs the whole remainder to be one
// key name. Returns 0 for an unknown name and for modifiers alone, such as "Ctrl+".
int App::chordFromText(const std::string& text)
{
    std::string rest = text;
    int mods = 0;
    for (;;) {
        if (dropPrefix(rest, "ctrl+")) mods |= kChordCtrl;
        else if (dropPrefix(rest, "shift+")) mods |= kChordShift;
        else if (dropPrefix(rest, "alt+")) mods |= kChordAlt;
        else break;
    }
    if (rest.empty()) return 0;
    for (int key = kChordKeyFirst; key <= kChordKeyLast; ++key)
        if (equalNoCase(rest.c_str(), kKeyNames[key - kChordKeyFirst])) return key | mods;
    return 0;
}

void App::applyHotkeys()
{
    // Every run starts again from the defaults, so a command whose override was erased gets its
    // own key back.
    for (Command& c : commands) {
        c.chord = c.defaultChord;
        c.chord2 = c.defaultChord2;
        c.keyText = c.defaultKeyText;
    }
    std::set<int> taken;
    for (const auto& [id, text] : layout.hotkeys) {
        Command* c = item(id);
        if (!c) continue;
        // An empty or unreadable override gives chord 0, which leaves the command without this key
        // instead of with its default.
        c->chord = text.empty() ? 0 : chordFromText(text);
        c->keyText = c->chord ? chordText(c->chord) : std::string();
        if (c->chord) taken.insert(c->chord);
    }
    if (taken.empty()) return;
    // An overridden chord leaves every command that has no override of its own.
    for (Command& c : commands) {
        // Commands with an override are skipped because their own chord is in taken and would be
        // cleared here.
        if (layout.hotkeys.count(c.id)) continue;
        if (c.chord && taken.count(c.chord)) {
            c.chord = 0;
            c.keyText.clear();
        }
        if (c.chord2 && taken.count(c.chord2)) c.chord2 = 0;
    }
}

// Erasing the entry brings the default back, while an entry with empty text means no key at all.
void App::setHotkey(const std::string& id, const std::string& text, bool toDefault)
{
    const Command* target = item(id);
    if (!target) return;
    std::string takenFrom;
    if (toDefault) {
        layout.hotkeys.erase(id);
    } else {
        std::string store;
        const int chord = text.empty() ? 0 : chordFromText(text);
        if (chord) {
            // The former holder is looked up before applyHotkeys runs, since that call clears its
            // chord.
            for (const Command& c : commands)
                if (&c != target && c.chord == chord) takenFrom = c.name;
            // Other overrides on this chord are erased, so those commands fall back to their
            // defaults. erase returns the next iterator, so only the other branch advances.
            for (auto it = layout.hotkeys.begin(); it != layout.hotkeys.end();) {
                if (it->first != id && !it->second.empty() && chordFromText(it->second) == chord)
                    it = layout.hotkeys.erase(it);
                else
                    ++it;
            }
            store = chordText(chord);
        }
        layout.hotkeys[id] = store;
    }
    applyHotkeys();
    // Not null here, as the same id was found at the top.
    const Command* c = item(id);
    if (!c->keyText.empty()) {
        std::string reply = c->name + " is on " + c->keyText;
        if (!takenFrom.empty()) reply += " (taken from " + takenFrom + ")";
        setStatus(reply);
    } else {
        setStatus(c->name + " has no key now");
    }
}

void App::startHotkey(const Command& command)
{
    hotkeyTarget = command.id;
    setStatus("Press the key for " + command.name + ". Esc leaves it as it is, Backspace takes its key away");
}

void App::uiHotkeyCapture()
{
    if (hotkeyTarget.empty()) return;
    const Command* c = item(hotkeyTarget);
    if (!c) {
        hotkeyTarget.clear();
        return;
    }
    const std::string id = c->id, name = c->name;

    // The banner over everything.
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const std::string text = "Press the key for  " + name + "      Esc: leave it   Backspace: no key";
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    // The box is 32 units wider than the text, so it starts 16 units before the centred text. With
    // a display 1000 wide, text 400 wide and scale 1, x is 284 and the box ends at 716.
    const float x = 0.5f * (io.DisplaySize.x - size.x) - 16 * s;
    const float y = 0.18f * io.DisplaySize.y;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 a(x, y), b(x + size.x + 32 * s, y + size.y + 22 * s);
    draw->AddRectFilled(a, b, 0xff201e1e, 6 * s);
    draw->AddRect(a, b, 0xff1f73ed, 6 * s, 0, 2 * s);
    draw->AddText(ImVec2(x + 16 * s, y + 11 * s), 0xffe8e6e6, text.c_str());

    // The first key pressed this frame ends the capture; modifiers alone do not.
    int key = 0;
    // When several keys go down in one frame, the lowest key number wins.
    for (int k = kChordKeyFirst; k <= kChordKeyLast && !key; ++k) {
        if (k >= ImGuiKey_LeftCtrl && k <= ImGuiKey_RightSuper) continue;
        if (ImGui::IsKeyPressed(static_cast<ImGuiKey>(k), false)) key = k;
    }
    if (!key) return;
    hotkeyTarget.clear();
    hotkeyDoneFrame = frameNo;
    // The key is compared without its modifiers, so Ctrl+Escape also cancels and Ctrl+Delete also
    // takes the key away.
    if (key == ImGuiKey_Escape) {
        setStatus("The key of " + name + " stays as it was");
    } else if (key == ImGuiKey_Delete || key == ImGuiKey_Backspace) {
        setHotkey(id, "", false);
    } else {
        const int chord =
            key | (io.KeyCtrl ? kChordCtrl : 0) | (io.KeyShift ? kChordShift : 0) | (io.KeyAlt ? kChordAlt : 0);
        setHotkey(id, chordText(chord), false);
    }
}
