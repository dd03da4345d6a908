// Command items: row, tile, picker and thumbnail buttons, sliders with typed
// values, the common tooltip, label fitting and the popped item.
#include "app/ui_items.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/ui_faults.h"

namespace
{
// ImU32 colours are packed with alpha in the top byte, then blue, green and red in ImGui's default
// layout, so 0xff1f73ed is an opaque orange with red 0xed, not a blue.
constexpr ImU32 kAccent = 0xff1f73ed;
constexpr ImU32 kText = 0xffe8e6e6;
constexpr ImU32 kDimText = 0xff9c9696;
constexpr ImU32 kLit = 0xff1854b2;
constexpr ImU32 kHover = 0xff514d4c;
constexpr ImU32 kIdle = 0xff3c3938;
constexpr ImU32 kPlaceholder = 0xff302e2d;
constexpr ImU32 kPlaceholderText = 0xff7c7676;
const ImVec4 kKeyOrange(0.96f, 0.55f, 0.20f, 1.0f);

float textWidth(const std::string& text, float fontSize)
{
    return ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0, text.c_str()).x;
}

// A value printed with a command's format, at most 48 characters.
std::string formatted(const Command& c, float v)
{
    // The 49th byte is for the terminator; snprintf cuts longer output. The format receives one
    // double, so a command's format has to hold a single floating-point conversion such as %.2f.
    char text[49];
    std::snprintf(text, sizeof text, c.format.c_str(), static_cast<double>(v));
    return text;
}

bool ctrlAlt()
{
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && io.KeyAlt;
}

// The customize outline of an inert item.
void customizeOutline(ImDrawList* list, ImVec2 a, ImVec2 b, bool hovered, float s)
{
    list->AddRect(a, b, hovered ? kAccent : 0x5a1f73ed, 3 * s, 0, 1);
}

// The invisible button of an item under the id of name, registered and
// checked for being cut off; label faults name it until the drawer is done.
bool itemBox(App& app, const std::string& name, const char* id, ImVec2 size)
{
    // The button id is the same text for many items, so the pushed name is what keeps their ImGui
    // ids apart. Callers go on to read the item's rectangle and hover state, so no other ImGui
    // item may be submitted before they have done so.
    ImGui::PushID(name.c_str());
    const bool clicked = ImGui::InvisibleButton(id, size);
    ImGui::PopID();
    app.noteItem(name);
    app.cutCheck(name);
    // gKey holds a pointer to the caller's string, not a copy. The drawer has to set it back to
    // nullptr before that string goes away, or a later textIn would read it.
    gKey = &name;
    return clicked;
}

// The command's icon name at drawing time.
std::string iconName(const Command& c)
{
    return c.iconFn ? c.iconFn() : c.icon;
}
}  // namespace

// Meant to be called in the frame of the press, since it takes the current mouse position as the
// start of the drag. A kind other than 0 stored in App::drag also silences itemTooltip.
App::DragState dragFromMouse(int kind, const std::string& id, int shelf, int place, const std::string& from)
{
    App::DragState d;
    d.kind = kind;
    d.id = id;
    d.shelf = shelf;
    d.place = place;
    d.from = from;
    const ImVec2 m = ImGui::GetIO().MousePos;
    d.start = {m.x, m.y};
    return d;
}

void foldTriangle(ImDrawList* list, float cx, float cy, float a, bool open, ImU32 col)
{
    // Open points down, closed points right. The base lies 0.6a before the centre and the tip 0.8a
    // past it: with a = 5 that is 3 pixels one way and 4 the other.
    if (open) {
        list->AddTriangleFilled(ImVec2(cx - a, cy - 0.6f * a), ImVec2(cx + a, cy - 0.6f * a), ImVec2(cx, cy + 0.8f * a),
                                col);
    } else {
        list->AddTriangleFilled(ImVec2(cx - 0.6f * a, cy - a), ImVec2(cx - 0.6f * a, cy + a), ImVec2(cx + 0.8f * a, cy),
                                col);
    }
}

