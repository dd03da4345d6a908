// Sketched balls of a ball figure: strokes drawn as chains of balls over the
// figure, earlier strokes or other subtools, erasing them, and binding them
// to the figure's links so that they follow when it is posed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace
{
// Draws, erases and binds the sketched balls of the active figure. A stroke runs from
// morvSketchBegin through calls of morvSketchPoint to morvSketchEnd, which share strokeLast,
// strokeLastMirror and strokeStart in the figure; morvSketchStroke runs all three over a list of
// points. The three binding tables run parallel to sketchBalls and are either all full length or
// all empty. morvSketchBind fills them from the nearest links, and morvSketchFollow, called by
// morvRebuild, places the bound balls from them.
const char kNotFigure[] = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
constexpr size_t kMaxSketched = 20000;

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Also true when nothing is sketched and the tables are empty, so a caller that needs real entries
// has to test sketchLinks as well.
bool bindingWhole(const MorvSub& f)
{
    const size_t n = f.sketchBalls.size();
    return f.sketchLinks.size() == n && f.sketchBlend.size() == n && f.sketchOffsets.size() == n;
}

void unbind(MorvSub& f)
{
    f.sketchLinks.clear();
    f.sketchBlend.clear();
    f.sketchOffsets.clear();
}

// Removes the flagged sketched balls; a kept ball's parent follows it to
// its new index or becomes -1 when it was dropped. The number removed.
int drop(MorvSub& f, const std::vector<char>& gone)
{
    // Settled before anything is moved, as the sizes stop matching once the list shrinks.
    const bool whole = bindingWhole(f) && !f.sketchLinks.empty();
    std::vector<int32_t> index(f.sketchBalls.size(), -1);
    size_t kept = 0;
    for (size_t i = 0; i < f.sketchBalls.size(); ++i) {
        if (gone[i]) continue;
        MorvBall b = f.sketchBalls[i];
        const int p = b.parent;
        // A parent that was dropped, or does not come earlier, gives -1, which cuts the chain
        // there. Dropping ball 1 from the chain 0, 1, 2, 3 makes old 2 a chain start at index 1,
        // and old 3 hangs from it at index 2.
        b.parent = p >= 0 && size_t(p) < i ? index[size_t(p)] : -1;
        index[i] = int32_t(kept);
        // Compacting in place works because kept never passes i.
        f.sketchBalls[kept] = b;
        if (whole) {
            f.sketchLinks[kept] = f.sketchLinks[i];
            f.sketchBlend[kept] = f.sketchBlend[i];
            f.sketchOffsets[kept] = f.sketchOffsets[i];
        }
        ++kept;
    }
    const int removed = int(f.sketchBalls.size() - kept);
    f.sketchBalls.resize(kept);
    if (whole) {
        f.sketchLinks.resize(kept);
        f.sketchBlend.resize(kept);
        f.sketchOffsets.resize(kept);
    } else {
        unbind(f);
    }
    return removed;
}

// Gives +z for a direction of zero or non-finite length, so callers always have a unit vector to
// measure along.
vec3 unitOr(vec3 d)
{
    const float l = length(d);
    return l > 1e-20f && std::isfinite(l) ? d / l : vec3(0, 0, 1);
}

// Ray parameter where the ray from o along unit d enters the ball, 1e30
// for none (a ray starting inside does not hit it).
float ballHit(vec3 o, vec3 d, vec3 c, float r)
{
    const vec3 oc = o - c;
    // Half of the usual linear term, and the squared term is left out, which is right only for a
    // unit d.
    const float b = dot(oc, d);
    const float disc = b * b - (length2(oc) - r * r);
    if (disc < 0) return 1e30f;
    const float t = -b - std::sqrt(disc);
    return t > 0 ? t : 1e30f;
}

// Marks the sketched balls whose centre lies ahead of o and within their
// radius plus `radius` of the line; the number newly marked.
int markUnder(const MorvSub& f, vec3 o, vec3 d, float radius, std::vector<char>& mark)
{
    int n = 0;
    for (size_t i = 0; i < f.sketchBalls.size(); ++i) {
        // Balls marked by an earlier call are passed over, so morvSketchErase can add up the
        // counts for a ray and its mirror image without counting a ball twice.
        if (mark[i]) continue;
        const MorvBall& b = f.sketchBalls[i];
        const float along = dot(b.center - o, d);
        if (!(along > 0)) continue;
        // Compares against the nearest point of the line: a ball of radius 0.1 and a brush of 0.2
        // meet when the centre is less than 0.3 away.
        if (length(b.center - (o + d * along)) < b.radius + radius) {
            mark[i] = 1;
            ++n;
        }
    }
    return n;
}

// Leaves out every figure, not only fig, since the balls of fig are tested directly and its
// display mesh would repeat them.
bool visibleSurface(const SubTool* t, const SubTool* fig)
{
    return t && t != fig && t->visible && !t->ballFigure.isFigure && t->hasLevel() && !t->mesh().faces.empty();
}
}  // namespace

