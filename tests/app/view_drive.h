// Driving the viewport of an app without a window: pointer frames in view
// pixels, the unit sphere framed in an 800 x 600 view at the window's
// corner, and where model points land on the view; its commands by id as
// the windowless fixture reaches them.
#pragma once

#include <vector>

#include "app/app.h"
#include "app/overlay.h"
#include "app/viewport_tools.h"
#include "tests/app/app_fixture.h"

namespace viewdrive
{
struct View : apptest::Windowless
{
    View()
    {
        app.viewRect = {0, 0, 800, 600};
        app.updateScale();
        app.frameView();
    }
    vec2 last;  // the pointer of the previous frame
    // One frame of the pointer at (x, y) with the left button down or up.
    void frame(vec2 p, bool down, bool pressed, bool alt = false)
    {
        App::PointerInput in;
        in.x = p.x;
        in.y = p.y;
        in.dx = p.x - last.x;
        in.dy = p.y - last.y;
        last = p;
        in.down[0] = down;
        in.pressed[0] = pressed;
        in.alt = alt;
        app.viewportInput(in);
    }
    void press(vec2 p, bool alt = false) { frame(p, true, true, alt); }
    void hold(vec2 p) { frame(p, true, false); }
    void release(vec2 p) { frame(p, false, false); }
    // A press at the first point, one held frame at each further point and
    // the release at the last.
    void drag(const std::vector<vec2>& points)
    {
        press(points.front());
        for (size_t i = 1; i < points.size(); ++i) hold(points[i]);
        release(points.back());
    }
    void click(vec2 p) { drag({p}); }
    // The view pixel of a model point (as the tools project it).
    vec2 pixel(vec3 p) const
    {
        vec2 q(-1, -1);
        overlay::Projector(app.camera, app.viewRect).view(p, q);
        return q;
    }
    // The active level under a view pixel.
    MeshHit hitAt(vec2 p) { return activeHit(app.scene, app.camera.ray(p.x, p.y, 800, 600)); }
    float radius() const { return app.drawSize * app.modelRadius; }
};

// n + 1 pixels along a line from a to b.
inline std::vector<vec2> line(vec2 a, vec2 b, int n)
{
    std::vector<vec2> out;
    for (int i = 0; i <= n; ++i) out.push_back(a + (b - a) * (float(i) / float(n)));
    return out;
}
}  // namespace viewdrive