void widgetItem(App& app, const Command& c, const std::string& name, const std::string& prefix, float width,
                int shelf, int place, const std::string& from, bool cut, ImVec2& min, ImVec2& max)
{
    app.widgetPrefix = prefix;
    // The id and the draw function are copied before the body runs, because registering a command
    // can move the storage that c refers to. After the body call c must not be touched; the drag
    // below uses the copied id.
    const std::string id = c.id;
    std::function<void(float)> body = c.draw;  // the body may register commands
    ImGui::PushID(name.c_str());
    // The group turns whatever the body submits into one last item, so noteItem, cutCheck and the
    // rectangle below cover the whole widget. While customizing, the controls inside are disabled
    // and do not react to the mouse.
    ImGui::BeginGroup();
    ImGui::BeginDisabled(app.customizing);
    if (body) body(width);
    ImGui::EndDisabled();
    ImGui::EndGroup();
    ImGui::PopID();
    app.noteItem(name);
    if (cut) app.cutCheck(name);
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    if (!app.customizing) return;
    // The grab button is laid over the finished widget, so the layout cursor is saved here and put
    // back at the end; otherwise the items that follow would be shifted. Its sides are at least 8
    // pixels, which leaves an empty widget something to grab.
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    ImGui::PushID(name.c_str());
    ImGui::InvisibleButton("##grab", ImVec2(std::max(8.0f, max.x - min.x), std::max(8.0f, max.y - min.y)));
    ImGui::PopID();
    if (ImGui::IsItemActivated()) app.drag = dragFromMouse(1, id, shelf, place, from);
    customizeOutline(ImGui::GetWindowDrawList(), min, max, ImGui::IsItemHovered(), app.uiScale);
    ImGui::SetCursorScreenPos(back);
}

// Draws one line clipped to the box and centred vertically. Text wider than the box stays
// left-aligned even with centre set, so its beginning remains readable. A 60 pixel text centred in
// a 100 pixel box starts 20 pixels in.
void textIn(ImDrawList* list, ImVec2 min, ImVec2 max, const char* text, float fontSize, ImU32 col, bool centre)
{
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0, text);
    const float boxW = max.x - min.x;
    float x = min.x;
    if (centre && size.x < boxW) x = min.x + (boxW - size.x) * 0.5f;
    const float y = min.y + ((max.y - min.y) - size.y) * 0.5f;
    x = std::floor(x);

    // A cut label is reported only while gKey names an item. The 0.75 pixel allowance is larger
    // than the 0.5 that the callers add when they test whether a label fits, so a label they
    // accepted is not reported for rounding.
    if (gKey && size.x > boxW + 0.75f) {
        bool shown = gAll;
        if (!shown) {
            const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
            // Without gAll, boxes entirely outside the current clip rectangle, such as rows
            // scrolled out of view, are not reported.
            shown = max.x > c0.x && min.x < c1.x && max.y > c0.y && min.y < c1.y;
        }
        if (shown) {
            char tail[64];
            std::snprintf(tail, sizeof tail, " (needs %.0f, has %.0f)", static_cast<double>(size.x),
                          static_cast<double>(boxW));
            addFault("label cut: " + *gKey + " \"" + text + "\"" + tail);
        }
    }
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    list->AddText(ImGui::GetFont(), fontSize, ImVec2(x, std::floor(y)), col, text, nullptr, 0, &clip);
}

// A logarithmic scale needs a positive lower end and a range that is not empty; otherwise the
// slider falls back to linear. Both conversions below ask this function, so they agree on the
// scale.
bool sliderIsLog(bool logScale, float lo, float hi)
{
    return logScale && lo > 0 && lo < hi;
}

