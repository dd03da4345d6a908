// The ball-figure commands: the two buttons that start a figure, the skin
// and display sliders bound to the figure's record, the display colour and
// the preference for the size of clicked balls.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"

namespace
{
const char kHowTo[] =
    "Drag on a ball to grow a new one from it (how far you drag is its size). W: drag a ball to move it and what "
    "hangs from it. E: drag to change its size. Alt+click deletes a ball. With X symmetry the other side follows";

// A slider bound to an int field of the active figure's record, showing the
// field divided by `scale`.
struct BoundSlider
{
    const char* label;
    int32_t MorvSub::*field;
    int low, high;  // the field's range
    float scale;
    float min, max;  // the slider's range
    const char* format;
    const char* help;
};

const BoundSlider kBound[] = {
    {"MorvSphere Unified Resolution", &MorvSub::unifiedResolution, 16, 400, 1, 16, 400, "%.0f",
     "How fine the unified skin is: cells along the figure's longest side"},
    {"MorvSphere Unified Smooth", &MorvSub::unifiedSmooth, 0, 40, 1, 0, 40, "%.0f",
     "How much the unified skin is smoothed where balls meet"},
    {"MorvSphere Adaptive Density", &MorvSub::adaptivePolygons, 200, 200000, 1000, 0.2f, 200, "%.1f",
     "About how many polygons the adaptive skin has, in thousands"},
    {"MorvSphere Display Density", &MorvSub::displayDensity, 6, 32, 1, 6, 32, "%.0f", "How round the balls are drawn"},
};

Command& button(App& app, const char* category, const char* label, const char* icon, const std::string& help,
                std::function<void()> action)
{
    Command& c = app.add(category, label, "", 0, std::move(action), nullptr);
    c.icon = icon;
    c.help = help;
    return c;
}
}  // namespace

void App::addMorvSphereCommands()
{
    auto figure = [this]() -> MorvSub* {
        SubTool* t = scene.activeFigure();
        return t ? &t->ballFigure : nullptr;
    };
    auto started = [this](const std::string& answer) {
        reportStatus(answer);
        setTool(brush.kind, -1, 0, 0);
        updateScale();
        frameView();
    };

    button(*this, "Tool", "MorvSphere", "sphere",
           std::string("A new subtool that is a figure built from balls, starting with one. ") + kHowTo,
           [this, started] { started(scene.morvNew()); })
        .keepOpen = true;
    button(*this, "Tool", "MorvSphere Figure", "sphere",
           std::string("A standing figure of 21 balls to pose and change, then skin. ") + kHowTo,
           [this, started] { started(scene.morvFigure()); })
        .keepOpen = true;

    for (const BoundSlider& b : kBound) {
        const MorvSub defaults;
        const float shown = float(defaults.*b.field) / b.scale;
        Command& c = addSlider(
            "Tool", b.label,
            [figure, b, shown] {
                const MorvSub* f = figure();
                return f ? float(f->*b.field) / b.scale : shown;
            },
            [this, figure, b](float v) {
                MorvSub* f = figure();
                if (!f || !std::isfinite(v)) return;
                const double scaled = std::clamp(double(v) * double(b.scale), double(b.low), double(b.high));
                f->*b.field = int32_t(std::lround(scaled));
                if (f->skinPreview != 0 || b.field == &MorvSub::displayDensity) scene.morvRebuild(scene.activeTool());
            },
            b.min, b.max, b.format, false, b.scale == 1);
        c.icon = "slider";
        c.help = b.help;
    }

    button(*this, "Tool", "MorvSphere Display Color", "showpaint", "The balls take the colour in the colour picker",
           [this, figure] {
               MorvSub* f = figure();
               if (!f) {
                   reportStatus("error: this subtool is not a MorvSphere figure");
                   return;
               }
               f->ballColor = brush.color;
               scene.morvRebuild(scene.activeTool());
               setStatus("The balls take the colour you paint with");
           });

    Command& radius = addSlider(
        "Preferences", "MorvSphere Min Draw Radius", [this] { return 100 * minDrawRadius; },
        [this](float v) {
            if (std::isfinite(v)) minDrawRadius = v / 100;
        },
        0.5f, 20, "%.1f", false, false);
    radius.icon = "slider";
    radius.help = "The smallest ball a click makes, in hundredths of the figure's size";
}
