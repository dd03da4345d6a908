// Posing another subtool with a ball figure: choosing the mesh (the figure
// steps into it when it stands outside), binding every point to up to three
// links of the figure with weights, and re-posing the points from the
// figure's balls after every rebuild, undo and redo.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace
{
// Ties the points of rigMesh to the balls of rigFigure in two stages. morvRigSelect chooses the
// pair, and morvRigBind stores the balls and points as they are at that moment, works out each
// point's links and weights, and installs repose as the hook. repose then compares the stored
// balls with the present ones and poses from the stored rest points, so errors do not add up from
// pose to pose. clearBinding drops the stored data but keeps the chosen pair.
const char kNotFigure[] = "error: this subtool is not a MorvSphere figure";

// A parent counts only when its index is lower than the ball's own. An index of -1, or one
// pointing forward, makes the ball a root, so following parents cannot run in a circle.
bool hasParent(const std::vector<MorvBall>& balls, size_t j)
{
    const int p = balls[j].parent;
    return p >= 0 && size_t(p) < j;
}

// Which balls make a link: one with a parent, or a root nothing hangs from.
std::vector<uint8_t> linkBalls(const std::vector<MorvBall>& balls)
{
    std::vector<uint8_t> parent(balls.size(), 0), link(balls.size(), 1);
    for (size_t j = 0; j < balls.size(); ++j)
        if (hasParent(balls, j)) parent[size_t(balls[j].parent)] = 1;
    // A link is stored under its child ball: in a chain 0-1-2 the links are 1 and 2, and ball 0
    // drops out because link 1 already reaches it. A lone ball stays as a link of its own.
    for (size_t j = 0; j < balls.size(); ++j)
        if (!hasParent(balls, j) && parent[j]) link[j] = 0;
    return link;
}

// The formatted text cut to `bytes` bytes, never inside a UTF-8 sequence.
std::string cutText(size_t bytes, const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    // The measuring call uses up args, so the second call needs its own copy.
    va_copy(again, args);
    const int need = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the text for the terminator that vsnprintf writes; the resize below takes
    // it off again. A failed measurement gives an empty string.
    std::string s(size_t(std::max(0, need)) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), format, again);
    va_end(again);
    s.resize(size_t(std::max(0, need)));
    if (s.size() <= bytes) return s;
    // Looks at the first byte to be dropped. If a two-byte letter sits at 238 and 239 and the
    // limit is 239, byte 239 is a continuation byte, so the cut moves back to 238 and the whole
    // letter goes.
    size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

// How one link moved between binding and now. In the from, to and dir fields 0 means at binding
// and 1 means now, but size0 and size1 are the radius ratios at the parent's end and at the ball's
// own end. For a root, poseBy reads only from0, to1 and size0.
struct LinkFrame
{
    bool root;
    vec3 from0, dir0, to1, dir1;
    float len0, stretch, size0, size1;
};

// The parent is taken from the balls stored at binding, not from the present ones, so now must
// hold at least as many balls in the same order.
LinkFrame frameOf(const std::vector<MorvBall>& bind, const std::vector<MorvBall>& now, size_t j)
{
    LinkFrame f{};
    auto ratio = [&](size_t k) { return now[k].radius / std::max(1e-9f, bind[k].radius); };
    if (!hasParent(bind, j)) {
        f.root = true;
        f.from0 = bind[j].center;
        f.to1 = now[j].center;
        f.dir0 = f.dir1 = vec3(0, 1, 0);
        f.len0 = f.stretch = 1;
        f.size0 = f.size1 = ratio(j);
        return f;
    }
    const size_t p = size_t(bind[j].parent);
    const vec3 d0 = bind[j].center - bind[p].center, d1 = now[j].center - now[p].center;
    const float L0 = length(d0), L1 = length(d1);
    f.root = false;
    f.from0 = bind[p].center;
    f.len0 = std::max(1e-9f, L0);
    f.dir0 = d0 / f.len0;
    f.to1 = now[p].center;
    // When the two balls now coincide there is no direction to read, so the old one is kept and
    // the link does not turn.
    f.dir1 = L1 > 1e-9f ? d1 / L1 : f.dir0;
    f.stretch = L1 / f.len0;
    f.size0 = ratio(p);
    f.size1 = ratio(j);
    return f;
}

// Splits the point into a part along the link, F, and a part across it, v. The part across is
// scaled by a ratio blended from one end to the other and turned with the link; the part along is
// stretched.
vec3 poseBy(const LinkFrame& f, vec3 p)
{
    if (f.root) return f.to1 + (p - f.from0) * f.size0;
    const vec3 q = p - f.from0;
    const float F = dot(q, f.dir0);
    const float k = f.size0 + (f.size1 - f.size0) * std::clamp(F / f.len0, 0.0f, 1.0f);
    vec3 v = (q - f.dir0 * F) * k;
    // Only the stretch between the balls is scaled; beyond either end the distance is kept. With
    // len0 2 and stretch 1.5, F = 1 gives 1.5, F = 3 gives 3 + 1 = 4 and F = -0.5 stays -0.5, so
    // there is no jump at the ends.
    const float along = F <= 0 ? F : F < f.len0 ? F * f.stretch : f.stretch * f.len0 + (F - f.len0);
    const vec3 c = cross(f.dir0, f.dir1);
    const float e = dot(f.dir0, f.dir1);
    if (length2(c) < 1e-12f) {
        if (e <= 0) v = -v;
    } else if (e < -0.9999f) {
        v = -v;
    } else {
        // Rodrigues' rotation from dir0 to dir1, with the sine in the length of c and the cosine
        // in e. With x turned onto y, a v along y becomes -x and a v along z stays. The divisor 1
        // + e nears zero for opposite directions, which is why the branches above take those
        // first.
        v = v * e + cross(c, v) + c * (dot(c, v) / (1 + e));
    }
    return f.to1 + v + f.dir1 * along;
}

// The pose of rest point p from its three slots.
inline vec3 posed(const LinkFrame* F, size_t count, const int32_t* links, const float* weights, vec3 p)
{
    // The sum is not divided by the weights used, so it relies on the weights of a point adding up
    // to 1, as morvRigBind leaves them. A point with no usable slot stays at rest.
    vec3 sum(0, 0, 0);
    float used = 0;
    for (int k = 0; k < 3; ++k) {
        const float w = weights[k];
        const int32_t l = links[k];
        if (!(w > 0) || l < 0 || size_t(l) >= count) continue;
        sum += poseBy(F[l], p) * w;
        used += w;
    }
    return used > 0 ? sum : p;
}

// Compares bytes, so 0 and -0 count as different; that costs a needless re-pose but misses no
// change.
bool sameBall(const MorvBall& a, const MorvBall& b) { return std::memcmp(&a, &b, sizeof(MorvBall)) == 0; }

// Whether a and b hold the same points, bit for bit.
bool samePoints(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    if (a.size() != b.size()) return false;
    // Blocks let the threads share the comparison while each memcmp still covers a long run. 10000
    // points make three blocks, the last of 1808.
    constexpr int64_t kRun = 4096;
    const int64_t n = int64_t(a.size());
    int64_t differ = 0;
#pragma omp parallel for schedule(static) reduction(+ : differ) if (n > 20000)
    for (int64_t c = 0; c < n; c += kRun)
        differ += std::memcmp(a.data() + c, b.data() + c, sizeof(vec3) * size_t(std::min(kRun, n - c))) != 0;
    return differ == 0;
}

// Re-poses the bound mesh from the figure's balls; installed as the scene's
// rig hook, which runs it once the figure and the mesh are checked. While
// the level holds what the last re-pose left, only the points with a slot on
// a link whose balls changed since are posed again, with the normals and
// boxes around them: the other points would be posed to where they are.
void repose(Scene& s)
{
    const std::vector<MorvBall>& now = s.rigFigure->ballFigure.balls;
    std::vector<LinkFrame> frames(s.rigBalls.size());
    for (size_t j = 0; j < frames.size(); ++j) frames[j] = frameOf(s.rigBalls, now, j);
    Mesh& m = s.rigMesh->mesh();
    const int64_t n = int64_t(s.rigRest.size());
    const vec3* rest = s.rigRest.data();
    const int32_t* links = s.rigLinks.data();
    const float* weights = s.rigWeights.data();
    vec3* out = m.positions.data();
    const LinkFrame* F = frames.data();
    const size_t count = frames.size();
    // False right after binding, when rigPosedBalls is empty, and whenever something else has
    // moved the points, since they then differ from rigPosed. Every point is then posed again from
    // rest.
    const bool kept = s.rigPosedBalls.size() == now.size() && samePoints(m.positions, s.rigPosed);
    if (!kept) {
#pragma omp parallel for schedule(static) if (n > 20000)
        for (int64_t i = 0; i < n; ++i) out[i] = posed(F, count, links + 3 * i, weights + 3 * i, rest[i]);
        m.computeNormals();
        if (m.hasBVH()) m.refitBVH();
        s.rigPosed = m.positions;
    } else {
        // A link's frame reads its ball and the ball's parent.
        std::vector<uint8_t> changed(count, 0);
        bool any = false;
        for (size_t j = 0; j < count; ++j) {
            const int p = s.rigBalls[j].parent;
            changed[j] = !sameBall(now[j], s.rigPosedBalls[j]) ||
                         (hasParent(s.rigBalls, j) && !sameBall(now[size_t(p)], s.rigPosedBalls[size_t(p)]));
            any = any || changed[j];
        }
        std::vector<int> moved;
        if (any) {
            const uint8_t* ch = changed.data();
            vec3* keep = s.rigPosed.data();
#pragma omp parallel if (n > 20000)
            {
                std::vector<int> mine;
#pragma omp for schedule(static) nowait
                for (int64_t i = 0; i < n; ++i) {
                    bool touched = false;
                    for (int k = 0; k < 3; ++k) {
                        const int32_t l = links[3 * i + k];
                        // The same slot test as in posed: a slot that adds nothing to the pose
                        // cannot mark its point as touched.
                        touched = touched || (weights[3 * i + k] > 0 && l >= 0 && size_t(l) < count && ch[l]);
                    }
                    if (!touched) continue;
                    // rigPosed is written together with the mesh; if it fell behind, the next call
                    // would see a difference and re-pose everything.
                    out[i] = keep[i] = posed(F, count, links + 3 * i, weights + 3 * i, rest[i]);
                    mine.push_back(int(i));
                }
#pragma omp critical(rigMoved)
                // Each thread collects its own indices and adds them once under the lock, so the
                // order of moved can differ between runs.
                moved.insert(moved.end(), mine.begin(), mine.end());
            }
        }
        m.pointsMoved(moved);
    }
    s.rigPosedBalls = now;
    s.rigMesh->markAllChanged();
    s.modified = 1;
}

// Swapping with empty vectors gives the memory back, which clear() need not do. rigFigure, rigMesh
// and the hook stay, and morvRigBind relies on that when it clears just before filling the tables.
void clearBinding(Scene& s)
{
    s.rigBound = 0;
    std::vector<vec3>().swap(s.rigRest);
    std::vector<MorvBall>().swap(s.rigBalls);
    std::vector<int32_t>().swap(s.rigLinks);
    std::vector<float>().swap(s.rigWeights);
    std::vector<vec3>().swap(s.rigPosed);
    std::vector<MorvBall>().swap(s.rigPosedBalls);
}

bool poseable(const SubTool* t)
{
    return t && !t->ballFigure.isFigure && t->hasLevel() && !t->mesh().faces.empty();
}
}  // namespace