// Turns a position along the track into a value. For 1 to 100 at t = 0.5, the log scale gives 1 *
// 100^0.5 = 10 and the linear one 50.5, which becomes 51 with whole set. Halves round upward, so
// -2.5 becomes -2.
float sliderValueAt(float t, float lo, float hi, bool logScale, bool whole)
{
    t = std::clamp(t, 0.0f, 1.0f);
    float v = sliderIsLog(logScale, lo, hi) ? lo * std::pow(hi / lo, t) : lo + t * (hi - lo);
    if (whole) v = std::floor(v + 0.5f);
    return v;
}

float sliderTravel(float v, float lo, float hi, bool logScale)
{
    // The inverse of sliderValueAt, apart from rounding. An empty or reversed range counts as full
    // travel; the negated test also catches NaN limits. Past this line lo < hi holds, which
    // std::clamp and both divisions need.
    if (!(hi - lo >= 1e-9f)) return 1;
    v = std::clamp(v, lo, hi);
    if (sliderIsLog(logScale, lo, hi)) return std::log(v / lo) / std::log(hi / lo);
    return (v - lo) / (hi - lo);
}

// Reads a number from the start of the text and ignores what follows it, so "12 px" gives 12. Text
// without a leading number, NaN, infinity and overflow such as 1e99 return false and leave value
// untouched.
bool typedSliderValue(const std::string& text, float lo, float hi, bool whole, float& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const float v = std::strtof(begin, &end);
    if (end == begin || !std::isfinite(v)) return false;
    // The upper bound is never below lo, as std::clamp requires; with a reversed range the result
    // is lo before any rounding.
    float out = std::clamp(v, lo, std::max(lo, hi));
    if (whole) out = std::floor(out + 0.5f);
    value = out;
    return true;
}

// Takes the first candidate that fits, in order of preference: roomA is the width without an icon,
// roomB the smaller one beside it. With a full text of 120, a value of 50, roomA 100 and roomB 70,
// the full text with icon fails and the value with icon wins.
RowLabel rowLabel(const std::string& full, const std::string& value, const std::string& shortLabel, bool iconShown,
                  float roomA, float roomB, const std::function<float(const std::string&)>& width)
{
    struct Candidate
    {
        const std::string* text;
        bool icon;
    };
    const Candidate withIcon[] = {
        {&full, true}, {&value, true}, {&full, false}, {&shortLabel, true}, {&value, false},
    };
    const Candidate plain[] = {{&full, false}, {&value, false}, {&shortLabel, false}};
    const Candidate* list = iconShown ? withIcon : plain;
    const int n = iconShown ? 5 : 3;
    for (int i = 0; i < n; ++i) {
        const Candidate& c = list[i];
        // An empty text would fit anywhere and win with a blank label. The value is empty for rows
        // that are not pickers, and the short label is optional.
        if (c.text->empty()) continue;
        if (width(*c.text) <= (c.icon ? roomB : roomA)) return {*c.text, c.icon};
    }
    // Nothing fits, so the shortest wording on offer is returned without an icon and left for
    // textIn to clip and report.
    return {shortLabel.empty() ? full : shortLabel, false};
}

