// The window hooks on X11. A connection of their own to the window's display
// follows the pointer devices through X Input 2: pressure comes from a
// device's "Abs Pressure" valuator, and a press on the own title bar hands
// the move or resize to the window manager (_NET_WM_MOVERESIZE). The error
// box is plain Xlib on yet another connection.
#if !defined(_WIN32)

#include "render/platform_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform
{

namespace
{
GLFWwindow* gWindow = nullptr;
bool gOwnTitle = false;

Display* gX = nullptr;  // the hooks' own connection
Display* gBox = nullptr;  // the error box's connection while it shows
Window gXWindow = 0;
int gXi = -1;  // the X Input extension's major opcode
Atom gPressureLabel = 0;
std::vector<PenDevice> gDevices;

// The last press on the caption, for the double-click.
struct CaptionPress
{
    Time time = 0;
    int x = 0, y = 0;
};
CaptionPress gCaption;
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

// A press on the caption or a border whose drag goes to the window manager
// once the pointer moves (so a click or a double-click stays a click).
struct PendingDrag
{
    int direction = -1;  // -1: none
    int device = 0;
    double x = 0, y = 0, rootX = 0, rootY = 0;
};
PendingDrag gDrag;
constexpr double kDragStart = 3;  // pixels the pointer moves before the drag begins

XErrorHandler gPrevHandler = nullptr;

// Errors of the hooks' own requests (a window gone, a device unplugged) are
// expected and dropped; every other connection's go where they went before.
int onXError(Display* d, XErrorEvent* e)
{
    if (d == gX || d == gBox) return 0;
    return gPrevHandler ? gPrevHandler(d, e) : 0;
}

// Set again before the hooks' own requests: GLFW puts the default handler
// back after its own guarded calls.
void setErrorHandler()
{
    const XErrorHandler before = XSetErrorHandler(onXError);
    if (before != onXError) gPrevHandler = before;
}

// GLFW's display when the window system is X11.
Display* glfwDisplay()
{
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
    if (glfwGetPlatform() != GLFW_PLATFORM_X11) return nullptr;
#endif
    return glfwGetX11Display();
}

void closeHooks()
{
    if (gX) XCloseDisplay(gX);
    gX = nullptr;
    gXWindow = 0;
    gDevices.clear();
    gCaption = {};
    gDrag = {};
}

// Reads the slave pointer devices and selects their events on the window:
// motion and buttons per device (a selection for all devices would take the
// master devices' events, and with them GLFW's core events, from GLFW's
// connection), crossings for all of them.
void readDevices()
{
    gDevices.clear();
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(gX, XIAllDevices, &n);
    std::vector<int> slaves;
    for (int i = 0; i < n; ++i) {
        if (info[i].use != XISlavePointer && info[i].use != XIFloatingSlave) continue;
        gDevices.push_back(penDeviceFromXI(info[i], gPressureLabel));
        slaves.push_back(info[i].deviceid);
    }
    if (info) XIFreeDeviceInfo(info);

    unsigned char crossing[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(crossing, XI_Enter);
    XISetMask(crossing, XI_Leave);
    unsigned char device[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(device, XI_Motion);
    XISetMask(device, XI_ButtonPress);
    XISetMask(device, XI_ButtonRelease);
    std::vector<XIEventMask> masks;
    masks.push_back({XIAllDevices, int(sizeof crossing), crossing});
    for (int id : slaves) masks.push_back({id, int(sizeof device), device});
    XISelectEvents(gX, gXWindow, masks.data(), int(masks.size()));
    XFlush(gX);
}

bool wmSupports(Display* d, Atom what)
{
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, what) != atoms + count;
    }
    if (data) XFree(data);
    return found;
}

// Hands the drag of a press to the window manager. Without one that
// supports it nothing happens and the press stays the interface's.
void startMoveResize(int direction, double rootX, double rootY, int device)
{
    const Atom moveResize = XInternAtom(gX, "_NET_WM_MOVERESIZE", False);
    if (direction < 0 || !wmSupports(gX, moveResize)) return;
    // The press's grabs end first, so that the window manager can take the
    // pointer.
    if (Display* g = glfwDisplay()) {
        XUngrabPointer(g, CurrentTime);
        XSync(g, False);
    }
    XIUngrabDevice(gX, device, CurrentTime);

    // The button's release goes to the window manager: the interface sees
    // the pointer leave and the button go up, so the press clicks nothing.
    XEvent leave;
    std::memset(&leave, 0, sizeof leave);
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.window = gXWindow;
    leave.xcrossing.root = DefaultRootWindow(gX);
    leave.xcrossing.mode = NotifyNormal;
    leave.xcrossing.detail = NotifyAncestor;
    leave.xcrossing.same_screen = True;
    XSendEvent(gX, gXWindow, False, LeaveWindowMask, &leave);
    XEvent release;
    std::memset(&release, 0, sizeof release);
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = gXWindow;
    release.xbutton.root = DefaultRootWindow(gX);
    release.xbutton.button = Button1;
    release.xbutton.state = Button1Mask;
    release.xbutton.same_screen = True;
    XSendEvent(gX, gXWindow, False, ButtonReleaseMask, &release);

    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = gXWindow;
    e.xclient.message_type = moveResize;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(std::lround(rootX));
    e.xclient.data.l[1] = long(std::lround(rootY));
    e.xclient.data.l[2] = direction;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // a normal application
    XSendEvent(gX, DefaultRootWindow(gX), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(gX);
}

void titleBarPress(const XIDeviceEvent& e)
{
    gDrag = {};
    if (!gOwnTitle || !gWindow || e.detail != 1) return;
    int w = 0, h = 0;
    glfwGetWindowSize(gWindow, &w, &h);
    const bool maximised = glfwGetWindowAttrib(gWindow, GLFW_MAXIMIZED) != 0;
    const int x = int(std::floor(e.event_x)), y = int(std::floor(e.event_y));
    const Hit hit = hitTest(x, y, w, h, maximised);
    if (hit == Hit::client) return;
    if (hit == Hit::caption) {
        const bool twice = gCaption.time != 0 && e.time - gCaption.time <= kDoubleClickMs &&
                           std::abs(x - gCaption.x) <= kDoubleClickSlop && std::abs(y - gCaption.y) <= kDoubleClickSlop;
        if (twice) {
            gCaption = {};
            if (maximised) glfwRestoreWindow(gWindow);
            else glfwMaximizeWindow(gWindow);
            return;
        }
        gCaption = {e.time, x, y};
    }
    gDrag = {moveResizeDirection(hit), e.sourceid, e.event_x, e.event_y, e.root_x, e.root_y};
}

// Follows the pending drag's device; true when it moved far enough.
bool dragMoved(const XIDeviceEvent& e)
{
    if (gDrag.direction < 0 || e.sourceid != gDrag.device) return false;
    if (e.evtype == XI_ButtonRelease && e.detail == 1) {
        gDrag = {};
        return false;
    }
    return e.evtype == XI_Motion && std::hypot(e.event_x - gDrag.x, e.event_y - gDrag.y) >= kDragStart;
}

// The drag begins when the button is still held once the events read so far
// are through.
void startPendingDrag()
{
    int buttons = 0;
    XIButtonState state{};
    XIModifierState mods{};
    XIGroupState group{};
    Window root = 0, child = 0;
    double rx = 0, ry = 0, wx = 0, wy = 0;
    int master = gDrag.device;
    // The button state lives in the slave's master pointer.
    int n = 0;
    if (XIDeviceInfo* info = XIQueryDevice(gX, gDrag.device, &n)) {
        if (n > 0 && info[0].use == XISlavePointer) master = info[0].attachment;
        XIFreeDeviceInfo(info);
    }
    if (XIQueryPointer(gX, master, gXWindow, &root, &child, &rx, &ry, &wx, &wy, &state, &mods, &group)) {
        buttons = state.mask_len > 0 && XIMaskIsSet(state.mask, 1) ? 1 : 0;
        if (state.mask) XFree(state.mask);
    }
    const PendingDrag drag = gDrag;
    gDrag = {};
    if (buttons) startMoveResize(drag.direction, drag.rootX, drag.rootY, drag.device);
}
}  // namespace

PenDevice penDeviceFromXI(const XIDeviceInfo& info, Atom pressureLabel)
{
    PenDevice d;
    d.id = info.deviceid;
    for (int i = 0; i < info.num_classes; ++i) {
        if (!info.classes[i] || info.classes[i]->type != XIValuatorClass) continue;
        const XIValuatorClassInfo* v = reinterpret_cast<const XIValuatorClassInfo*>(info.classes[i]);
        if (pressureLabel == 0 || v->label != pressureLabel) continue;
        d.pressureAxis = v->number;
        d.min = v->min;
        d.max = v->max;
        break;
    }
    return d;
}

std::vector<PenDevice> hookedDevices()
{
    return gDevices;
}

PenEvent penEventFromXI(const XIDeviceEvent& e)
{
    PenEvent p;
    p.kind = e.evtype == XI_ButtonPress     ? PenEventKind::press
             : e.evtype == XI_ButtonRelease ? PenEventKind::release
                                            : PenEventKind::motion;
    p.source = e.sourceid;
    if (p.kind != PenEventKind::motion) p.button = e.detail;
    const int len = std::max(0, e.valuators.mask_len);
    p.mask.assign(e.valuators.mask, e.valuators.mask + len);
    size_t set = 0;
    for (int i = 0; i < len * 8; ++i)
        if (XIMaskIsSet(e.valuators.mask, i)) ++set;
    if (e.valuators.values) p.values.assign(e.valuators.values, e.valuators.values + set);
    return p;
}

PenEvent penCrossingFromXI(const XIEnterEvent& e)
{
    PenEvent p;
    p.kind = e.evtype == XI_Leave ? PenEventKind::leave : PenEventKind::enter;
    p.source = e.sourceid;
    return p;
}

int moveResizeDirection(Hit hit)
{
    switch (hit) {
    case Hit::topLeft: return 0;
    case Hit::top: return 1;
    case Hit::topRight: return 2;
    case Hit::right: return 3;
    case Hit::bottomRight: return 4;
    case Hit::bottom: return 5;
    case Hit::bottomLeft: return 6;
    case Hit::left: return 7;
    case Hit::caption: return 8;
    case Hit::client: break;
    }
    return -1;
}

void init(GLFWwindow* window)
{
    closeHooks();
    gWindow = window;
    gOwnTitle = false;
    Display* g = window ? glfwDisplay() : nullptr;
    if (!g) return;
    setErrorHandler();
    Display* d = XOpenDisplay(DisplayString(g));
    if (!d) return;
    int event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &gXi, &event, &error) || XIQueryVersion(d, &major, &minor) != Success) {
        XCloseDisplay(d);
        return;
    }
    gX = d;
    gXWindow = glfwGetX11Window(window);
    gPressureLabel = XInternAtom(d, "Abs Pressure", False);
    // Devices plugged in or out while the program runs are picked up.
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask mask{XIAllDevices, int(sizeof hierarchy), hierarchy};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    readDevices();
}

