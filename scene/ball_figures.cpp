// Ball figures: making a figure, the ball edits (add, move, size, delete,
// insert, turn), picking a ball with a ray and finding a mirror partner.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/prim.h"
#include "scene/ball_display.h"
#include "scene/scene.h"

namespace
{
// Edits the ball list of the active figure and answers with a text, which begins with "error:"
// when an edit is refused. An edit checks its input first, takes a snapshot, changes the balls,
// sets the selection and ends in morvRebuild, so a refused call changes nothing. The edits keep
// each parent ahead of its children in the list, which lets morvMove and morvTurn find everything
// below a ball in one forward pass. Indices start at 0, but the texts number balls and subtools
// from 1.
const char kNotFigure[] = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
const char kNoBall[] = "error: there is no such ball";
const char kNoSize[] = "error: a ball needs a size above 0";
const char kTooMany[] = "error: a figure can have 2000 balls at most";
const char kNotFinite[] = "error: a ball needs a centre of finite numbers";
// Tested before a ball is added, so a figure of 1999 balls still takes one more.
constexpr size_t kMaxBalls = 2000;

// The standing figure in units of its height: x, y, z, r, parent.
struct TableBall
{
    float x, y, z, r;
    int parent;
};
// Parents stand before their children, as parentOk demands. Rows 5 to 12 have negative x and rows
// 13 to 20 repeat them with positive x, so a change to one side needs the same change in the
// other.
const TableBall kStanding[] = {
    {0, 0.53f, 0, 0.075f, -1},          {0, 0.62f, 0, 0.062f, 0},
    {0, 0.72f, 0, 0.085f, 1},           {0, 0.83f, 0, 0.03f, 2},
    {0, 0.92f, 0.005f, 0.065f, 3},      {-0.105f, 0.79f, 0, 0.04f, 2},
    {-0.2f, 0.66f, 0, 0.03f, 5},        {-0.27f, 0.54f, 0.01f, 0.022f, 6},
    {-0.3f, 0.49f, 0.015f, 0.026f, 7},  {-0.055f, 0.48f, 0, 0.058f, 0},
    {-0.065f, 0.27f, 0.005f, 0.04f, 9}, {-0.07f, 0.05f, -0.005f, 0.026f, 10},
    {-0.075f, 0.018f, 0.06f, 0.02f, 11}, {0.105f, 0.79f, 0, 0.04f, 2},
    {0.2f, 0.66f, 0, 0.03f, 13},        {0.27f, 0.54f, 0.01f, 0.022f, 14},
    {0.3f, 0.49f, 0.015f, 0.026f, 15},  {0.055f, 0.48f, 0, 0.058f, 0},
    {0.065f, 0.27f, 0.005f, 0.04f, 17}, {0.07f, 0.05f, -0.005f, 0.026f, 18},
    {0.075f, 0.018f, 0.06f, 0.02f, 19},
};

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// NaN fails the first test and infinity the second.
bool sizeOk(float r) { return r > 0 && std::isfinite(r); }

// A parent index a reader may follow from ball i.
bool parentOk(int p, size_t i) { return p >= 0 && size_t(p) < i; }

// Bounds of the active subtool's current level; false when it has no points.
bool modelBounds(const Scene& s, vec3& lo, vec3& hi)
{
    const SubTool* t = s.activeTool();
    // On false, lo and hi are left unset, so callers must fall back to their own defaults.
    if (!t || !t->hasLevel() || t->mesh().positions.empty()) return false;
    t->mesh().bounds(lo, hi);
    return true;
}

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments against the format.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...)
{
    // Longer texts are cut at 511 characters by vsnprintf.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}
}  // namespace

SubTool* Scene::activeFigure()
{
    SubTool* t = activeTool();
    return t && t->ballFigure.isFigure ? t : nullptr;
}

const SubTool* Scene::activeFigure() const
{
    const SubTool* t = activeTool();
    return t && t->ballFigure.isFigure ? t : nullptr;
}

