// The six-handle curve editors: a dark box with six handles at 0, 0.2, ...
// 1 from left to right, each dragged between 0 (bottom) and 1 (top), with
// the area under the line filled. A curve that is not drawn (any length
// but six) shows its owner's default; the first drag stores all six values.
#include "app/curve_box.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "sculpt/brush_params.h"

namespace
{
using Six = std::array<float, 6>;

constexpr ImU32 kBox = IM_COL32(0x1A, 0x1A, 0x1C, 255);
constexpr ImU32 kAccent = IM_COL32(0xED, 0x73, 0x1F, 255);
constexpr ImU32 kGrey = IM_COL32(0x96, 0x96, 0x9C, 255);
constexpr ImU32 kHandle = IM_COL32(0xEB, 0xEB, 0xEE, 255);
constexpr ImU32 kFillDrawn = IM_COL32(0x8C, 0x46, 0x1A, 150);
constexpr ImU32 kFillDefault = IM_COL32(0x46, 0x46, 0x4C, 150);
constexpr ImU32 kRowLabel = IM_COL32(0xAA, 0xAA, 0xB0, 255);

const Six kRising{{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}};

// v limited to 0..1; NaN gives 0.
float unit(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

// The handle nearest to x pixels from the box's left edge, chosen across
// the whole width (handle k at k/5 of it), not from the inset handle dots.
int handleAt(float x, float w)
{
    return int(std::fmin(std::fmax(x / w * 5 + 0.5f, 0.0f), 5.0f));
}

float fontSize(float s)
{
    return std::floor(12.5f * s);
}

Six sixOf(const std::vector<float>& samples)
{
    Six v{};
    for (size_t i = 0; i < 6; ++i) v[i] = samples[i];
    return v;
}

enum class Edit
{
    none,
    reset,
    drag,
};

// Input on the invisible button drawn last, whose box has its top left at p:
// a double-click over it resets (when the editor resets); a held button sets
// the handle under the pointer in `shown`. The press that completed a
// double-click moves no handle while it is held, so the reset stands.
Edit sixInput(const App& app, ImVec2 p, float w, float h, Six& shown, bool resets)
{
    if (app.customizing) return Edit::none;
    const ImGuiIO& io = ImGui::GetIO();
    if (resets && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) return Edit::reset;
    if (!ImGui::IsItemActive()) return Edit::none;
    if (resets && io.MouseClickedLastCount[0] >= 2) return Edit::none;
    const float s = app.uiScale;
    shown[size_t(handleAt(io.MousePos.x - p.x, w))] = unit(1 - (io.MousePos.y - p.y - 6 * s) / (h - 12 * s));
    return Edit::drag;
}

bool hoveredIdle()
{
    return ImGui::IsItemHovered() && !ImGui::IsItemActive();
}

// The box, the filled area under the line, the line and the handle dots.
void drawSix(ImVec2 p, float w, float h, float s, const Six& v, ImU32 fill, ImU32 line, float handleRadius)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), kBox, 3 * s);
    ImVec2 pts[6];
    for (int i = 0; i < 6; ++i)
        pts[i] = ImVec2(p.x + 6 * s + float(i) * (w - 12 * s) / 5, p.y + 6 * s + (1 - unit(v[size_t(i)])) * (h - 12 * s));
    const float base = p.y + h - 6 * s;
    for (int i = 0; i < 5; ++i)
        list->AddQuadFilled(pts[i], pts[i + 1], ImVec2(pts[i + 1].x, base), ImVec2(pts[i].x, base), fill);
    list->AddPolyline(pts, 6, line, ImDrawFlags_None, 2 * s);
    for (const ImVec2& q : pts) list->AddCircleFilled(q, handleRadius, kHandle);
}

void drawText(ImVec2 at, float s, ImU32 colour, const std::string& text)
{
    if (text.empty()) return;
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), fontSize(s), at, colour, text.c_str());
}

// Text whose right end is at x.
void drawTextEndingAt(float x, float y, float s, ImU32 colour, const std::string& text)
{
    if (text.empty()) return;
    const float width = ImGui::GetFont()->CalcTextSizeA(fontSize(s), FLT_MAX, 0, text.c_str()).x;
    drawText(ImVec2(x - width, y), s, colour, text);
}