// The system frame goes only where the window manager can be asked to move
// and size the window (elsewhere the own title bar is drawn inside it).
void ownTitleBarHints()
{
    if (glfwDisplay()) glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
}

bool ownTitleBar(GLFWwindow* window)
{
    if (gWindow != window) init(window);
    gOwnTitle = true;
    if (gX && glfwGetWindowAttrib(window, GLFW_DECORATED)) glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    return true;
}

bool ownTitleBarOn()
{
    return gOwnTitle;
}

void poll()
{
    if (!gX) return;
    setErrorHandler();
    bool dragReady = false;
    while (XPending(gX) > 0) {
        XEvent ev;
        XNextEvent(gX, &ev);
        XGenericEventCookie& cookie = ev.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != gXi || !XGetEventData(gX, &cookie)) continue;
        switch (cookie.evtype) {
        case XI_HierarchyChanged:
            readDevices();
            break;
        case XI_Motion:
        case XI_ButtonPress:
        case XI_ButtonRelease: {
            const XIDeviceEvent& e = *static_cast<const XIDeviceEvent*>(cookie.data);
            penEvent(gDevices, penEventFromXI(e));
            if (cookie.evtype == XI_ButtonPress) titleBarPress(e);
            else if (dragMoved(e)) dragReady = true;
            break;
        }
        case XI_Enter:
        case XI_Leave:
            penEvent(gDevices, penCrossingFromXI(*static_cast<const XIEnterEvent*>(cookie.data)));
            break;
        default:
            break;
        }
        XFreeEventData(gX, &cookie);
    }
    if (dragReady && gDrag.direction >= 0) startPendingDrag();
}