std::string Scene::morvNew()
{
    vec3 lo, hi;
    float r = 0.5f;
    vec3 centre(0, 0, 0);
    if (modelBounds(*this, lo, hi)) {
        // With a model present the ball gets 0.14 of its diagonal as radius and sits 1.6 radii
        // above its top. A diagonal of 2 gives a radius of 0.28 and a gap of 0.6 * 0.28 = 0.168
        // below the ball.
        r = std::max(1e-4f, 0.14f * length(hi - lo));
        centre = vec3(0, hi.y + 1.6f * r, (lo.z + hi.z) / 2);
    }
    // Gives the new subtool a mesh to start with; morvRebuild replaces it with the real display.
    Mesh placeholder = prim::sphere(r, 12);
    placeholder.name = "MorvSpheres";
    const int at = add(std::move(placeholder));
    SubTool& t = *tools[size_t(at)];
    t.ballFigure = MorvSub();
    // Has to be set before morvRebuild, which returns at once for a subtool that is not a figure.
    t.ballFigure.isFigure = true;
    t.ballFigure.balls.push_back(MorvBall{centre, r, -1});
    morvRebuild(&t);
    return text("subtool %d is a MorvSphere figure with one ball: drag on a ball to grow another from it", at + 1);
}

std::string Scene::morvFigure()
{
    vec3 lo, hi;
    float H = 3.4f, b = 0, z0 = 0;
    if (modelBounds(*this, lo, hi)) {
        // The figure takes the model's height, stands on the same base and is placed 0.3 heights
        // beyond its largest z. The floor keeps a flat model from giving a figure of no size.
        H = std::max(0.001f, hi.y - lo.y);
        b = lo.y;
        z0 = hi.z + 0.3f * H;
    }
    Mesh placeholder = prim::sphere(0.1f * H, 12);
    placeholder.name = "MorvSpheres";
    const int at = add(std::move(placeholder));
    SubTool& t = *tools[size_t(at)];
    t.ballFigure = MorvSub();
    t.ballFigure.isFigure = true;
    // Scales the table by H: for a model from y = 0 to y = 2 the root lands at y = 1.06 with
    // radius 0.15.
    for (const TableBall& k : kStanding)
        t.ballFigure.balls.push_back(MorvBall{vec3(k.x * H, b + k.y * H, z0 + k.z * H), k.r * H, k.parent});
    morvRebuild(&t);
    return text("subtool %d is a standing MorvSphere figure of %zu balls", at + 1, t.ballFigure.balls.size());
}

std::string Scene::morvAdd(int parent, vec3 center, float radius, bool undo)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    MorvSub& f = t->ballFigure;
    if (parent < 0 || size_t(parent) >= f.balls.size()) return "error: there is no such ball to grow from";
    if (!sizeOk(radius)) return kNoSize;
    if (!finite(center)) return kNotFinite;
    if (f.balls.size() >= kMaxBalls) return kTooMany;
    // Taken after the checks, so a refused ball leaves no snapshot, and before the change, so it
    // holds the old state.
    if (undo) snapshotTool("MorvSphere: Add");
    MorvSub& g = t->ballFigure;
    // Appending puts the child behind every possible parent, so no other index has to change.
    g.balls.push_back(MorvBall{center, radius, parent});
    // Turns a skin preview off, so the rebuild shows the balls with the new one selected.
    g.skinPreview = 0;
    g.selected = int(g.balls.size()) - 1;
    morvRebuild(t);
    return text("ball %zu grows from ball %d", g.balls.size(), parent + 1);
}