// Submits, draws and runs one command button. Style 0 is a row, 1 a tile, 2 a picker tile, and
// other values a thumbnail. Returns true if the click ran the command or began a hotkey capture,
// false for no click or an inert item.
bool App::itemButton(Command& c, ImVec2 size, int style, const std::string& name, int srcA, int srcB,
                     const std::string& srcName)
{
    const float s = uiScale;
    size = ImVec2(std::max(6.0f, size.x), std::max(6.0f, size.y));
    const bool clicked = itemBox(*this, name, "##item", size);

    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float w = max.x - min.x, h = max.y - min.y;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool hovered = ImGui::IsItemHovered();
    const bool lit = c.checked ? c.checked() : false;

    // Placeholders never run. While customizing, a press starts a drag instead of running the
    // command, except for layout.customize, which keeps working as a button.
    const bool inert = c.placeholder || (customizing && c.id != "layout.customize");
    if (customizing && inert && !c.placeholder && ImGui::IsItemActivated()) drag = dragFromMouse(1, c.id, srcA, srcB, srcName);

    ImU32 bg = kIdle, text = kText;
    if (c.placeholder) {
        bg = kPlaceholder;
        text = kPlaceholderText;
    } else if (lit) {
        bg = kLit;
        text = 0xffffffff;
    } else if (!customizing && ImGui::IsItemActive()) {
        bg = kLit;
    } else if (hovered) {
        bg = kHover;
    }
    list->AddRectFilled(min, max, bg, 3 * s);
    if (customizing && inert && !c.placeholder) customizeOutline(list, min, max, hovered, s);

    const std::string value = c.kind == kPicker && c.valueText ? c.valueText() : std::string();
    const std::string& label = !c.shortLabel.empty() ? c.shortLabel : c.name;
    const float F = ImGui::GetFontSize();
    const float f = std::floor(12.5f * s);

    if (style == 0) {
        // With s = 1, w = 200 and h = 30 the icon side is 24, A is 190.5 and B is 190.5 - 29 =
        // 161.5. These widths match the box passed to textIn below plus half a pixel, so changing
        // a margin here means changing it there.
        const float i = h - 6 * s;
        const bool iconShown = w >= 70 * s;
        const std::string full = value.empty() ? c.name : c.name + ":  " + value;
        const float A = w - 10 * s + 0.5f, B = A - (i + 5 * s);
        const RowLabel pick =
            rowLabel(full, value, c.shortLabel, iconShown, A, B, [F](const std::string& t) { return textWidth(t, F); });
        float tx = min.x + 5 * s;
        if (pick.icon) {
            drawIcon(list, c, ImVec2(min.x + 5 * s, min.y + 3 * s), i, text);
            tx += i + 5 * s;
        }
        float boxEnd = max.x - 5 * s;
        if (!c.keyText.empty()) {
            const float k = textWidth(c.keyText, F);
            // The hotkey gives way to the label: it is drawn only if the label, the key and 15
            // units of spacing fit, and then the label box ends 6 units before it. Otherwise the
            // label keeps the whole width.
            if (k > 0 && max.x >= tx + textWidth(pick.text, F) + k + 15 * s) {
                list->AddText(ImGui::GetFont(), F, ImVec2(max.x - 5 * s - k, min.y + (h - F) * 0.5f),
                              lit ? 0xffc8e1ff : kDimText, c.keyText.c_str());
                boxEnd = max.x - 5 * s - (6 * s + k);
            }
        }
        textIn(list, ImVec2(tx, min.y), ImVec2(boxEnd, max.y), pick.text.c_str(), F, text, false);
    } else if (style == 1) {
        // The side is limited by the width and by the height left above the label band. With s = 1
        // and a 64 by 64 tile, f is 12, so the choice is between 54 and 64 - 16 - 6 = 42, and 42
        // wins.
        const float i = std::max(8.0f, std::min(w - 10 * s, h - (4 * s + f) - 6 * s));
        drawIcon(list, c, ImVec2(std::floor(min.x + (w - i) * 0.5f), min.y + 4 * s), i, text);
        const std::string& tile = !value.empty() ? value : label;
        textIn(list, ImVec2(min.x + 2 * s, max.y - (4 * s + f) - s), ImVec2(max.x - 2 * s, max.y - s), tile.c_str(), f,
               lit ? 0xffffffff : 0xffd2cdcd, true);
    } else {
        // Thumbnail (3) and picker tile (2): a dark box with the thumbnail or
        // the icon, the label below.
        const bool picker = style == 2;
        const float t = std::max(8.0f, std::min(w - 8 * s, h - (picker ? f + 6 * s : 5 * s + f) - 6 * s));
        const ImVec2 b0(std::floor(min.x + (w - t) * 0.5f), min.y + 4 * s), b1(b0.x + t, b0.y + t);
        list->AddRectFilled(b0, b1, 0xff1a1818, 0.06f * t);
        const std::string icon = iconName(c);
        unsigned tex = 0;
        // The text after the six characters of "thumb:" is the key into thumbs. If it is not found
        // there, or its texture is 0, tex stays 0 and the icon is drawn in the dark box instead.
        if (icon.rfind("thumb:", 0) == 0) {
            auto it = thumbs.find(icon.substr(6));
            if (it != thumbs.end()) tex = it->second;
        }
        if (tex != 0) {
            list->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), b0, b1, ImVec2(0, 0),
                                  ImVec2(1, 1), 0xffffffff, 0.06f * t);
        } else {
            const float at = picker ? 0.2f : 0.22f, side = picker ? 0.6f : 0.56f;
            drawIcon(list, c, ImVec2(b0.x + at * t, b0.y + at * t), side * t, text);
        }
        if (picker) {
            // Drawn directly rather than through textIn, so a long name here is neither clipped to
            // the box nor reported as cut.
            list->AddText(ImGui::GetFont(), f, ImVec2(b0.x + 4 * s, b0.y + 2 * s), 0xffb0aaaa, c.name.c_str());
            const std::string& below = !value.empty() ? value : label;
            textIn(list, ImVec2(min.x + 3 * s, max.y - (f + 6 * s)), ImVec2(max.x - 3 * s, max.y - s), below.c_str(),
                   f, kText, true);
        } else {
            textIn(list, ImVec2(min.x + 2 * s, max.y - (5 * s + f)), ImVec2(max.x - 2 * s, max.y - s), label.c_str(),
                   f, lit ? 0xffffffff : kText, true);
        }
    }

    gKey = nullptr;
    itemTooltip(c);

    if (!clicked || inert) return false;
    if (ctrlAlt()) {
        startHotkey(c);
        return true;
    }
    activate(c);
    // A click inside the open menu closes it unless the command asks to keep it open. The slash
    // test stops a mere common beginning from matching: with openMenu "file", the item "file/save"
    // closes it and "files/save" does not.
    if (!c.keepOpen && !openMenu.empty() && name.size() > openMenu.size() &&
        name.compare(0, openMenu.size(), openMenu) == 0 && name[openMenu.size()] == '/')
        openMenu.clear();
    return true;
}

