// One command per row of the brush parameter table, and two picture
// widgets: Brush Placement (Imbed and the Depth Mask band on a side view of
// the surface) and Gravity Direction (an arrow in the view plane).
#include <cmath>
#include <cstring>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/curve_box.h"
#include "sculpt/brush_params.h"

namespace
{
// Turns the brush parameter table into commands: a switch, a slider or a curve box for each row,
// depending on its kind. Two hand-drawn widgets follow, which edit imbed and gravityDir directly.
// Each of these first turns the mouse position into a value, then draws from the stored value, so
// a drag shows in the same frame and a change made elsewhere shows too. Neither takes a drag while
// the interface is being customized.
constexpr ImU32 kBox = IM_COL32(0x1A, 0x1A, 0x1C, 255);
constexpr ImU32 kAccent = IM_COL32(0xED, 0x73, 0x1F, 255);
constexpr ImU32 kGrey = IM_COL32(0x96, 0x96, 0x9C, 255);

// The ring's travel is 1.5 radii each way from the surface line. At a scale of 1 the box is 110
// high, r is 28.6 and the travel 42.9, so a press 21.45 below the line stores an imbed of 0.5.
void placementEditor(App& app, float w)
{
    const float s = app.uiScale, h = 110 * s;
    ImVec2 p;
    if (!widgetBox(app, "##place", "/#placement", w, h, p)) return;
    const float surface = p.y + h * 0.5f;
    const float r = 0.26f * h;
    BrushSettings& b = app.brush;
    if (ImGui::IsItemActive() && !app.customizing) {
        const float v = (ImGui::GetIO().MousePos.y - surface) / (1.5f * r);
        b.imbed = std::fmin(std::fmax(v, -1.0f), 1.0f);  // NaN gives -1
    }
    // The inverse of the mouse mapping above: both must use the same factor of 1.5 * r, or the
    // ring would not sit under the pointer.
    const ImVec2 c(p.x + w * 0.5f, surface + b.imbed * 1.5f * r);

    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), kBox, 3 * s);
    list->AddRectFilled(ImVec2(p.x, surface), ImVec2(p.x + w, p.y + h), IM_COL32(0x34, 0x28, 0x22, 255), 3 * s,
                        ImDrawFlags_RoundCornersBottom);
    list->AddLine(ImVec2(p.x, surface), ImVec2(p.x + w, surface), IM_COL32(0x14, 0x14, 0x14, 255), 2 * s);
    list->AddCircle(c, r, kAccent, 40, 2 * s);
    list->AddCircleFilled(c, 3 * s, kAccent);
    if (b.depthmask) {
        for (const float depth : {b.outerdepth, b.innerdepth}) {
            // Screen y grows downward, so a positive depth lies above the line, while a positive
            // imbed moves the ring below it. A depth of 1 is one ring radius.
            const float y = surface - depth * r;
            list->AddLine(ImVec2(c.x - r, y), ImVec2(c.x + r, y), IM_COL32(0xC8, 0xC8, 0xCD, 120), s);
            list->AddCircleFilled(ImVec2(c.x, y), 3.5f * s, IM_COL32(0x0F, 0x0F, 0x0F, 255));
        }
    }
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
        ImGui::SetTooltip("The brush (the ring) against the surface (the line).\nDrag the ring down to work below the "
                          "surface, up to work above it (Imbed).\nWith Depth Mask on, the two dots are the Outer and "
                          "Inner Depth.");
}