// The editor of a list of samples, 84 high, in the identifier scope `id`:
// a drag stores all six shown values, a double-click empties the list. The
// line is grey while the curve is not drawn (fallback shown), the accent
// colour once it is. p receives the box's top left corner; false, with
// nothing drawn, at a width that is no positive number.
bool sampleBox(App& app, const char* id, const char* button, const std::string& part, std::vector<float>& samples,
               float w, const Six& fallback, const std::string& tooltip, ImVec2& p, Edit& edit)
{
    const float s = app.uiScale, h = 84 * s;
    ImGui::PushID(id);
    if (!widgetBox(app, button, part, w, h, p)) {
        ImGui::PopID();
        return false;
    }
    Six shown = samples.size() == 6 ? sixOf(samples) : fallback;
    edit = sixInput(app, p, w, h, shown, true);
    if (edit == Edit::reset) {
        samples.clear();
        shown = fallback;
    } else if (edit == Edit::drag) {
        samples.assign(shown.begin(), shown.end());
    }
    if (hoveredIdle()) ImGui::SetTooltip("%s", tooltip.c_str());
    ImGui::PopID();

    const bool drawn = samples.size() == 6;
    drawSix(p, w, h, s, shown, drawn ? kFillDrawn : kFillDefault, drawn ? kAccent : kGrey, 3.5f * s);
    return true;
}

const char* const kDragHint = "Drag a handle up or down. Double-click: back to how it came.";

// App::curveBox with the default shown for a curve that is not drawn.
bool sharedBox(App& app, const std::string& id, std::vector<float>& samples, float w, const std::string& left,
               const std::string& right, const std::string& help, const Six& fallback)
{
    ImVec2 p;
    Edit edit = Edit::none;
    if (!sampleBox(app, id.c_str(), "##cb", "/#curve:" + id, samples, w, fallback, help + "\n" + kDragHint, p, edit))
        return false;
    const float s = app.uiScale, h = 84 * s;
    drawText(ImVec2(p.x + 6 * s, p.y + h - 16 * s), s, kGrey, left);
    drawTextEndingAt(p.x + w - 8 * s, p.y + h - 16 * s, s, kGrey, right);
    return edit != Edit::none;
}
}  // namespace

bool widgetBox(App& app, const char* button, const std::string& part, float w, float h, ImVec2& p)
{
    // The handle index divides by the width, and the interface library
    // refuses an empty button.
    if (!std::isfinite(w) || !(w > 0) || !std::isfinite(h) || !(h > 0)) return false;
    p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(button, ImVec2(w, h));
    app.noteItem(app.widgetPrefix + part);
    return true;
}

std::array<float, 6> hardnessHandles(float hardness)
{
    const float c = hardness > 0 ? std::fmin(hardness, 0.95f) : 0.0f;
    Six v{};
    for (int i = 0; i < 6; ++i) {
        const float t = (float(i) * 0.2f - c) / (1 - c);
        if (t < 0) {
            v[size_t(i)] = 1;
        } else {
            const float m = std::fmin(t, 1.0f);
            const float k = 1 - m * m;
            v[size_t(i)] = k * k;
        }
    }
    return v;
}

std::array<float, 6> paramCurveDefault(const char* key)
{
    struct Row
    {
        const char* key;
        Six shown;
    };
    static const Row rows[] = {
        {"depthcurve", {{1, 1, 1, 1, 1, 1}}},
        {"zerocurve", {{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}}},
        {"colormaskcurve", {{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}}},
        {"backfacecurve", {{0, 0, 0, 1, 1, 1}}},
        {"directionalcurve", {{0, 0, 0.5f, 1, 1, 1}}},
        {"cavitycurve", {{0, 0.104f, 0.352f, 0.648f, 0.896f, 1}}},  // smoothstep 3x^2 - 2x^3
    };
    for (const Row& r : rows)
        if (key && std::strcmp(r.key, key) == 0) return r.shown;
    return kRising;
}

bool App::curveBox(const std::string& id, std::vector<float>& samples, float width, const std::string& left,
                   const std::string& right, const std::string& help)
{
    return sharedBox(*this, id, samples, width, left, right, help, kRising);
}