void App::sliderItem(Command& c, ImVec2 size, const std::string& name, int srcA, int srcB,
                     const std::string& srcName)
{
    // The slider whose press began a key capture: it keeps its value while
    // that press lasts.
    static ImGuiID keyClick = 0;

    const float s = uiScale;
    size = ImVec2(std::max(40.0f, size.x), std::max(8.0f, size.y));
    itemBox(*this, name, "##slider", size);
    const ImGuiID id = ImGui::GetItemID();

    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float w = max.x - min.x, h = max.y - min.y;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float F = ImGui::GetFontSize();
    const float f = std::floor(12.5f * s);
    // The normal font size is used if it leaves 2 units above and below, otherwise the smaller
    // one: at s = 1 a 16 pixel font needs a slider 20 high.
    const float fs = F <= h - 4 * s ? F : f;
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();

    if (c.placeholder) {
        list->AddRectFilled(min, max, kPlaceholder, 3 * s);
        list->AddLine(ImVec2(min.x + 4 * s, max.y - 3 * s), ImVec2(max.x - 4 * s, max.y - 3 * s), 0xff4b4646, 1);
        textIn(list, ImVec2(min.x + 7 * s, min.y), ImVec2(max.x - 4 * s, max.y), c.name.c_str(), fs, kPlaceholderText,
               false);
        gKey = nullptr;
        itemTooltip(c);
        return;
    }

    if (ImGui::IsItemActivated()) {
        // Each new press on a slider that is not a placeholder ends the block left by an earlier
        // key capture, so the next plain press moves the slider again. This has to come before the
        // Ctrl+Alt test that may set it.
        keyClick = 0;
        if (customizing) {
            drag = dragFromMouse(1, c.id, srcA, srcB, srcName);
        } else if (ctrlAlt()) {
            keyClick = id;
            startHotkey(c);
        }
    }

    const float lo = c.min;
    const float hi = c.maxFn ? c.maxFn() : c.max;
    float v = c.get ? c.get() : lo;
    const bool logScale = sliderIsLog(c.logScale, lo, hi);
    const float p = 4 * s;

    if (held && !customizing && keyClick != id && c.set && hi - lo > 1e-9f) {
        // The track is inset by p at both ends. With s = 1 and w = 208 it is 200 long, so a mouse
        // 104 pixels from the left edge gives 0.5. A mouse beyond the ends is clamped in
        // sliderValueAt.
        const float t = (ImGui::GetIO().MousePos.x - min.x - p) / std::max(1.0f, w - 2 * p);
        const float next = sliderValueAt(t, lo, hi, logScale, c.whole);
        if (next != v) {
            c.set(next);
            // The value is read back because the setter may store something other than what it was
            // given; the drawing below then shows the real one.
            v = c.get ? c.get() : next;
        }
    }

    if (hovered && !customizing && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        char prompt[96];
        std::snprintf(prompt, sizeof prompt, "A number from %g to %g", static_cast<double>(lo),
                      static_cast<double>(hi));
        // The answer arrives later, when c may have moved or gone, so the callback keeps the id
        // and looks the command up again. It also asks for the upper limit anew, since maxFn may
        // have changed its answer since the prompt was worded.
        const std::string target = c.id;
        askText(c.name, prompt, [this, target](const std::string& answer) {
            Command* cmd = item(target);
            if (!cmd || !cmd->set) return;
            const float top = cmd->maxFn ? cmd->maxFn() : cmd->max;
            float typed = 0;
            if (typedSliderValue(answer, cmd->min, top, cmd->whole, typed)) cmd->set(typed);
        });
    }

    // Drawing.
    const float u = sliderTravel(v, lo, hi, logScale);
    const float edge = min.x + p + (w - 2 * p) * u;
    list->AddRectFilled(min, max, hovered || held ? kHover : kIdle, 3 * s);
    // The filled part is the full rounded rectangle clipped at the handle, which keeps the left
    // corners matching the background at any travel.
    list->PushClipRect(min, ImVec2(edge, max.y), true);
    list->AddRectFilled(min, max, held ? kLit : 0xff1a468c, 3 * s);
    list->PopClipRect();
    list->AddLine(ImVec2(edge, min.y + 2 * s), ImVec2(edge, max.y - 2 * s), kAccent, 2 * s);
    if (customizing) customizeOutline(list, min, max, hovered, s);

    const std::string valueText = formatted(c, v);
    const float vw = textWidth(valueText, fs);
    // The 19 units are 7 before the name, 5 between name and value and 7 after the value, the same
    // spacing that withValue uses. With s = 1, w = 100 and a 30 pixel value, a name of up to 51.5
    // pixels fits.
    const float room = w - (19 * s + vw) + 0.5f;
    const bool nameFits = textWidth(c.name, fs) <= room;
    const bool shortFits = !c.shortLabel.empty() && textWidth(c.shortLabel, fs) <= room;
    auto withValue = [&](const std::string& label) {
        textIn(list, ImVec2(min.x + 7 * s, min.y), ImVec2(max.x - vw - 12 * s, max.y), label.c_str(), fs, kText,
               false);
        textIn(list, ImVec2(max.x - vw - 7 * s, min.y), ImVec2(max.x - 2 * s, max.y), valueText.c_str(), fs,
               0xffffffff, false);
    };
    if (nameFits || shortFits) {
        withValue(nameFits ? c.name : c.shortLabel);
    } else if (!c.shortLabel.empty()) {
        // With no room for a label beside the value, the value is dropped and the full name is
        // preferred if it fits alone. A command without a short label keeps its value, and its
        // name is clipped instead.
        const bool nameAlone = textWidth(c.name, fs) <= w - 11 * s;
        textIn(list, ImVec2(min.x + 7 * s, min.y), ImVec2(max.x - 4 * s, max.y),
               (nameAlone ? c.name : c.shortLabel).c_str(), fs, kText, false);
    } else {
        withValue(c.name);
    }

    itemTooltip(c);
    gKey = nullptr;
}

