// Groom strokes: the brush names, the groomable test, a stroke's begin, its
// mirrored dabs and end, picking a strand under the pointer and the mean
// strand length. One dab is features/groom_dab.cpp.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "features/groom.h"
#include "scene/project.h"
#include "scene/scene.h"

namespace
{
// A stroke runs from groomBegin through groomDabSym calls to groomEnd. Begin resets the dab
// number, the strand count, the per-strand lit flags and the saved colours; groomDab then reads
// and updates that state, and end reports the count. groomPick and groomMeanLength only read the
// mesh, walking it strand by strand, so both first ask groomable whether the layout matches its
// points.
const char* const kNames[kGroomKinds] = {"comb",  "lengthen",   "clump",    "spike", "twist",
                                         "blow",  "turbulence", "colorize", "root"};
const char* const kLabels[kGroomKinds] = {"Comb",  "Lengthen",   "Clump",    "Spike",        "Twist",
                                          "Blow",  "Turbulence", "Colorize", "Root Colorize"};

// Ring candidates of a pick run on one thread below this many strands.
constexpr size_t kSerialStrands = 4000;
}  // namespace

const char* groomName(int kind) { return kind >= 0 && kind < kGroomKinds ? kNames[kind] : ""; }
const char* groomLabel(int kind) { return kind >= 0 && kind < kGroomKinds ? kLabels[kind] : ""; }

bool groom::fits(const GroomSub& g, size_t points)
{
    return project::groomFits(g.rings, g.sides, g.tip, g.strands, points);
}

bool Scene::groomable() const
{
    // The order matters: mesh() is asked for only once a tool with a current level is known.
    const SubTool* t = activeTool();
    return t && !t->levels.empty() && t->hasLevel() && groom::fits(t->groom, t->mesh().vertexCount());
}

std::string Scene::groomBegin()
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    if (!groomable())
        return "error: groom brushes comb the strands of a Fibers subtool (Tool > Fibers > Accept makes one), and "
               "this is not one";
    // Runs before the colours are copied below, because an earlier groomEnd with keepLight may
    // have skipped it.
    groomUnlight();
    pushSparse(sparseAll("Groom"));
    // The dab number seeds the random offsets of groomDab, so every stroke starts the same
    // sequence again.
    groomDabs = 0;
    groomCount = 0;
    groomPainted = false;
    groomLit.assign(t->groom.strands, 0);
    // Swapping releases the memory too. If the mesh lacks a colour per point this stays empty, and
    // groomDab's size test then skips the highlight.
    std::vector<vec3>().swap(groomSaved);
    groomTool = t;
    const Mesh& m = t->mesh();
    if (m.colors.size() == m.vertexCount())
        groomSaved = m.colors;
    return "";
}

int Scene::groomDabSym(int kind, vec3 centre, vec3 motion, vec3 view, float radius, float strength, bool invert,
                       vec3 colour, bool symmetry)
{
    const int n = groomDab(kind, centre, motion, view, radius, strength, invert, colour);
    // A centre this near the x = 0 plane gets one dab, as its mirror image would cover almost the
    // same strands: with radius 2, when |x| is below 0.1.
    if (n < 0 || !symmetry || std::fabs(centre.x) < 0.05f * radius)
        return n;
    const auto flip = [](vec3 v) { return vec3(-v.x, v.y, v.z); };
    // Mirroring reverses the sense of a rotation, so twist (4) needs the opposite sign to stay
    // symmetric.
    const int second =
        groomDab(kind, flip(centre), flip(motion), flip(view), radius, strength, kind == 4 ? !invert : invert, colour);
    // A strand taken by both dabs counts twice; a refused second dab (-1) adds nothing.
    return n + (second > 0 ? second : 0);
}

std::string Scene::groomEnd(bool keepLight)
{
    if (!keepLight || groomPainted)
        groomUnlight();
    char text[120];
    std::snprintf(text, sizeof text, "groomed %zu strand(s)", groomCount);
    return text;
}

bool Scene::groomPick(const Ray& ray, float radius, vec3& hit) const
{
    if (!groomable())
        return false;
    const SubTool& t = *activeTool();
    const GroomSub& g = t.groom;
    const vec3 o = ray.origin;
    const float len = length(ray.dir);
    // With unit length, the dot products below are distances along the ray.
    const vec3 d = len > 1e-20f ? ray.dir / len : vec3(0, 0, 1);
    const float r2 = radius * radius, inner2 = 0.04f * r2;
    // 0.04 is 0.2 squared: the inner zone is a fifth of the radius.
    const size_t Q = groom::strandPoints(g), S = g.strands;
    const vec3* pos = t.mesh().positions.data();
    float bestInner = 1e30f, bestOuter = 1e30f;
#pragma omp parallel if (S > kSerialStrands)
    {
        float in = 1e30f, out = 1e30f;
#pragma omp for schedule(static) nowait
        for (size_t s = 0; s < S; ++s)
        {
            const vec3* first = pos + s * Q;
            for (int j = 0; j < g.rings; ++j)
            {
                // The ring's first point stands in for its centre, sparing a sum over the sides.
                const vec3 p = first[size_t(j) * size_t(g.sides)] - o;
                const float tt = dot(d, p);
                // Written negated so that NaN is dropped along with points behind the origin.
                if (!(tt > 0))
                    continue;
                const float e = length2(p - d * tt);
                if (!(e <= r2))
                    continue;
                if (e <= inner2)
                    in = std::min(in, tt);
                else
                    out = std::min(out, tt);
            }
        }
#pragma omp critical(groomPick)
        {
            // Each thread merges its own minima once; the region's closing barrier completes this
            // before they are read.
            bestInner = std::min(bestInner, in);
            bestOuter = std::min(bestOuter, out);
        }
    }
    // An inner candidate wins even over a nearer outer one: inner at 8 and outer at 3 gives 8.
    const float best = bestInner <= 1e29f ? bestInner : bestOuter;
    if (!(best <= 1e29f))
        return false;
    // The hit lies on the ray at the chosen depth, not on the strand itself.
    hit = o + d * best;
    return true;
}

float Scene::groomMeanLength() const
{
    if (!groomable())
        return 0;
    const SubTool& t = *activeTool();
    const GroomSub& g = t.groom;
    const size_t Q = groom::strandPoints(g);
    const vec3* pos = t.mesh().positions.data();
    // Summed in double, since many small lengths would lose digits in a float. Lengths run between
    // ring centres, leaving out the tip point.
    double sum = 0;
    for (size_t s = 0; s < g.strands; ++s)
    {
        const vec3* first = pos + s * Q;
        vec3 prev = groom::ringCentre(first, g.sides, 0);
        for (int j = 1; j < g.rings; ++j)
        {
            const vec3 c = groom::ringCentre(first, g.sides, j);
            sum += double(length(c - prev));
            prev = c;
        }
    }
    return float(sum / double(g.strands));
}