std::vector<std::string> wrapLines(const std::string& text, int width, int (*measure)(const std::string&, void*),
                                   void* context)
{
    std::vector<std::string> lines;
    auto fits = [&](const std::string& s) { return measure(s, context) <= width; };
    // Cuts a word too long for a line at character boundaries.
    auto cutWord = [&](std::string word, std::string& line) {
        while (!word.empty() && !fits(word)) {
            size_t at = 1;
            size_t best = 0;
            while (at <= word.size()) {
                while (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xc0) == 0x80) ++at;
                if (!fits(word.substr(0, at))) break;
                best = at;
                ++at;
            }
            if (best == 0) {  // not even one character fits: one a line
                best = 1;
                while (best < word.size() && (static_cast<unsigned char>(word[best]) & 0xc0) == 0x80) ++best;
            }
            lines.push_back(word.substr(0, best));
            word.erase(0, best);
        }
        line = word;
    };
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            const size_t blank = paragraph.find(' ', at);
            const size_t stop = blank == std::string::npos ? paragraph.size() : blank;
            const std::string word = paragraph.substr(at, stop - at);
            at = stop + 1;
            if (word.empty()) continue;
            if (line.empty()) {
                cutWord(word, line);
            } else if (fits(line + " " + word)) {
                line += " " + word;
            } else {
                lines.push_back(line);
                cutWord(word, line);
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

namespace
{
struct BoxFont
{
    XFontStruct* font = nullptr;  // null: the GC's default font, measured as 6 by 13
    int ascent = 11, descent = 2;
};

int measureText(const std::string& s, void* context)
{
    const BoxFont& f = *static_cast<const BoxFont*>(context);
    if (f.font) return XTextWidth(f.font, s.data(), int(s.size()));
    return int(s.size()) * 6;
}

unsigned long namedColor(Display* d, const char* name, unsigned long fallback)
{
    XColor near, exact;
    if (XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), name, &near, &exact)) return near.pixel;
    return fallback;
}