bool Scene::morvSketchHit(const Ray& ray, vec3& point) const
{
    const SubTool* fig = activeFigure();
    if (!fig) return false;
    const MorvSub& f = fig->ballFigure;
    const vec3 o = ray.origin, d = unitOr(ray.dir);
    float best = 1e30f;
    for (const MorvBall& b : f.balls) best = std::min(best, ballHit(o, d, b.center, b.radius));
    if (f.sketchShow)
        for (const MorvBall& b : f.sketchBalls) best = std::min(best, ballHit(o, d, b.center, b.radius));
    for (const auto& t : tools) {
        // A surface without a BVH is not hit. This method is const and builds none, so
        // morvSketchReach has to run first, as morvSketchBegin does.
        if (!visibleSurface(t.get(), fig) || !t->mesh().hasBVH()) continue;
        const MeshHit h = t->mesh().raycast(Ray{o, d});
        if (!h.hit) continue;
        // The hit is measured along d, so it compares directly with the ball distances.
        const float s = dot(h.point - o, d);
        if (s > 0) best = std::min(best, s);
    }
    // best is still 1e30 when nothing was hit, and point is then left as it was.
    if (!(best <= 1e29f)) return false;
    point = o + d * best;
    return true;
}

void Scene::morvSketchReach()
{
    const SubTool* fig = activeFigure();
    if (!fig) return;
    for (auto& t : tools)
        if (visibleSurface(t.get(), fig) && !t->mesh().hasBVH()) t->mesh().buildBVH();
}

std::string Scene::morvSketchBegin()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    // Gives the visible surfaces their BVH so that the stroke can land on them.
    morvSketchReach();
    snapshotTool("Morv Sketch: Stroke");
    MorvSub& f = fig->ballFigure;
    // No last ball on either side, so the first point starts a new chain and does not hang from
    // the previous stroke.
    f.strokeLast = f.strokeLastMirror = -1;
    f.sketchShow = true;
    // The sketched balls are drawn in the ball display, which a skin preview would replace.
    f.skinPreview = 0;
    // Everything from this index on belongs to the stroke; morvSketchEnd tapers and thins out only
    // that part.
    f.strokeStart = f.sketchBalls.size();
    return "";
}

