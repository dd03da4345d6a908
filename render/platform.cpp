// The portable window hooks: the title bar's hit test, the pen state and its
// decoding, the file dialogs.
#include "render/platform.h"

#include <algorithm>
#include <cmath>

namespace platform
{

namespace
{
// The title bar area: titleBarArea writes these three and the short hitTest reads them. While the
// height is 0, no point is a caption, since y >= titleH already answers client.
int gTitleH = 0;
int gBtnX0 = 0;
int gBtnX1 = 0;
bool gPen = false;
float gPressure = 1.0f;

constexpr int kBorder = 6;
}  // namespace

Hit hitTest(int x, int y, int w, int h, bool maximised, int titleH, int btnX0, int btnX1)
{
    if (!maximised) {
        const bool left = x <= kBorder - 1;
        const bool right = x >= w - kBorder;
        const bool top = y <= kBorder - 1;
        const bool bottom = y >= h - kBorder;
        // Corners go before the sides; a corner point also satisfies left or right and would
        // otherwise resize in one direction only.
        if (left && top) return Hit::topLeft;
        if (right && top) return Hit::topRight;
        if (left && bottom) return Hit::bottomLeft;
        if (right && bottom) return Hit::bottomRight;
        if (left) return Hit::left;
        if (right) return Hit::right;
        if (top) return Hit::top;
        if (bottom) return Hit::bottom;
    } else if (y < 0) {
        // A negative y is also below titleH, so without this exit it could come out as caption.
        return Hit::client;
    }
    if (y >= titleH) return Hit::client;
    if (x < btnX0 || x >= btnX1) return Hit::caption;
    return Hit::client;
}

Hit hitTest(int x, int y, int w, int h, bool maximised)
{
    return hitTest(x, y, w, h, maximised, gTitleH, gBtnX0, gBtnX1);
}

void titleBarArea(int height, int x0, int x1)
{
    gTitleH = height;
    gBtnX0 = x0;
    gBtnX1 = x1;
}

bool nativeDialogs()
{
    return true;
}

std::string fileDialog(bool, const char*, const char*, const char*)
{
    return std::string();
}

float penPressure()
{
    return gPen ? std::max(gPressure, 0.0f) : 1.0f;
}

bool penActive()
{
    return gPen;
}

namespace
{
// The value of valuator axis in e, when the event carries it.
bool axisValue(const PenEvent& e, int axis, double& value)
{
    // The size check must come before the mask is indexed, as an event may carry fewer bytes than
    // the axis needs.
    if (axis < 0 || size_t(axis / 8) >= e.mask.size() || !(e.mask[size_t(axis / 8)] & (1u << (axis % 8))))
        return false;
    // Values are packed, so the index is a count of set bits: with mask 0b1101, axis 3 has bits 0
    // and 2 below it and reads values[2].
    size_t at = 0;  // set bits below axis
    for (int i = 0; i < axis; ++i)
        if (e.mask[size_t(i / 8)] & (1u << (i % 8))) ++at;
    if (at >= e.values.size()) return false;
    value = e.values[at];
    return true;
}
}  // namespace

PenState penDecode(const PenState& before, const std::vector<PenDevice>& devices, const PenEvent& e)
{
    const PenState none;
    if (e.kind == PenEventKind::leave) return none;
    const PenDevice* device = nullptr;
    for (const PenDevice& d : devices)
        if (d.id == e.source) device = &d;
    if (!device || device->pressureAxis < 0) return none;
    if (e.kind == PenEventKind::release && e.button == 1) return none;
    // Entering alone doesn't start a pen; the next motion, press or non-tip release of the device
    // does.
    if (e.kind == PenEventKind::enter) return before;

    PenState s = before;
    s.pen = true;
    double value = 0;
    // An empty range would divide by zero below.
    if (!(device->max != device->min)) {
        s.pressure = 1;
    } else if (axisValue(e, device->pressureAxis, value)) {
        // With a range of 0 to 2048, a value of 512 gives 0.25.
        const double p = (value - device->min) / (device->max - device->min);
        // Clamping doesn't remove a NaN, so a non-finite result keeps the last pressure.
        if (std::isfinite(p)) s.pressure = float(std::clamp(p, 0.0, 1.0));
    }
    return s;
}

void penEvent(const std::vector<PenDevice>& devices, const PenEvent& e)
{
    const PenState s = penDecode({gPen, gPressure}, devices, e);
    gPen = s.pen;
    gPressure = s.pressure;
}

}  // namespace platform