void gravityEditor(App& app, float w)
{
    const float s = app.uiScale, h = 84 * s;
    ImVec2 p;
    if (!widgetBox(app, "##grav", "/#gravity", w, h, p)) return;
    const ImVec2 c(p.x + w * 0.5f, p.y + h * 0.5f);
    // The camera's axes turn the flat drag into a direction in the scene, and below they turn the
    // stored direction back into a flat arrow. The same gravity therefore looks different when the
    // view turns.
    const vec3 right = app.camera.right(), up = app.camera.up();
    BrushSettings& b = app.brush;
    if (ImGui::IsItemActive() && !app.customizing) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const float dx = m.x - c.x, dy = m.y - c.y;
        // A press near the middle names no direction.
        if (dx * dx + dy * dy > 9) {
            // dy is negated by the minus because screen y grows downward: a press 10 above the
            // middle has dy = -10 and gives up * 10.
            const vec3 v = right * dx - up * dy;
            const float len = length(v);
            // Stored with length 1; the fixed direction stands in when the vector is too short to
            // divide by.
            b.gravityDir = len > 1e-20f ? v / len : vec3(0, 0, 1);
        }
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), kBox, 3 * s);
    const vec3 g = b.gravityDir;
    const float a = dot(g, right), e = dot(g, up);
    // Length of the part of gravity that lies in the view plane. Near 0 there is no arrow
    // direction, and a / m would divide by almost nothing.
    const float m = std::sqrt(a * a + e * e);
    // A strength of 0 greys the arrow, but the direction can still be set.
    const ImU32 colour = b.gravitystrength > 0 ? kAccent : kGrey;
    list->AddCircleFilled(c, 3 * s, colour);
    if (m > 0.0001f) {
        const ImVec2 dir(a / m, -e / m);
        const ImVec2 tip(c.x + 0.38f * h * dir.x, c.y + 0.38f * h * dir.y);
        list->AddLine(c, tip, colour, 2.5f * s);
        // At right angles to dir, as a * e - e * a is 0. It gives the two base corners of the
        // arrowhead.
        const ImVec2 side(e / m, a / m);
        list->AddTriangleFilled(ImVec2(tip.x + 8 * s * dir.x, tip.y + 8 * s * dir.y),
                                ImVec2(tip.x + 5 * s * side.x, tip.y + 5 * s * side.y),
                                ImVec2(tip.x - 5 * s * side.x, tip.y - 5 * s * side.y), colour);
    } else {
        // Gravity points into or out of the view.
        list->AddCircle(c, 7 * s, colour, 20, 2 * s);
    }
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
        ImGui::SetTooltip("Which way gravity pulls, as seen in the view right now.\nDrag in the box to point the "
                          "arrow. Gravity Strength sets how hard it pulls.");
}
}  // namespace

void App::buildGroup2Options()
{
    section.clear();
    for (const BrushParam& param : brushParams()) {
        const BrushParam* row = &param;  // the table is built once and never changes
        // Rows of the Tablet group go to another palette; the rest stay under Brush.
        const char* category = std::strcmp(row->group, "Tablet") == 0 ? "Preferences" : "Brush";
        Command* c = nullptr;
        switch (row->kind) {
        case kParamBool: {
            const bool global = std::strcmp(row->key, "livemorvuseglobal") == 0;
            c = &add(
                category, row->label, "", 0,
                [this, row, global] {
                    uint8_t& on = brush.*row->boolField;
                    on = on ? 0 : 1;
                    // The detail in use is swapped along with the switch: on takes the shared
                    // value, off takes the brush's own. The LiveMorv Detail slider writes back to
                    // the same pair.
                    if (global) brush.liveDetail = on ? liveMorvDetail : liveMorvDetailOwn;
                },
                [this, row] { return brush.*row->boolField != 0; });
            c->icon = "toggle";
            c->keepOpen = true;
            break;
        }
        case kParamFloat:
        case kParamInt: {
            const bool whole = row->kind == kParamInt;
            const float scale = whole ? 1 : row->scale;
            // The limits are in shown units: a row from 0 to 1 with a scale of 100 gets a slider
            // from 0 to 100.
            const float lo = row->min * scale, hi = row->max * scale;
            // Decimals are dropped for whole numbers, for a scale of 100 or more and for a range
            // of 100 or more. A row from 0 to 1 with a scale of 1 shows two.
            const char* format = whole || scale >= 100 || hi - lo >= 100 ? "%.0f" : "%.2f";
            c = &addSlider(
                category, row->label, [this, row] { return brushParamGet(brush, *row); },
                [this, row](float v) { brushParamSet(brush, *row, v); }, lo, hi, format, false, whole);
            break;
        }
        // Whatever is not a switch or a number is edited as a curve, so a new parameter kind ends
        // up here unless it gets its own case.
        default:
            c = &addWidget(category, row->label, [this, row](float w) { brushCurveEditor(*this, *row, w); });
            c->icon = "freehand";
            break;
        }
        // Runs for every kind, so each case has to set c before it breaks.
        c->help = row->help;
        c->shortLabel = row->group;
    }

    Command& place = addWidget("Brush", "Brush Placement", [this](float w) { placementEditor(*this, w); });
    place.icon = "deeper";
    place.shortLabel = "Depth";
    place.help = "The brush against the surface as a picture: drag the ring up or down to set Imbed";
    Command& gravity = addWidget("Brush", "Gravity Direction", [this](float w) { gravityEditor(*this, w); });
    gravity.icon = "down";
    gravity.shortLabel = "Depth";
    gravity.help = "Which way gravity pulls the morv as you sculpt. Drag in the box to point the arrow";
}