// Describes the last submitted ImGui item, so call it after the item's button and before
// submitting another. Drawing through the draw list in between is harmless, as that submits no
// item.
void App::itemTooltip(const Command& c)
{
    if (drag.kind != 0) return;
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_NoSharedDelay)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(c.label.c_str());
    if (!c.keyText.empty()) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(kKeyOrange, " %s", c.keyText.c_str());
    }
    // The value is repeated here because a narrow slider may have dropped it from its face.
    if (c.kind == kSlider && c.get && !c.placeholder) {
        ImGui::SameLine(0, 0);
        ImGui::Text("  %s", formatted(c, c.get()).c_str());
    }
    if (!c.help.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340 * uiScale);
        ImGui::TextDisabled("%s", c.help.c_str());
        ImGui::PopTextWrapPos();
    }
    if (!c.placeholder)
        ImGui::TextDisabled("%s", customizing ? "Drag it onto a shelf or into a custom menu"
                                              : "Ctrl+Alt+click: give it a hotkey");
    ImGui::EndTooltip();
}

void App::uiPopItem()
{
    if (popId.empty()) return;
    Command* c = item(popId);
    if (!c) {
        popId.clear();
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    const float ww = 290 * s;
    // Centres the window on popPos horizontally and keeps it 2 pixels inside the display. With s =
    // 1, a width of 1000 and popPos at 990, 845 is clamped to 708. The inner max keeps the bounds
    // in order on a display narrower than the window.
    const float x = std::clamp(popPos[0] - 145 * s, 2.0f, std::max(2.0f, W - ww - 2));
    const float y = std::clamp(popPos[1] - 20 * s, 2.0f, std::max(2.0f, H - 80 * s));
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(ww, 0), ImVec2(ww, 0.7f * H));
    if (popFrames == 0) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
    ImGui::PushStyleColor(ImGuiCol_Border, kLit);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    bool over = false;
    if (ImGui::Begin("##popitem", nullptr, flags)) {
        const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        itemRects["pop/#window"] = {p.x, p.y, p.x + sz.x, p.y + sz.y, 1};
        const float cw = ww - 16 * s;
        const std::string name = "pop/" + c->id;
        if (c->kind == kWidget) {
            ImGui::TextColored(kKeyOrange, "%s", c->name.c_str());
            widgetPrefix = "pop";
            // The body may register commands, which can move the vector.
            std::function<void(float)> body = c->draw;
            if (body) body(cw);
        } else {
            sliderItem(*c, ImVec2(cw, 30 * s), name, -1, -1, std::string());
        }
        // Child windows count as inside, and an open popup or a held control does not hide the
        // hover, so dragging the slider is not mistaken for a click elsewhere. If Begin returns
        // false, over stays false.
        over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    // End is called whatever Begin returned, as ImGui requires, and the style pops match the two
    // variables and one colour pushed above.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);

    const int shown = popFrames;
    popFrames += 1;
    // Clicks in the first two frames are ignored, so the click that brought the item up cannot
    // close it at once. Nor does a click close it while any popup is open, such as a list opened
    // by the widget's body.
    if (shown > 1 && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        popId.clear();
        // If ImGui does not claim the mouse, the closing click landed outside its windows, and the
        // flag marks it as already used.
        if (!io.WantCaptureMouse) swallowClick = true;
    }
}