// Adds to the records only; the mesh stays as it is until morvSketchEnd rebuilds it.
bool Scene::morvSketchPoint(vec3 p, float radius, bool mirror)
{
    SubTool* fig = activeFigure();
    if (!fig || !(radius > 0) || !std::isfinite(radius) || !finite(p)) return false;
    MorvSub& f = fig->ballFigure;
    // Keeps room for the point and its mirror image even when no mirror is asked for.
    if (f.sketchBalls.size() + 2 > kMaxSketched) return false;
    // sketchMinDist counts in ball diameters: 0.5 with radius 0.1 asks for 0.1 between centres.
    // The floor of 0.05 keeps the spacing above zero.
    const float spacing = 2 * std::max(0.05f, f.sketchMinDist) * radius;
    const bool chained = f.strokeLast >= 0 && size_t(f.strokeLast) < f.sketchBalls.size();
    // Measured from the last ball of the main chain only; the mirrored chain follows the same
    // decision.
    if (chained && length(p - f.sketchBalls[size_t(f.strokeLast)].center) < spacing) return false;
    // Tables of the wrong length are cleared first, so that append can extend all three or none.
    if (!bindingWhole(f)) unbind(f);
    auto append = [&](vec3 c, int32_t& last) {
        const int32_t parent = last >= 0 && size_t(last) < f.sketchBalls.size() ? last : -1;
        f.sketchBalls.push_back(MorvBall{c, radius, parent});
        last = int32_t(f.sketchBalls.size() - 1);
        // In a bound sketch the new ball gets link -1, which morvSketchFollow skips, so it stays
        // put until the sketch is bound again.
        if (!f.sketchLinks.empty()) {
            f.sketchLinks.push_back(-1);
            f.sketchBlend.push_back(0);
            f.sketchOffsets.push_back(vec3(0, 0, 0));
        }
    };
    append(p, f.strokeLast);
    // Near the mirror plane the copy would lie almost on the ball itself, so it is left out: with
    // radius 0.2, when x is within 0.03 of the plane.
    if (mirror && std::fabs(p.x) > 0.15f * radius) append(vec3(-p.x, p.y, p.z), f.strokeLastMirror);
    return true;
}

std::string Scene::morvSketchEnd()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    MorvSub& f = fig->ballFigure;
    const size_t n = f.sketchBalls.size();
    // Held to the list size, so a start left over from a longer list gives an empty stroke.
    const size_t s = size_t(std::min<uint64_t>(f.strokeStart, n));
    for (int32_t end : {f.strokeLast, f.strokeLastMirror}) {
        if (end < 0 || size_t(end) >= n) continue;
        std::vector<size_t> chain;
        // Walks the parents back from the last ball, so chain[0] is the end of the stroke. It
        // stops at the balls of earlier strokes, and the size test ends it should the parents form
        // a loop.
        for (int32_t i = end; i >= 0 && size_t(i) >= s && chain.size() <= n; i = f.sketchBalls[size_t(i)].parent)
            chain.push_back(size_t(i));
        // Tapering needs four different balls. With three, chain[1] and chain[c - 2] would be the
        // same ball and shrink twice. Four balls of radius 0.1 become 0.06, 0.085, 0.085 and 0.06.
        if (chain.size() <= 3) continue;
        const size_t c = chain.size();
        f.sketchBalls[chain[0]].radius *= 0.6f;
        f.sketchBalls[chain[c - 1]].radius *= 0.6f;
        f.sketchBalls[chain[1]].radius *= 0.85f;
        f.sketchBalls[chain[c - 2]].radius *= 0.85f;
    }
    int dropped = 0;
    if (f.sketchOptimize) {
        std::vector<char> mark(n, 0);
        for (size_t i = s; i < n; ++i) {
            const MorvBall& a = f.sketchBalls[i];
            for (size_t j = 0; j < n; ++j) {
                // A ball already marked for removal cannot hide another, so of two equal balls in
                // one place one remains.
                if (j == i || mark[j]) continue;
                const MorvBall& b = f.sketchBalls[j];
                // True when ball a lies wholly inside b, with a thousandth to spare: a radius of
                // 0.06 at distance 0.03 reaches 0.09 and is hidden by a radius of 0.1. Only balls
                // of this stroke are dropped, but any sketched ball can hide them. It runs after
                // the tapering, so the final radii count.
                if (b.radius * 1.001f >= length(a.center - b.center) + a.radius) {
                    mark[i] = 1;
                    break;
                }
            }
        }
        dropped = drop(f, mark);
    }
    // These indices may no longer fit after the drop, and the stroke is over.
    f.strokeLast = f.strokeLastMirror = -1;
    morvRebuild(fig);
    char text[128];
    std::snprintf(text, sizeof text, "a stroke of %zu ball(s); %zu sketched in all", n - s - size_t(dropped),
                  fig->ballFigure.sketchBalls.size());
    return text;
}

