// The Color commands: the picker with the main and second colour, the two
// swatches, filling the active subtool and the paint display switch.
#include <algorithm>
#include <utility>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Clamping comes first, because a negative value has no defined unsigned conversion and one above
// 1 would spill into the next channel's bits. The fraction is cut off: 0.5 gives 127.5 and is
// stored as 127. Alpha is fixed at 255.
ImU32 packed(vec3 c)
{
    auto channel = [](float v) { return ImU32(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return IM_COL32(channel(c.x), channel(c.y), channel(c.z), 255);
}

void swapColors(App& app)
{
    std::swap(app.brush.color, app.secondColor);
}

// Draws the picker at width w. On the left shelf it is padded and nothing follows it; elsewhere
// the two overlapping colour boxes come below, and a click on them swaps the colours.
void colorPicker(App& app, float w)
{
    const float s = app.uiScale;
    const std::string prefix = app.widgetPrefix;
    const bool leftShelf = prefix == "shelf.left";
    if (leftShelf) ImGui::BeginGroup();
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::SetNextItemWidth(w);
    // The picker writes through the address of x as if it were an array of three floats, so x, y
    // and z must lie side by side in vec3. The brush colour changes at once, with no apply step.
    ImGui::ColorPicker3("##picker", &app.brush.color.x, colorPickerFlags(w, s));
    if (leftShelf) {
        const float tall = ImGui::GetItemRectMax().y - top;
        // Fills the group up to a height of w. With w = 200, a picker 150 tall and a spacing of 4,
        // the filler is 46 high, and 150 + 4 + 46 gives 200.
        if (tall < w) ImGui::Dummy(ImVec2(w, w - tall - ImGui::GetStyle().ItemSpacing.y));
        ImGui::EndGroup();
        return;
    }

    // d is the side of one colour box. The pair takes 1.6 d across, so the 0.42 limit keeps it
    // within about two thirds of w: at w = 100 and scale 1, d is 42 and the pair 67.2 wide.
    const float d = std::min(46 * s, 0.42f * w);
    if (ImGui::InvisibleButton("##swap", ImVec2(1.6f * d, 1.25f * d))) swapColors(app);
    app.noteItem(prefix + "/#swapcolors");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The main color and the second color. Click to swap them (V)");
    const ImVec2 o = ImGui::GetItemRectMin();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The second colour's box sits lower and to the right and is drawn first, so that the main
    // colour's box covers the corner where they overlap.
    const ImVec2 b0(o.x + 0.6f * d, o.y + 0.25f * d), b1(o.x + 1.6f * d, o.y + 1.25f * d);
    list->AddRectFilled(b0, b1, packed(app.secondColor), 3 * s);
    list->AddRect(b0, b1, IM_COL32(20, 20, 22, 255), 3 * s, 0, 1);
    const ImVec2 a1(o.x + d, o.y + d);
    list->AddRectFilled(o, a1, packed(app.brush.color), 3 * s);
    list->AddRect(o, a1, IM_COL32(235, 235, 238, 255), 3 * s, 0, 1.5f * s);
}

// Index 0 shows the main colour and index 1 the second. Only the second reacts to a click, and
// since the swap happens before the drawing, the new colour shows in the same frame.
void swatch(App& app, int index, float w)
{
    const float s = app.uiScale;
    const float side = std::min(46 * s, w);
    const bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(side, side));
    if (clicked && index == 1) swapColors(app);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", index == 0 ? "The main color: what the Paint brush lays down"
                                           : "The second color. Click to swap it with the main color (V)");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(a, b, packed(index == 0 ? app.brush.color : app.secondColor), 2 * s);
    list->AddRect(a, b, index == 0 ? IM_COL32(0, 0, 0, 255) : IM_COL32(20, 20, 22, 255), 2 * s, 0, 1);
}
}  // namespace

// Below 210 units at the current scale the number fields are left out. At scale 1.5 the limit is
// 315, so a picker 300 wide has none.
int colorPickerFlags(float width, float scale)
{
    int flags = ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoLabel |
                ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview;
    if (width < 210 * scale) flags |= ImGuiColorEditFlags_NoInputs;
    return flags;
}

void App::buildColorCommands()
{
    Command& picker = addWidget("Color", "Color Picker", [this](float w) { colorPicker(*this, w); });
    picker.icon = "showpaint";
    picker.shortLabel = "Color";
    picker.help = "The MorvPaint color the Paint brush and Fill use";

    struct Swatch
    {
        const char* label;
        const char* shortLabel;
        const char* help;
    };
    // The row's place is the index handed to swatch, so the main colour must stay first. The loop
    // below runs to 2 and has to change along with the number of rows.
    static const Swatch swatches[] = {
        {"Main Color", "Main", "The main color"},
        {"Secondary Color", "Second", "The second color: a click swaps it with the main color"},
    };
    for (int i = 0; i < 2; ++i) {
        Command& c = addWidget("Color", swatches[i].label, [this, i](float w) { swatch(*this, i, w); });
        c.icon = "showpaint";
        c.shortLabel = swatches[i].shortLabel;
        c.help = swatches[i].help;
    }

    Command& fill = add("Color", "Fill Subtool with Current Color", nullptr, 0,
                        [this] {
                            scene.fillColor(brush.color);
                            // Turns the paint display on, so the fill can be seen even if the
                            // colours were hidden before.
                            view.paint = 1;
                        },
                        nullptr);
    fill.name = "Fill Subtool";
    fill.shortLabel = "Fill";
    fill.icon = "fill";
    fill.help = "Paints the whole active subtool with the current color (masked parts keep theirs)";

    // The negation leaves 0 or 1 in view.paint, the same 1 that the fill command stores.
    Command& paint = add("Color", "Show MorvPaint Colors", nullptr, 0, [this] { view.paint = !view.paint; },
                         [this] { return view.paint != 0; });
    paint.icon = "showpaint";
    paint.shortLabel = "Paint";
}
