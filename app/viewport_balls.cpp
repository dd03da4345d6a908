// Presses and drags on the balls of a figure: Alt+click deletes a ball (and
// its mirror partner), a drag grows a new ball, and with the Move, Turn or
// Scale gizmo mode (W, R, E) a drag moves a ball with what hangs from it,
// turns a limb about its joint or sizes a ball. Every frame works from what
// the press recorded, so it replaces the frame before.
#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace
{
// Adds, deletes, moves, turns and sizes the balls of a figure, along with their mirror partners
// when symmetry is on. ballPress either finishes at once, as a delete does, or takes a snapshot,
// fills ballDrag and sets dragMode 11. ballDragStep then derives centres or radii from ballDrag
// and rebuilds the figure, and ballDragRelease sets the status and clears the ball indexes. Since
// the drag holds indexes and not pointers, each step checks them against the current balls.
constexpr size_t kMaxBalls = 2000;

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Marks ball n and every ball hanging from it, directly or through others.
void markFrom(const std::vector<MorvBall>& balls, int n, std::vector<uint8_t>& mark)
{
    mark.assign(balls.size(), 0);
    // A missing twin comes in as -1 and leaves all marks at 0.
    if (n < 0 || size_t(n) >= balls.size()) return;
    mark[size_t(n)] = 1;
    // One pass is enough as long as a parent stands before its children. With parents -1, 0, 1, 0
    // and n = 1, balls 1 and 2 are marked.
    for (size_t i = size_t(n) + 1; i < balls.size(); ++i) {
        const int p = balls[i].parent;
        if (p >= 0 && size_t(p) < i && mark[size_t(p)]) mark[i] = 1;
    }
}
}  // namespace

int App::morvPick(const Ray& ray, float* t)
{
    return scene.morvPick(ray, t);
}

void App::ballPress(const Ray& ray, int b, float t, bool alt, float x)
{
    dragButton = 0;
    SubTool* tool = scene.activeFigure();
    if (!tool || !tool->hasLevel() || b < 0 || size_t(b) >= tool->ballFigure.balls.size()) return;
    const bool symX = brush.symX != 0;

    if (alt) {
        const int w = symX ? scene.morvTwin(b) : -1;
        const std::string m = scene.morvDelete(b);
        if (m.rfind("error: ", 0) == 0) {
            report(m);
            updateScale();
            return;
        }
        // The first delete is taken to move later balls down by one: with b = 3 a twin at 5 is now
        // at 4, while one at 2 stays. The twin was looked up before the delete for the same
        // reason.
        if (w >= 0) scene.morvDelete(b < w ? w - 1 : w);
        setStatus("The ball is deleted");
        updateScale();
        return;
    }

    MorvSub& f = tool->ballFigure;
    // A copy, because the adds below can move the vector's storage and leave a reference dangling.
    const MorvBall hit = f.balls[size_t(b)];
    if (gizmoMode >= 1 && gizmoMode <= 3) {
        static const char* const kLabels[] = {"MorvSphere: Move", "MorvSphere: Turn", "MorvSphere: Size"};
        scene.snapshotTool(kLabels[gizmoMode - 1]);
        ballDrag = BallDrag();
        ballDrag.ball = b;
        ballDrag.twin = symX ? scene.morvTwin(b) : -1;
        ballDrag.kind = gizmoMode;
        ballDrag.pressX = x;
        ballDrag.centre = hit.center;
        ballDrag.radius = hit.radius;
        ballDrag.start.reserve(f.balls.size());
        for (const MorvBall& k : f.balls) ballDrag.start.push_back(k.center);
        f.selected = b;
        f.skinPreview = 0;
        dragMode = 11;
        return;
    }

    // Add: a new ball where the ray meets ball b, sized by the drag.
    vec3 lo, hi;
    tool->mesh().bounds(lo, hi);
    // The starting size follows the mesh: minDrawRadius 0.01 with a diagonal of 3 gives 0.03.
    const float rad = std::max(1e-5f, minDrawRadius * length(hi - lo));
    vec3 q = ray.origin + normalizeOr(ray.dir, vec3(0, 0, 1)) * t;
    bool mirror = false;
    int w = -1;
    if (symX) {
        // Close to the mirror plane one centred ball is made instead of two overlapping ones: on a
        // ball of radius 0.5 the limit is 0.06, so x = 0.04 becomes 0.
        if (std::fabs(q.x) < std::max(1e-6f, 0.12f * hit.radius)) {
            q.x = 0;
        } else {
            mirror = true;
            w = scene.morvTwin(b);
        }
    }
    // A refusal (a full figure) is reported before any step is taken.
    if (f.balls.size() >= kMaxBalls || !finite(q) || !std::isfinite(rad)) {
        report(scene.morvAdd(b, q, rad, false));
        return;
    }
    scene.snapshotTool("MorvSphere: Add");
    scene.morvAdd(b, q, rad, false);
    MorvSub& g = scene.activeFigure()->ballFigure;
    ballDrag = BallDrag();
    ballDrag.ball = int(g.balls.size()) - 1;
    // The mirrored ball needs a parent: the twin of b if there is one, or b itself when it sits on
    // the mirror plane. Otherwise only one ball is added.
    if (mirror && (std::fabs(hit.center.x) < std::max(1e-6f, 0.02f * hit.radius) || w >= 0)) {
        const size_t before = g.balls.size();
        scene.morvAdd(w >= 0 ? w : b, vec3(-q.x, q.y, q.z), rad, false);
        if (g.balls.size() > before) ballDrag.twin = int(g.balls.size()) - 1;
        g.selected = ballDrag.ball;
    }
    ballDrag.kind = 0;
    ballDrag.pressX = x;
    ballDrag.centre = q;
    ballDrag.radius = rad;
    dragMode = 11;
}

