/*
 * Tests the window-system helpers without opening a window: title bar hit testing, pen pressure
 * from X Input 2 events, move and resize directions, and line wrapping for the error box. The pen
 * tests build device descriptions and raw events by hand, convert them to PenDevice and PenEvent,
 * and run those through penDecode, which takes the previous state and returns the next. The title
 * bar area and the pen state read by penActive are kept inside the platform code, so tests that
 * change them put the defaults back before they end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/platform.h"
#include "render/platform_x11.h"

using platform::Hit;

TEST(Platform, TitleBarHitTestTable)
{
    // A 800 x 600 client area, title bar 30 high, interface controls over [100, 700).
    struct Case
    {
        int x, y;
        bool maximised;
        Hit expected;
    };
    // The rows sit on both sides of the boundaries. The resize border is 6 wide: x = 5 is still
    // the corner and x = 6 is not, and on the right 794 = 800 - 6 is the first corner column while
    // 793 is plain top. The control range is half open, so 99 is caption, 100 and 699 are client,
    // and 700 is caption again.
    const Case cases[] = {
        {0, 0, false, Hit::topLeft},       {5, 5, false, Hit::topLeft},     {6, 5, false, Hit::top},
        {794, 0, false, Hit::topRight},    {793, 3, false, Hit::top},       {0, 594, false, Hit::bottomLeft},
        {799, 599, false, Hit::bottomRight}, {2, 300, false, Hit::left},    {797, 300, false, Hit::right},
        {400, 597, false, Hit::bottom},    {400, 3, false, Hit::top},       {50, 10, false, Hit::caption},
        {99, 29, false, Hit::caption},     {100, 10, false, Hit::client},   {699, 10, false, Hit::client},
        {700, 10, false, Hit::caption},    {400, 30, false, Hit::client},   {400, 300, false, Hit::client},
        // Maximised: no resize borders; above the client area is client.
        {0, 0, true, Hit::caption},        {400, 2, true, Hit::client},     {50, 2, true, Hit::caption},
        {50, -3, true, Hit::client},       {799, 599, true, Hit::client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::hitTest(c.x, c.y, 800, 600, c.maximised, 30, 100, 700), c.expected)
            << c.x << "," << c.y << (c.maximised ? " maximised" : "");

    // Without a title bar no point is caption.
    for (int x : {10, 50, 400, 790})
        EXPECT_EQ(platform::hitTest(x, 10, 800, 600, true, 0, 100, 700), Hit::client) << x;
}

TEST(Platform, StoredTitleBarAreaAndLinuxDefaults)
{
    // A bar 24 high with controls over [10, 20). The shorter hitTest call reads this stored area,
    // so x = 5 is caption and x = 15 falls on the controls. Maximised is set because x = 5 would
    // otherwise lie in the left resize border.
    platform::titleBarArea(24, 10, 20);
    EXPECT_EQ(platform::hitTest(5, 12, 800, 600, true), Hit::caption);
    EXPECT_EQ(platform::hitTest(15, 12, 800, 600, true), Hit::client);
    // The stored area outlives the test, so it is cleared here for whatever runs next in the
    // process.
    platform::titleBarArea(0, 0, 0);

    EXPECT_TRUE(platform::nativeDialogs());
    EXPECT_EQ(platform::fileDialog(true, "Save", "All\0*.*\0", "obj"), "");
    EXPECT_FALSE(platform::penActive());
    EXPECT_EQ(platform::penPressure(), 1.0f);
}

namespace
{
using platform::PenDevice;
using platform::PenEvent;
using platform::PenEventKind;
using platform::PenState;

constexpr Atom kPressure = 77;  // the "Abs Pressure" label as the test's server would name it
constexpr Atom kOther = 78;

// A slave device as X Input 2 describes it: valuators with their labels and
// ranges, pressure or not.
struct FakeDevice
{
    struct Axis
    {
        Atom label;
        double min, max;
    };
    // info points at the storage of classes, whose entries point into valuators. Neither vector
    // may be resized once the constructor has linked them, and the device must stay alive while
    // its info is read.
    std::vector<XIValuatorClassInfo> valuators;
    std::vector<XIAnyClassInfo*> classes;
    XIDeviceInfo info{};

    FakeDevice(int id, const std::vector<Axis>& axes)
    {
        // Sized in full before an address is taken; growing the vector afterwards would leave
        // classes pointing at freed storage.
        valuators.resize(axes.size());
        for (size_t i = 0; i < axes.size(); ++i) {
            valuators[i].type = XIValuatorClass;
            valuators[i].sourceid = id;
            valuators[i].number = int(i);
            valuators[i].label = axes[i].label;
            valuators[i].min = axes[i].min;
            valuators[i].max = axes[i].max;
        }
        // X Input 2 lists classes of different kinds as pointers to a common header, and the type
        // field set above tells the reader which structure to cast back to.
        for (XIValuatorClassInfo& v : valuators) classes.push_back(reinterpret_cast<XIAnyClassInfo*>(&v));
        info.deviceid = id;
        info.use = XISlavePointer;
        info.num_classes = int(classes.size());
        info.classes = classes.data();
    }
};

// A motion, press or release event of device id carrying the valuators set
// in values (by number), as X Input 2 packs them.
PenEvent xiEvent(int type, int id, const std::vector<std::pair<int, double>>& values, int button = 1)
{
    // Four bytes give one bit to each of the 32 axes the loop below walks.
    unsigned char mask[4] = {};
    std::vector<double> packed;
    for (const auto& [axis, value] : values) XISetMask(mask, axis);
    // The values array has one entry per set mask bit, in rising axis order and without gaps.
    // Walking the axes gives that order whatever the order of the pairs: {{2, 768}} alone sets bit
    // 2 and puts 768 at index 0, not at index 2.
    for (int axis = 0; axis < 32; ++axis)
        for (const auto& [a, value] : values)
            if (a == axis) packed.push_back(value);
    XIDeviceEvent e{};
    e.evtype = type;
    e.deviceid = e.sourceid = id;
    // For a press or release, detail holds the button number; a motion has none.
    e.detail = type == XI_Motion ? 0 : button;
    e.valuators.mask_len = sizeof mask;
    e.valuators.mask = mask;
    e.valuators.values = packed.data();
    // The event borrows mask and packed, which are locals, so it has to be converted before this
    // function returns.
    return platform::penEventFromXI(e);
}
}  // namespace

TEST(PenInput, PressureFromTheValuatorRange)
{
    // The pressure valuator sits third, after x and y, as tablets have it.
    struct Case
    {
        double min, max, value;
        float pressure;
    };
    // Pressure is (value - min) / (max - min), clamped to 0..1. With 100..1100, a value of 600
    // gives 500 / 1000 = 0.5; with the reversed range 1000..0, 250 gives -750 / -1000 = 0.75.
    // Equal ends would divide by zero, and the expected answer there is full pressure.
    const Case cases[] = {
        {0, 1000, 250, 0.25f},    {0, 1000, 1000, 1.0f},    {100, 1100, 600, 0.5f},  // min above 0
        {1000, 0, 250, 0.75f},                                                      // reversed
        {500, 500, 500, 1.0f},    {500, 500, 0, 1.0f},                              // equal min and max
        {0, 1000, 2500, 1.0f},    {0, 1000, -40, 0.0f},     {100, 1100, 50, 0.0f},   // out of range
    };
    for (const Case& c : cases) {
        FakeDevice pen(11, {{kOther, 0, 4096}, {kOther, 0, 4096}, {kPressure, c.min, c.max}});
        const std::vector<PenDevice> devices = {platform::penDeviceFromXI(pen.info, kPressure)};
        ASSERT_EQ(devices[0].pressureAxis, 2);
        // Decoding starts from a default state both times, so the pressure has to come from this
        // one event and not from an earlier one.
        for (int type : {XI_Motion, XI_ButtonPress}) {
            const PenState s =
                platform::penDecode({}, devices, xiEvent(type, 11, {{0, 10}, {1, 20}, {2, c.value}}));
            EXPECT_TRUE(s.pen);
            EXPECT_FLOAT_EQ(s.pressure, c.pressure) << c.min << ".." << c.max << " at " << c.value;
        }
    }
}

TEST(PenInput, PenStateFollowsTheEvents)
{
    // The pen has pressure on axis 2 and the eraser on axis 0, so the same axis number means
    // different things per device: axis 0 is a position for device 11 but pressure for device 12.
    FakeDevice pen(11, {{kOther, 0, 4096}, {kOther, 0, 4096}, {kPressure, 0, 1024}});
    FakeDevice eraser(12, {{kPressure, 0, 2048}});  // a tablet's other tool end: a pen too
    FakeDevice mouse(4, {{kOther, 0, 1920}, {kOther, 0, 1080}});
    const std::vector<PenDevice> devices = {platform::penDeviceFromXI(pen.info, kPressure),
                                            platform::penDeviceFromXI(eraser.info, kPressure),
                                            platform::penDeviceFromXI(mouse.info, kPressure)};
    // -1 marks a device that has no valuator with the pressure label.
    EXPECT_EQ(devices[2].pressureAxis, -1);

    XIEnterEvent crossing{};
    crossing.sourceid = 11;
    // Enter and leave events have a structure of their own, without valuators, so they can tell
    // which device is involved but not how hard it presses. The one crossing object is refilled
    // and converted at once on each call.
    auto cross = [&](int type, int source) {
        crossing.evtype = type;
        crossing.sourceid = source;
        return platform::penCrossingFromXI(crossing);
    };
    struct Step
    {
        const char* what;
        PenEvent event;
        bool pen;
        float pressure;
    };
    // The rows form one sequence, each starting from the state the row above left, so their order
    // matters. The motion without pressure shows 0.25 because the touch before it sent 256 of
    // 1024, and the pen entering keeps 0.5 from the eraser's 1024 of 2048. Releasing button 1 ends
    // the pen state, while releasing button 2 leaves it as it was.
    const Step steps[] = {
        {"the pen enters: nothing known yet", cross(XI_Enter, 11), false, 1},
        {"it hovers without touching", xiEvent(XI_Motion, 11, {{0, 5}, {1, 5}, {2, 0}}), true, 0},
        {"the tip touches", xiEvent(XI_ButtonPress, 11, {{0, 5}, {1, 5}, {2, 256}}), true, 0.25f},
        {"a motion without pressure keeps the last", xiEvent(XI_Motion, 11, {{0, 6}}), true, 0.25f},
        {"pressed harder", xiEvent(XI_Motion, 11, {{2, 768}}), true, 0.75f},
        {"a barrel button goes up", xiEvent(XI_ButtonRelease, 11, {{2, 768}}, 2), true, 0.75f},
        {"the tip lifts", xiEvent(XI_ButtonRelease, 11, {{2, 0}}), false, 1},
        {"it hovers again", xiEvent(XI_Motion, 11, {{2, 0}}), true, 0},
        {"the mouse moves", xiEvent(XI_Motion, 4, {{0, 100}, {1, 100}}), false, 1},
        {"the eraser touches", xiEvent(XI_ButtonPress, 12, {{0, 1024}}), true, 0.5f},
        {"the pen enters while the eraser is on", cross(XI_Enter, 11), true, 0.5f},
        {"the pointer leaves", cross(XI_Leave, 11), false, 1},
        {"an unknown device", xiEvent(XI_Motion, 99, {{2, 512}}), false, 1},
    };
    PenState s;
    for (const Step& step : steps) {
        s = platform::penDecode(s, devices, step.event);
        EXPECT_EQ(s.pen, step.pen) << step.what;
        EXPECT_FLOAT_EQ(s.pressure, step.pressure) << step.what;
    }

    // The window's own state moves through the same decode: a device list
    // without a pressure valuator leaves full pressure and no pen.
    const std::vector<PenDevice> mice = {devices[2]};
    platform::penEvent(mice, xiEvent(XI_ButtonPress, 4, {{0, 100}, {1, 100}}));
    EXPECT_FALSE(platform::penActive());
    EXPECT_EQ(platform::penPressure(), 1.0f);
    platform::penEvent(devices, xiEvent(XI_ButtonPress, 11, {{2, 512}}));
    EXPECT_TRUE(platform::penActive());
    EXPECT_FLOAT_EQ(platform::penPressure(), 0.5f);
    // The leave event also resets the process-wide pen state, which other tests expect to be idle.
    platform::penEvent(devices, cross(XI_Leave, 11));
    EXPECT_FALSE(platform::penActive());
    EXPECT_EQ(platform::penPressure(), 1.0f);
}

// The numbers match the directions of the X11 _NET_WM_MOVERESIZE message: 0 to 7 run clockwise
// from the top-left corner and 8 moves the window. The client area starts neither, hence -1.
TEST(Platform, MoveResizeDirectionsOfTheHitParts)
{
    const std::pair<Hit, int> cases[] = {
        {Hit::topLeft, 0},     {Hit::top, 1},    {Hit::topRight, 2}, {Hit::right, 3},   {Hit::bottomRight, 4},
        {Hit::bottom, 5},      {Hit::bottomLeft, 6}, {Hit::left, 7}, {Hit::caption, 8}, {Hit::client, -1},
    };
    for (const auto& [hit, direction] : cases) EXPECT_EQ(platform::moveResizeDirection(hit), direction) << int(hit);
}

TEST(Platform, ErrorBoxLines)
{
    // One pixel a byte, lines at most 10 wide.
    auto bytes = [](const std::string& s, void*) { return int(s.size()); };
    struct Case
    {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string e = "\xc3\xa9";  // two bytes, one character
    // Words are joined while the line fits: "Could not" is 9 wide, and adding "start" would make
    // 15. Runs of blanks shrink to one space, each newline opens a line even when nothing follows
    // it, and a carriage return is dropped. A word wider than the limit is cut, so the 22-byte
    // path becomes pieces of 10, 10 and 2.
    const Case cases[] = {
        {"", {""}},
        {"Short one", {"Short one"}},
        {"Could not start the window system.", {"Could not", "start the", "window", "system."}},
        {"two\nlines", {"two", "lines"}},
        {"end\r\n\n", {"end", "", ""}},
        {"a   spaced\ttext", {"a spaced", "text"}},
        {"/a/very/long/path/name", {"/a/very/lo", "ng/path/na", "me"}},
        {"x " + e + e + e + e + e + e, {"x", e + e + e + e + e, e}},  // no cut inside a character
    };
    for (const Case& c : cases) EXPECT_EQ(platform::wrapLines(c.text, 10, bytes, nullptr), c.lines) << c.text;
}