std::string Scene::morvSketchStroke(const std::vector<vec3>& points, float radius, bool mirror)
{
    if (!activeFigure()) return kNotFigure;
    if (!(radius > 0) || !std::isfinite(radius)) return "error: the radius must be above 0";
    // Checked before morvSketchBegin, so a refused stroke takes no snapshot.
    for (vec3 p : points)
        if (!finite(p)) return "error: every point of the stroke must be a finite number";
    const std::string begun = morvSketchBegin();
    if (!begun.empty()) return begun;
    if (!points.empty()) {
        const MorvSub& f = activeFigure()->ballFigure;
        const double spacing = 2.0 * std::max(0.05f, f.sketchMinDist) * radius;
        bool room = true;
        morvSketchPoint(points[0], radius, mirror);
        for (size_t i = 1; i < points.size() && room; ++i) {
            const vec3 a = points[i - 1], b = points[i];
            // Bounded before it becomes a count: the balls stop at their cap anyway.
            const double want = std::ceil(double(length(b - a)) / (0.25 * spacing));
            const int64_t steps = int64_t(std::clamp(want, 1.0, 4.0 * double(kMaxSketched)));
            // Samples lie a quarter of the spacing apart or closer, and morvSketchPoint refuses
            // those too near the last ball. A segment of length 1 with spacing 0.1 gives 40 steps
            // of 0.025. The last step lands on b.
            for (int64_t k = 1; k <= steps; ++k) {
                // The same limit as in morvSketchPoint; once it is reached every further call
                // would be refused, so both loops end.
                if (f.sketchBalls.size() + 2 > kMaxSketched) {
                    room = false;
                    break;
                }
                morvSketchPoint(a + (b - a) * float(double(k) / double(steps)), radius, mirror);
            }
        }
    }
    return morvSketchEnd();
}

int Scene::morvSketchErase(const Ray& ray, float radius, bool undo, bool mirror)
{
    SubTool* fig = activeFigure();
    if (!fig || fig->ballFigure.sketchBalls.empty()) return 0;
    MorvSub& f = fig->ballFigure;
    const vec3 o = ray.origin, d = unitOr(ray.dir);
    std::vector<char> mark(f.sketchBalls.size(), 0);
    int n = markUnder(f, o, d, radius, mark);
    // Mirrors the ray across x = 0 instead of the balls, so no matching ball is needed on the
    // other side.
    if (mirror) n += markUnder(f, vec3(-o.x, o.y, o.z), vec3(-d.x, d.y, d.z), radius, mark);
    // Nothing under the brush means no snapshot and no rebuild.
    if (n == 0) return 0;
    if (undo) snapshotTool("Morv Sketch: Erase");
    drop(fig->ballFigure, mark);
    morvRebuild(fig);
    return n;
}

int Scene::morvSketchEraseNear(vec3 p, float radius)
{
    SubTool* fig = activeFigure();
    if (!fig || fig->ballFigure.sketchBalls.empty()) return 0;
    MorvSub& f = fig->ballFigure;
    std::vector<char> mark(f.sketchBalls.size(), 0);
    int n = 0;
    // Takes every ball that overlaps a sphere of the given radius around p.
    for (size_t i = 0; i < f.sketchBalls.size(); ++i)
        if (length(f.sketchBalls[i].center - p) < f.sketchBalls[i].radius + radius) {
            mark[i] = 1;
            ++n;
        }
    if (n == 0) return 0;
    snapshotTool("Morv Sketch: Erase");
    drop(fig->ballFigure, mark);
    morvRebuild(fig);
    return n;
}

std::string Scene::morvSketchClear()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    if (fig->ballFigure.sketchBalls.empty()) return "error: nothing is sketched";
    snapshotTool("Morv Sketch: Clear");
    MorvSub& f = fig->ballFigure;
    const size_t n = f.sketchBalls.size();
    f.sketchBalls.clear();
    // The binding tables have to go with the balls they describe.
    unbind(f);
    morvRebuild(fig);
    char text[96];
    std::snprintf(text, sizeof text, "%zu sketched ball(s) taken away", n);
    return text;
}