void setAtomProperty(Display* d, Window w, const char* property, const char* value)
{
    const Atom a = XInternAtom(d, value, False);
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&a), 1);
}
}  // namespace

void errorBox(const std::string& message)
{
    setErrorHandler();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    gBox = d;
    const int screen = DefaultScreen(d);

    BoxFont f;
    f.font = XLoadQueryFont(d, "fixed");
    if (f.font) {
        f.ascent = f.font->ascent;
        f.descent = f.font->descent;
    }
    const int lineH = f.ascent + f.descent + 2;

    // An icon on the left, the wrapped message beside it, OK below.
    const int margin = 16, icon = 32, gap = 14, textW = 440;
    const int buttonW = 84, buttonH = 26;
    std::vector<std::string> lines = wrapLines(message, textW, measureText, &f);
    const int most = std::max(1, (DisplayHeight(d, screen) - 160) / lineH);
    if (int(lines.size()) > most) {
        lines.resize(size_t(most));
        lines.back() += " ...";
    }
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, measureText(l, &f));
    const int textX = margin + icon + gap;
    const int width = std::max(textX + std::min(widest, textW) + margin, 2 * margin + 2 * buttonW);
    const int textH = std::max(icon, int(lines.size()) * lineH);
    const int buttonY = margin + textH + margin;
    const int height = buttonY + buttonH + margin;
    const int buttonX = (width - buttonW) / 2;

    const unsigned long black = BlackPixel(d, screen), white = WhitePixel(d, screen);
    const unsigned long face = namedColor(d, "gray94", white), edge = namedColor(d, "gray45", black);
    const unsigned long red = namedColor(d, "firebrick3", black);

    XSetWindowAttributes attrs;
    std::memset(&attrs, 0, sizeof attrs);
    attrs.background_pixel = face;
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    const int x = std::max(0, (DisplayWidth(d, screen) - width) / 2);
    const int y = std::max(0, (DisplayHeight(d, screen) - height) / 2);
    const Window w = XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);

    XStoreName(d, w, "Daskolin");
    const char* title = "Daskolin";
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    XClassHint klass;
    char resName[] = "daskolin", resClass[] = "Daskolin";
    klass.res_name = resName;
    klass.res_class = resClass;
    XSetClassHint(d, w, &klass);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
        XSetWMNormalHints(d, w, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(d, w, hints);
        XFree(hints);
    }
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    setAtomProperty(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    setAtomProperty(d, w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");

    GC gc = XCreateGC(d, w, 0, nullptr);
    if (f.font) XSetFont(d, gc, f.font->fid);
    XMapRaised(d, w);

    auto draw = [&] {
        XSetForeground(d, gc, red);
        XFillArc(d, w, gc, margin, margin, icon, icon, 0, 360 * 64);
        XSetForeground(d, gc, white);
        XSetLineAttributes(d, gc, 3, LineSolid, CapRound, JoinRound);
        const int c0 = margin + 10, c1 = margin + icon - 10;
        XDrawLine(d, w, gc, c0, c0, c1, c1);
        XDrawLine(d, w, gc, c0, c1, c1, c0);
        XSetLineAttributes(d, gc, 1, LineSolid, CapButt, JoinMiter);
        XSetForeground(d, gc, black);
        int ty = margin + std::max(0, (icon - int(lines.size()) * lineH) / 2) + f.ascent;
        for (const std::string& l : lines) {
            XDrawString(d, w, gc, textX, ty, l.data(), int(l.size()));
            ty += lineH;
        }
        XSetForeground(d, gc, white);
        XFillRectangle(d, w, gc, buttonX, buttonY, unsigned(buttonW), unsigned(buttonH));
        XSetForeground(d, gc, edge);
        XDrawRectangle(d, w, gc, buttonX, buttonY, unsigned(buttonW - 1), unsigned(buttonH - 1));
        XSetForeground(d, gc, black);
        const char* ok = "OK";
        const int okW = measureText(ok, &f);
        XDrawString(d, w, gc, buttonX + (buttonW - okW) / 2, buttonY + (buttonH + f.ascent - f.descent) / 2, ok, 2);
    };
    auto onButton = [&](int px, int py) {
        return px >= buttonX && px < buttonX + buttonW && py >= buttonY && py < buttonY + buttonH;
    };

    bool pressed = false, done = false;
    while (!done) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0) draw();
            break;
        case MapNotify:
            // Without a window manager nobody else gives the box the keyboard.
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            break;
        case KeyPress: {
            const KeySym key = XLookupKeysym(&e.xkey, 0);
            if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape) done = true;
            break;
        }
        case ButtonPress:
            if (e.xbutton.button == Button1) pressed = onButton(e.xbutton.x, e.xbutton.y);
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1 && pressed && onButton(e.xbutton.x, e.xbutton.y)) done = true;
            pressed = false;
            break;
        case ClientMessage:
            if (e.xclient.format == 32 && Atom(e.xclient.data.l[0]) == deleteWindow) done = true;
            break;
        case DestroyNotify:
            done = true;
            break;
        default:
            break;
        }
    }
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    if (f.font) XFreeFont(d, f.font);
    XCloseDisplay(d);
    gBox = nullptr;
}

}  // namespace platform

#endif