void App::ballDragStep(float x, float y)
{
    SubTool* tool = scene.activeFigure();
    BallDrag& d = ballDrag;
    if (!tool || d.ball < 0 || size_t(d.ball) >= tool->ballFigure.balls.size()) {
        ballDrag = BallDrag();
        dragMode = 0;
        return;
    }
    std::vector<MorvBall>& balls = tool->ballFigure.balls;
    const size_t count = balls.size();
    const bool twin = d.twin >= 0 && size_t(d.twin) < count;
    const Ray ray = camera.ray(x, y, viewRect[2], viewRect[3]);
    const vec3 fwd = camera.forward();
    const vec3 dir = normalizeOr(ray.dir, vec3(0, 0, 1));
    const float facing = dot(dir, fwd);
    vec3 q = d.centre;
    // Meets the pointer ray with the plane through the pressed centre that faces the camera. A ray
    // almost parallel to that plane keeps the old centre.
    if (std::fabs(facing) > 1e-6f) q = ray.origin + dir * (dot(d.centre - ray.origin, fwd) / facing);
    if (!finite(q)) q = d.centre;

    auto setRadius = [&](float r) {
        if (!std::isfinite(r)) return;  // keep the last finite size
        balls[size_t(d.ball)].radius = r;
        if (twin) balls[size_t(d.twin)].radius = r;
    };
    switch (d.kind) {
    case 0:
        setRadius(std::max(length(q - d.centre), d.radius));
        break;
    case 3:
        // The exponential keeps the size positive: at modelRadius 1, moving 0.2 in x and 0.1 in y
        // gives exp(0.4), about 1.49 times the pressed radius.
        setRadius(std::max(1e-6f, d.radius * std::exp(2 * (0.5f * (q.x - d.centre.x) + (q.y - d.centre.y)) /
                                                       std::max(1e-6f, modelRadius))));
        break;
    case 2:
        if (d.start.size() == count) {
            // Back to the pressed centres first, because the angle is the whole turn since the
            // press and would otherwise add up frame by frame.
            for (size_t i = 0; i < count; ++i) balls[i].center = d.start[i];
            const float angle = 0.5f * (x - d.pressX);
            scene.morvTurn(d.ball, fwd, angle, false, false);
            // Mirroring a turn across x = 0 keeps the axis's x and negates its y and z, with the
            // same angle.
            if (twin) scene.morvTurn(d.twin, vec3(fwd.x, -fwd.y, -fwd.z), angle, false, false);
            tool->ballFigure.selected = d.ball;
        }
        break;
    case 1:
        if (d.start.size() == count) {
            vec3 offset = q - d.centre;
            const float startX = d.start[size_t(d.ball)].x;
            // A ball that began on the mirror plane stays on it.
            if (brush.symX && std::fabs(startX) < std::max(1e-6f, 0.02f * d.radius)) offset.x = 0;
            std::vector<uint8_t> first, second;
            markFrom(balls, d.ball, first);
            markFrom(balls, twin ? d.twin : -1, second);
            const vec3 mirrored(-offset.x, offset.y, offset.z);
            // Unmarked balls return to their start. A ball hanging from both the dragged ball and
            // its twin follows the dragged one.
            for (size_t i = 0; i < count; ++i)
                balls[i].center = first[i] ? d.start[i] + offset : second[i] ? d.start[i] + mirrored : d.start[i];
        }
        break;
    default:
        break;
    }
    scene.morvRebuild(tool);
}

void App::ballDragRelease()
{
    static const char* const did[] = {"A new ball: drag on it to grow the next",
                                      "The ball is moved, with what hangs from it",
                                      "The limb is turned about its joint", "The ball has its new size"};
    if (ballDrag.kind >= 0 && ballDrag.kind <= 3) setStatus(did[ballDrag.kind]);
    ballDrag.ball = -1;
    ballDrag.twin = -1;
    updateScale();
}