std::string Scene::morvSketchBind()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    if (fig->ballFigure.sketchBalls.empty()) return "error: nothing is sketched yet";
    snapshotTool("Morv Sketch: Bind");
    MorvSub& f = fig->ballFigure;
    // A softness that is not finite counts as 1, which keeps each ball at its own place along the
    // link.
    const float soft = std::clamp(std::isfinite(f.sketchSoft) ? f.sketchSoft : 1.0f, 0.0f, 1.0f);
    const size_t n = f.sketchBalls.size();
    f.sketchLinks.assign(n, -1);
    f.sketchBlend.assign(n, 0);
    f.sketchOffsets.assign(n, vec3(0, 0, 0));
    const std::vector<MorvBall>& balls = f.balls;
    for (size_t i = 0; i < n; ++i) {
        const vec3 X = f.sketchBalls[i].center;
        float best = 1e30f, bestT = 1;
        int k = -1;
        for (size_t j = 0; j < balls.size(); ++j) {
            const int p = balls[j].parent;
            float t = 1, dist;
            // A link is named by its child ball j. A ball without a usable parent has none, so the
            // distance to its centre is taken and t stays 1.
            if (p < 0 || size_t(p) >= balls.size() || size_t(p) == j) {
                dist = length(X - balls[j].center);
            } else {
                const vec3 A = balls[size_t(p)].center, D = balls[j].center - A;
                const float dd = length2(D);
                // Share of the way from the parent to the ball, held to the link's ends; a link of
                // no length counts as its child end.
                t = dd > 1e-20f ? std::clamp(dot(X - A, D) / dd, 0.0f, 1.0f) : 1.0f;
                dist = length(X - (A + D * t));
            }
            // On equal distances the earlier ball keeps the link.
            if (dist < best) {
                best = dist;
                bestT = t;
                k = int(j);
            }
        }
        if (k < 0) continue;  // a figure without balls binds nothing
        const int p = balls[size_t(k)].parent;
        const bool root = p < 0 || size_t(p) >= balls.size() || p == k;
        // Softness pulls the share towards the nearer end: with 0.5, t = 0.2 becomes 0.1 and t =
        // 0.8 becomes 0.9. At 0 the ball holds to one end completely, at 1 the share is unchanged.
        const float blend = root ? 1.0f : bestT < 0.5f ? soft * bestT : 1 - soft * (1 - bestT);
        const vec3 anchor = root ? balls[size_t(k)].center
                                 : balls[size_t(p)].center + (balls[size_t(k)].center - balls[size_t(p)].center) * blend;
        f.sketchLinks[i] = k;
        f.sketchBlend[i] = blend;
        // Taken from the blended anchor that morvSketchFollow works out again, so binding moves
        // nothing and needs no rebuild.
        f.sketchOffsets[i] = X - anchor;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%zu sketched ball(s) are bound to the figure: they go along when it is posed", n);
    return text;
}

std::string Scene::morvSketchReset()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    if (fig->ballFigure.sketchLinks.empty()) return "the sketch is not bound";
    snapshotTool("Morv Sketch: Reset Binding");
    // No rebuild is needed, since the centres do not change.
    unbind(fig->ballFigure);
    return "the sketch is not bound to the figure any more (it stays where it is)";
}

void Scene::morvSketchFollow(MorvSub& f) const
{
    // Covers edits that changed the balls without the tables; the sketch then stays where it is.
    if (!bindingWhole(f)) {
        unbind(f);
        return;
    }
    const std::vector<MorvBall>& balls = f.balls;
    for (size_t i = 0; i < f.sketchBalls.size(); ++i) {
        const int L = f.sketchLinks[i];
        if (L < 0) continue;
        // A link beyond the ball list ends the whole binding, not just this ball's.
        if (size_t(L) >= balls.size()) {
            unbind(f);
            return;
        }
        const int p = balls[size_t(L)].parent;
        const vec3 c = balls[size_t(L)].center;
        const vec3 anchor = p < 0 || size_t(p) >= balls.size() ? c
                                                                : balls[size_t(p)].center +
                                                                      (c - balls[size_t(p)].center) * f.sketchBlend[i];
        // The offset is added without turning it, so a ball shifts with its anchor but does not
        // rotate with the link. With the parent at the origin and blend 0.25, moving the child
        // from (0,2,0) to (2,0,0) takes the anchor from (0,0.5,0) to (0.5,0,0).
        f.sketchBalls[i].center = anchor + f.sketchOffsets[i];
    }
}