std::string Scene::morvMove(int n, vec3 center, bool carry, bool undo)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    std::vector<MorvBall>& balls = t->ballFigure.balls;
    if (n < 0 || size_t(n) >= balls.size()) return kNoBall;
    if (!finite(center)) return kNotFinite;
    if (undo) snapshotTool("MorvSphere: Move");
    // Worked out before the centre is overwritten, since the balls below move by the same amount.
    const vec3 offset = center - balls[size_t(n)].center;
    balls[size_t(n)].center = center;
    if (carry) {
        std::vector<uint8_t> mark(balls.size(), 0);
        mark[size_t(n)] = 1;
        // One pass is enough because parents come first: with a chain 1, 2, 3 and n = 1, ball 2 is
        // marked before ball 3 looks at it.
        for (size_t i = 0; i < balls.size(); ++i) {
            const int p = balls[i].parent;
            if (int(i) == n || !parentOk(p, i) || !mark[size_t(p)]) continue;
            mark[i] = 1;
            balls[i].center += offset;
        }
    }
    t->ballFigure.selected = n;
    morvRebuild(t);
    return text("ball %d moved%s", n + 1, carry ? ", with everything that hangs from it" : "");
}

std::string Scene::morvRadius(int n, float radius, bool undo)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    std::vector<MorvBall>& balls = t->ballFigure.balls;
    if (n < 0 || size_t(n) >= balls.size()) return kNoBall;
    if (!sizeOk(radius)) return kNoSize;
    if (undo) snapshotTool("MorvSphere: Size");
    t->ballFigure.balls[size_t(n)].radius = radius;
    t->ballFigure.selected = n;
    morvRebuild(t);
    return text("ball %d has radius %.4g", n + 1, double(radius));
}

std::string Scene::morvDelete(int n)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    if (n < 0 || size_t(n) >= t->ballFigure.balls.size()) return kNoBall;
    // The list starts with the root, and removing it would leave its children without a parent.
    if (n == 0) return "error: the first ball cannot be deleted (delete the subtool instead)";
    snapshotTool("MorvSphere: Delete");
    MorvSub& f = t->ballFigure;
    // The binding stores ball indices, which the erase shifts. The sketched balls keep their
    // places but no longer follow.
    f.sketchLinks.clear();
    f.sketchBlend.clear();
    f.sketchOffsets.clear();
    const int a = f.balls[size_t(n)].parent;
    f.balls.erase(f.balls.begin() + n);
    for (MorvBall& b : f.balls) {
        // Children of the deleted ball move up to its parent, and indices above n drop by one.
        // Deleting ball 2, which hangs from 1, turns a parent 2 into 1 and a parent 5 into 4.
        if (b.parent == n) b.parent = a;
        else if (b.parent > n) --b.parent;
    }
    f.selected = std::clamp(a < 0 ? 0 : a, 0, std::max(0, int(f.balls.size()) - 1));
    morvRebuild(t);
    return text("the ball is deleted; %zu left", f.balls.size());
}

std::string Scene::morvInsert(int n)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    std::vector<MorvBall>& balls = t->ballFigure.balls;
    if (n < 1 || size_t(n) >= balls.size() || !parentOk(balls[size_t(n)].parent, size_t(n)))
        return "error: pick a ball that hangs from another";
    if (balls.size() >= kMaxBalls) return kTooMany;
    snapshotTool("MorvSphere: Insert");
    MorvSub& f = t->ballFigure;
    f.sketchLinks.clear();
    f.sketchBlend.clear();
    f.sketchOffsets.clear();
    // A copy, because the insert shifts the list. The reference to the parent below is used only
    // before that.
    const MorvBall child = f.balls[size_t(n)];
    const int p = child.parent;
    const MorvBall& parent = f.balls[size_t(p)];
    // Halfway in place and size: radii 0.4 and 0.2 give 0.3.
    const MorvBall middle{(child.center + parent.center) * 0.5f, (child.radius + parent.radius) * 0.5f, p};
    // Taking the child's index keeps the order: the new ball stands after its parent p and
    // directly before the child, which moves to n + 1.
    f.balls.insert(f.balls.begin() + n, middle);
    f.balls[size_t(n) + 1].parent = n;
    // Starts behind the child, whose parent was just set. Other parents from n up moved one place,
    // so a ball that hung from the child still does.
    for (size_t i = size_t(n) + 2; i < f.balls.size(); ++i)
        if (f.balls[i].parent >= n) ++f.balls[i].parent;
    f.selected = n;
    morvRebuild(t);
    return text("ball %d is new, in the middle of the link", n + 1);
}