// An n from 0 up names a subtool by index and may name a hidden one; a negative n searches for the
// next one that shows. Selecting drops the present binding, even when the same mesh is chosen
// again.
std::string Scene::morvRigSelect(int n)
{
    SubTool* fig = activeFigure();
    if (!fig) return "error: this subtool is not a MorvSphere figure (Tool > MorvSphere Figure makes one)";
    int chosen = -1;
    const int count = int(tools.size());
    if (n >= 0) {
        if (n >= count || tools[size_t(n)].get() == fig || !poseable(tools[size_t(n)].get()))
            return "error: that subtool cannot be posed (it must be another subtool with polygons, and not a "
                   "MorvSphere figure)";
        chosen = n;
    } else {
        const int posed = indexOfTool(rigMesh);
        // Searching from the mesh chosen before lets repeated calls step through the candidates.
        // With 4 subtools and mesh 2 chosen, the order is 3, 0, 1, 2, so a sole candidate is found
        // again.
        const int start = rigFigure == fig && posed >= 0 ? posed : active;
        for (int k = 1; k <= count && chosen < 0; ++k) {
            const int i = ((start + k) % count + count) % count;
            const SubTool* t = tools[size_t(i)].get();
            if (t != fig && t->visible && poseable(t)) chosen = i;
        }
        if (chosen < 0) return "error: there is no other subtool that shows to pose";
    }
    if (rigBound) morvRigBind(false);
    clearBinding(*this);
    rigFigure = fig;
    rigMesh = tools[size_t(chosen)].get();

    vec3 lo, hi;
    rigMesh->mesh().bounds(lo, hi);
    std::vector<MorvBall>& balls = fig->ballFigure.balls;
    // One ball centre within the mesh's box, border included, is enough to leave the figure where
    // it stands.
    bool inside = false;
    for (const MorvBall& b : balls)
        inside = inside || (b.center.x >= lo.x && b.center.x <= hi.x && b.center.y >= lo.y && b.center.y <= hi.y &&
                            b.center.z >= lo.z && b.center.z <= hi.z);
    const char* suffix = "";
    if (!inside && !balls.empty()) {
        float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
        for (const MorvBall& b : balls) {
            x0 = std::min(x0, b.center.x);
            x1 = std::max(x1, b.center.x);
            z0 = std::min(z0, b.center.z);
            z1 = std::max(z1, b.center.z);
        }
        snapshotTool("MorvSphere: Step Into Mesh");
        // Brings the middle of the ball centres onto the middle of the box in x and z and leaves
        // the height alone. For a box from 0 to 4 and balls from 10 to 12 the shift is (4 - 22) /
        // 2 = -9, which puts them at 1 to 3.
        const vec3 shift((lo.x + hi.x - x0 - x1) / 2, 0, (lo.z + hi.z - z0 - z1) / 2);
        for (MorvBall& b : balls) b.center += shift;
        morvRebuild(fig);
        suffix = ", and has stepped into it";
    }
    return cutText(239, "the figure will pose subtool %d, \"%s\" (%zu points)%s: Bind Mesh ties it to the figure",
                   chosen + 1, rigMesh->name.c_str(), rigMesh->mesh().vertexCount(), suffix);
}