bool App::curveBox(const std::string& id, std::vector<float>& samples, float width, const std::string& left,
                   const std::string& right, const std::string& help, const std::function<float(float)>& shape)
{
    Six fallback = kRising;
    if (shape)
        for (int i = 0; i < 6; ++i) fallback[size_t(i)] = shape(float(i) * 0.2f);
    return sharedBox(*this, id, samples, width, left, right, help, fallback);
}

void App::curveFromHardness()
{
    falloffPoints = hardnessHandles(brush.hardness);
    falloffCustom = false;
    brush.falloff.clear();
}

void falloffCurveEditor(App& app, float w)
{
    const float s = app.uiScale, h = 96 * s;
    ImVec2 p;
    if (!widgetBox(app, "##curve", "/#curve", w, h, p)) return;
    if (!app.falloffCustom && app.brush.falloff.empty()) app.falloffPoints = hardnessHandles(app.brush.hardness);
    if (sixInput(app, p, w, h, app.falloffPoints, false) == Edit::drag) {
        app.falloffCustom = true;
        app.brush.falloff.assign(app.falloffPoints.begin(), app.falloffPoints.end());
    }
    if (hoveredIdle())
        ImGui::SetTooltip("How strong the brush is from its middle (left) to its rim (right).\nDrag a handle up or "
                          "down. Hardness sets the whole curve at once.");
    drawSix(p, w, h, s, app.falloffPoints, kFillDrawn, kAccent, 4 * s);
    drawText(ImVec2(p.x + 6 * s, p.y + h - 16 * s), s, kGrey, "middle");
    drawText(ImVec2(p.x + w - 28 * s, p.y + h - 16 * s), s, kGrey, "rim");
}

bool knotCurveEditor(App& app, const std::string& label, std::array<float, 6>& knots, float w,
                     const std::string& left, const std::string& right, const std::string& help)
{
    const float s = app.uiScale, h = 72 * s;
    ImVec2 p;
    ImGui::PushID(label.c_str());
    if (!widgetBox(app, "##curve", "/" + label, w, h, p)) {
        ImGui::PopID();
        return false;
    }
    const bool edited = sixInput(app, p, w, h, knots, false) == Edit::drag;
    if (hoveredIdle()) ImGui::SetTooltip("%s", help.c_str());
    ImGui::PopID();
    drawSix(p, w, h, s, knots, kFillDrawn, kAccent, 4 * s);
    drawText(ImVec2(p.x + 6 * s, p.y + h - 16 * s), s, kGrey, left);
    drawTextEndingAt(p.x + w - 6 * s, p.y + h - 16 * s, s, kGrey, right);
    return edited;
}

void brushCurveEditor(App& app, const BrushParam& row, float w)
{
    if (!row.curveField) return;
    ImVec2 p;
    Edit edit = Edit::none;
    if (!sampleBox(app, row.key, "##pc", std::string("/#curve:") + row.key, app.brush.*row.curveField, w,
                   paramCurveDefault(row.key), std::string(row.help) + ".\n" + kDragHint, p, edit))
        return;
    const float s = app.uiScale;
    drawText(ImVec2(p.x + 6 * s, p.y + 4 * s), s, kRowLabel, row.label);
}

void curveFalloffEditor(App& app, float w)
{
    const float s = app.uiScale, h = 96 * s;
    ImVec2 p;
    if (!widgetBox(app, "##curvefall", "/#curvefall", w, h, p)) return;
    Six& v = app.scene.curveFalloff;
    if (sixInput(app, p, w, h, v, false) == Edit::drag) {
        app.curveFalloffDrag = true;
    } else if (app.curveFalloffDrag) {
        // The stroke is laid again once a drag, when it ends.
        app.curveFalloffDrag = false;
        app.curveRelay();
    }
    if (hoveredIdle())
        ImGui::SetTooltip("The brush's strength or size from the start of the curve (left) to its end (right),\nfor "
                          "Curve Intensity and Curve Size. Drag a handle up or down.");
    drawSix(p, w, h, s, v, kFillDrawn, kAccent, 4 * s);
    drawText(ImVec2(p.x + 6 * s, p.y + h - 16 * s), s, kGrey, "start");
    drawText(ImVec2(p.x + w - 28 * s, p.y + h - 16 * s), s, kGrey, "end");
}