std::string Scene::morvTurn(int n, vec3 axis, float degrees, bool undo, bool rebuild)
{
    SubTool* t = activeFigure();
    if (!t) return kNotFigure;
    std::vector<MorvBall>& balls = t->ballFigure.balls;
    if (n < 0 || size_t(n) >= balls.size()) return kNoBall;
    if (!finite(axis) || !std::isfinite(degrees)) return "error: the axis and the angle must be finite numbers";
    const float len2 = dot(axis, axis);
    // An axis shorter than 1e-6 is refused, as it would be divided by its length.
    if (len2 < 1e-12f) return "error: the axis to turn about has no direction";
    const vec3 a = axis / std::sqrt(len2);
    // Decides what turns: a ball with children stays put as the pivot and its descendants turn,
    // while a ball at the end of a chain turns about its parent.
    bool children = false;
    for (size_t i = 0; i < balls.size() && !children; ++i)
        children = int(i) != n && balls[i].parent == n && parentOk(n, i);
    int pivot = n;
    if (!children) {
        const int p = balls[size_t(n)].parent;
        if (!parentOk(p, size_t(n))) return "error: the first ball has nothing hanging from it to turn";
        pivot = p;
    }
    if (undo) snapshotTool("MorvSphere: Turn");
    std::vector<MorvBall>& b = t->ballFigure.balls;
    std::vector<uint8_t> mark(b.size(), 0);
    // 2 passes the mark on to the children without turning the ball itself; 1 means the ball is
    // turned.
    mark[size_t(n)] = children ? 2 : 1;
    for (size_t i = 0; i < b.size(); ++i)
        if (int(i) != n && parentOk(b[i].parent, i) && mark[size_t(b[i].parent)]) mark[i] = 1;
    const float angle = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    const vec3 centre = b[size_t(pivot)].center;
    int turned = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        if (mark[i] != 1) continue;
        const vec3 d = b[i].center - centre;
        // Rodrigues' rotation about the unit axis a. With a along z, 90 degrees and d = (1,0,0),
        // the cosine terms vanish and cross(a, d) gives (0,1,0).
        b[i].center = centre + d * c + cross(a, d) * s + a * (dot(a, d) * (1 - c));
        ++turned;
    }
    t->ballFigure.selected = n;
    // With rebuild false the balls have turned but the mesh has not, so the caller has to run
    // morvRebuild later.
    if (rebuild) morvRebuild(t);
    return text("%d ball(s) turned %.4g degrees about ball %d", turned, double(degrees), pivot + 1);
}

int Scene::morvPick(const Ray& ray, float* distance) const
{
    const SubTool* t = activeFigure();
    if (!t) return -1;
    vec3 d = ray.dir;
    const float len = length(d);
    // A ray without direction is taken to point along z. Distances are measured along the unit
    // direction, not in lengths of ray.dir.
    d = len > 1e-20f ? d / len : vec3(0, 0, 1);
    int best = -1;
    float bestT = 1e30f;
    const std::vector<MorvBall>& balls = t->ballFigure.balls;
    for (size_t i = 0; i < balls.size(); ++i) {
        const vec3 m = ray.origin - balls[i].center;
        const float b = dot(m, d);
        // A negative value means the line misses the ball. From 5 in front of a ball of radius 1,
        // b = -5 and disc = 25 - 24 = 1, so the hit is at 5 - 1 = 4.
        const float disc = b * b - (dot(m, m) - balls[i].radius * balls[i].radius);
        if (!(disc >= 0)) continue;
        const float hit = -b - std::sqrt(disc);
        // Only the entry point counts, so a ball around the origin of the ray is passed over. On
        // equal distances the earlier ball wins.
        if (!(hit > 0) || !(hit < bestT)) continue;
        bestT = hit;
        best = int(i);
    }
    // 1e30 when no ball is hit; without an active figure it is not written at all.
    if (distance) *distance = bestT;
    return best;
}

int Scene::morvTwin(int n) const
{
    const SubTool* t = activeFigure();
    return t ? ballTwin(t->ballFigure.balls, n) : -1;
}