// Unbinding only drops the tables, so the points stay where the last pose put them.
std::string Scene::morvRigBind(bool bind)
{
    if (!bind) {
        if (!rigBound) return "the mesh is not bound";
        clearBinding(*this);
        return "the mesh is unbound and stays in its pose";
    }
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    // Covers no choice yet, a choice made for another figure and a mesh no longer in the list. It
    // must run before rigMesh is dereferenced, and before the balls are read, because selecting
    // may shift them.
    if (rigFigure != fig || indexOfTool(rigMesh) < 0) {
        const std::string chosen = morvRigSelect(-1);
        if (chosen.rfind("error: ", 0) == 0) return chosen;
    }
    SubTool* mesh = rigMesh;
    if (mesh->levels.size() > 1 && size_t(mesh->level) + 1 != mesh->levels.size())
        return "error: go to the highest subdivision level of the mesh first (or delete the lower levels): posing "
               "moves the level that shows";
    const std::vector<MorvBall>& balls = fig->ballFigure.balls;
    if (balls.empty() || !mesh->hasLevel() || mesh->mesh().positions.empty()) return "error: there is nothing to bind";

    const int figureAt = active;
    // The undo call is given no subtool, so the mesh is made active while the step is taken and
    // the figure is put back afterwards.
    active = indexOfTool(mesh);
    pushSparse(sparseAll("Bind Mesh"));
    active = figureAt;

    clearBinding(*this);
    const Mesh& m = mesh->mesh();
    rigBalls = balls;
    rigRest = m.positions;
    const int64_t n = int64_t(rigRest.size());
    rigLinks.assign(size_t(3 * n), 0);
    rigWeights.assign(size_t(3 * n), 0.0f);
    float sum = 0;
    for (const MorvBall& b : balls) sum += b.radius;
    // The mean ball radius is the unit of distance, so a figure and mesh enlarged together get the
    // same scores.
    const float scale = std::max(1e-9f, sum / float(balls.size()));
    const std::vector<uint8_t> isLink = linkBalls(balls);
    const vec3* rest = rigRest.data();
    int32_t* links = rigLinks.data();
    float* weights = rigWeights.data();
    const MorvBall* B = balls.data();
    const int64_t count = int64_t(balls.size());
#pragma omp parallel for schedule(static) if (n > 20000)
    for (int64_t i = 0; i < n; ++i) {
        const vec3 X = rest[i];
        int best[3] = {-1, -1, -1};
        float score[3] = {1e30f, 1e30f, 1e30f};
        for (int64_t j = 0; j < count; ++j) {
            if (!isLink[size_t(j)]) continue;
            const int p = B[j].parent;
            // The same rule as hasParent. A root link has no length, so t is 0 and it is measured
            // as a single ball.
            const bool linked = p >= 0 && p < j;
            const vec3 A = linked ? B[p].center : B[j].center, D = B[j].center - A;
            const float rA = linked ? B[p].radius : B[j].radius, rB = B[j].radius;
            const float dd = length2(D);
            const float t = dd > 1e-20f ? std::clamp(dot(X - A, D) / dd, 0.0f, 1.0f) : 0.0f;
            const float r = std::max(1e-9f, rA + (rB - rA) * t);
            const float d = length(X - (A + D * t));
            // Lower is nearer: 0 on the link's centre line and 1 on its surface. Outside, distance
            // counts much more: with a mean radius and r of 1, d = 2 scores 4 + 2 = 6.
            const float s = std::max(0.0f, d - r) / scale * 4 + d / r;
            for (int k = 0; k < 3; ++k) {
                // Keeps the three lowest scores in rising order by moving the worse ones down. On
                // a tie the link met first keeps its place.
                if (!(s < score[k])) continue;
                for (int q = 2; q > k; --q) {
                    score[q] = score[q - 1];
                    best[q] = best[q - 1];
                }
                score[k] = s;
                best[k] = int(j);
                break;
            }
        }
        float w[3] = {best[0] >= 0 ? 1.0f : 0.0f, 0, 0};
        for (int k = 1; k < 3; ++k) {
            if (best[k] < 0) continue;
            // The weight falls as the score rises above the best one: a ratio of 1 gives 1, and
            // 1.2 gives about 0.57. At 2.2 the curve is almost zero, so the cut there makes no
            // visible step. The floor of 0.05 keeps the division sound for points on a centre
            // line.
            const float q = score[k] / std::max(0.05f, score[0]);
            w[k] = q < 2.2f ? std::exp(-14 * (q - 1) * (q - 1)) : 0.0f;
        }
        const float total = w[0] + w[1] + w[2];
        for (int k = 0; k < 3; ++k) {
            // An empty slot gets link 0 with weight 0: the index stays valid and posed skips it.
            links[3 * i + k] = best[k] >= 0 ? best[k] : 0;
            weights[3 * i + k] = best[k] >= 0 && total > 0 ? w[k] / total : 0.0f;
        }
    }
    rigApplyHook = repose;
    rigBound = 1;
    return cutText(199, "%d points of \"%s\" follow the figure: move, turn or size its balls to pose it", int(n),
                   mesh->name.c_str());
}

std::string Scene::morvRigDelete()
{
    if (!rigMesh) return "error: no mesh is selected for posing";
    endRig();
    return "the figure poses no mesh now (the mesh itself stays, as it is)";
}
