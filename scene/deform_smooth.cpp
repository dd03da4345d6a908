// The smoothing rows (Polish, Polish By Features, Polish By Groups, Polish
// Crisp Edges, Relax, Deform Smooth) with Keep Form, and the symmetry rows
// (ReSym, Smart ReSym).
//
// Every parallel loop here writes only its own point and reads values made
// before the loop, and the sums (the mean here, the volume in
// ops::signedVolume) are taken in fixed blocks, so the result does not depend
// on the thread count.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/sysmem.h"
#include "ops/volume.h"
#include "scene/deform_passes.h"
#include "scene/deformers.h"

namespace {

// Moves the points of a mesh and leaves its faces alone. smoothRows looks the row up by id, runs
// smoothPass with that row's mode and border flags, and for Keep Form compares the volume before
// and after, then scales about the mean point. symmetryRows mirrors each point across a plane,
// finds its counterpart with a closest-point search and averages the two. Adjacency must be
// current before smoothing. Nothing between the passes recomputes normals, so Relax slides along
// the same starting normals in every pass.
constexpr long kSerialMin = 16384;
constexpr long kMeanBlock = 65536;
constexpr long kResymChunk = 1024;

struct SmoothRow
{
    const char* id;
    int mode;
    bool border;    // reads the polygroup border flags
    bool keepForm;  // Keep Form applies
};

// These ids have to match the ids in deformList. For an id that is not listed here, isSmoothing
// answers false and smoothRows returns with the mesh untouched.
constexpr SmoothRow kSmoothRows[] = {
    {"polish", kSmoothPlain, false, true},         {"polishfeatures", kSmoothBorderStays, true, true},
    {"polishgroups", kSmoothBorderSlides, true, true}, {"polishcrisp", kSmoothBorderStays, true, true},
    {"relax", kSmoothSliding, false, false},       {"smooth", kSmoothPlain, false, false},
};

const SmoothRow* smoothRow(const std::string& id)
{
    for (const SmoothRow& r : kSmoothRows)
        if (id == r.id)
            return &r;
    return nullptr;
}

// 1 for each point whose faces carry more than one polygroup id (hidden bit
// cleared; neighbours in the point's face list compared); all 0 when the
// level does not hold one group word per face.
std::vector<uint8_t> borderFlags(const Mesh& m)
{
    const long V = long(m.positions.size());
    std::vector<uint8_t> flags(size_t(V), 0);
    if (m.groups.size() != m.faces.size())
        return flags;
    const int* G = m.groups.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
    {
        const IdxSpan fs = m.facesOf(int(i));
        // Comparing adjacent entries is enough: if any two ids in the list differ, some adjacent
        // pair differs as well, as in 5, 5, 7. A point with no face or one face keeps flag 0.
        for (size_t k = 1; k < fs.size(); ++k)
            if ((G[fs[k]] & ~kHiddenBit) != (G[fs[k - 1]] & ~kHiddenBit))
            {
                flags[size_t(i)] = 1;
                break;
            }
    }
    return flags;
}

// The mean of the positions, summed in double over fixed blocks.
vec3 meanOf(const std::vector<vec3>& P)
{
    const long V = long(P.size());
    // Rounds up, so 65537 points make two blocks, the second holding one point. An empty mesh has
    // no blocks and yields the origin, since n is then taken as 1.
    const long blocks = (V + kMeanBlock - 1) / kMeanBlock;
    std::vector<double> sums(size_t(blocks) * 3, 0.0);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (long b = 0; b < blocks; ++b)
    {
        double x = 0, y = 0, z = 0;
        for (long i = b * kMeanBlock, e = std::min(V, i + kMeanBlock); i < e; ++i)
        {
            x += P[size_t(i)].x;
            y += P[size_t(i)].y;
            z += P[size_t(i)].z;
        }
        sums[size_t(b) * 3] = x;
        sums[size_t(b) * 3 + 1] = y;
        sums[size_t(b) * 3 + 2] = z;
    }
    double x = 0, y = 0, z = 0;
    // Added one after another in block order, because floating-point sums can change in the last
    // digits when the order changes.
    for (long b = 0; b < blocks; ++b)
    {
        x += sums[size_t(b) * 3];
        y += sums[size_t(b) * 3 + 1];
        z += sums[size_t(b) * 3 + 2];
    }
    const double n = V > 0 ? double(V) : 1.0;
    return vec3(float(x / n), float(y / n), float(z / n));
}

}  // namespace

void smoothPass(const Mesh& mesh, std::vector<vec3>& positions, float weight, int mode,
                const std::vector<uint8_t>* border)
{
    const long V = long(positions.size());
    std::vector<vec3> next;
    sysmem::resizeLarge(next, size_t(V));
    const vec3* p = positions.data();
    vec3* out = next.data();
    // A border array of the wrong length is ignored, and modes 2 and 3 then treat every point as
    // plain smoothing does.
    const uint8_t* flag = border && border->size() == size_t(V) ? border->data() : nullptr;
    // Without one normal per point, the sliding mode also acts as plain smoothing.
    const vec3* nrm = mode == kSmoothSliding && mesh.normals.size() == size_t(V) ? mesh.normals.data() : nullptr;
    const bool borderMode = flag && (mode == kSmoothBorderStays || mode == kSmoothBorderSlides);
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
    {
        const IdxSpan nb = mesh.neighbours(int(i));
        const vec3 pi = p[i];
        vec3 sum;
        int count = 0;
        if (borderMode && flag[i])
        {
            // With kSmoothBorderStays nothing is gathered, so count stays 0 and the point keeps
            // its place below. A sliding border point with no flagged neighbour is held in the
            // same way.
            if (mode == kSmoothBorderSlides)
                for (size_t k = 0; k < nb.size(); ++k)
                    if (nb[k] < V && flag[nb[k]])
                    {
                        sum += p[nb[k]];
                        ++count;
                    }
            out[i] = count > 0 ? pi + (sum / float(count) - pi) * weight : pi;
            continue;
        }
        for (size_t k = 0; k < nb.size(); ++k)
            if (nb[k] < V)
            {
                sum += p[nb[k]];
                ++count;
            }
        if (count == 0)
        {
            out[i] = pi;
            continue;
        }
        // Offset from the point to its neighbours' mean. With a unit normal, the next step removes
        // the part along it: offset (1, 0, 2) and normal (0, 0, 1) leave (1, 0, 0).
        vec3 delta = sum / float(count) - pi;
        if (nrm)
            delta -= nrm[i] * dot(nrm[i], delta);
        out[i] = pi + delta * weight;
    }
    // Swapped only after the loop, as p still reads the old array, which may be the mesh's own.
    positions.swap(next);
}

namespace deformpass {

bool isSmoothing(const std::string& id)
{
    return smoothRow(id) != nullptr;
}

bool isSymmetry(const std::string& id)
{
    return id == "resym" || id == "smartresym";
}

void smoothRows(Mesh& m, const std::string& id, const DeformOp& op, float t)
{
    const SmoothRow* row = smoothRow(id);
    if (!row)
        return;
    const double v0 = double(ops::signedVolume(m));
    // Strength sets the number of passes, each at weight 0.5: t = 0.5 gives 10. Below 0.025 the
    // rounding gives 0, and the lower limit still runs one pass.
    const int passes = std::max(1, int(std::fabs(t) * 20 + 0.5f));
    if (id == "smooth" && t < 0)
    {
        // Roughen: push every point away from where one pass would take it.
        std::vector<vec3> s = m.positions;
        smoothPass(m, s, 0.5f, kSmoothPlain, nullptr);
        const long V = long(s.size());
        vec3* P = m.positions.data();
        // At t = -1 this is 2, so a point that one half-weight pass would move by 0.1 goes 0.2 the
        // opposite way. The pass count plays no part here.
        const float k = -2 * t;
#pragma omp parallel for schedule(static) if (V > kSerialMin)
        for (long i = 0; i < V; ++i)
            P[i] = P[i] + (P[i] - s[size_t(i)]) * k;
        return;
    }
    const std::vector<uint8_t> flags = row->border ? borderFlags(m) : std::vector<uint8_t>();
    for (int k = 0; k < passes; ++k)
        smoothPass(m, m.positions, 0.5f, row->mode, row->border ? &flags : nullptr);
    if (!op.keepForm || !row->keepForm)
        return;
    const double v1 = double(ops::signedVolume(m));
    // The ratio needs two positive volumes. Written as a negated test, it also turns away NaN, and
    // the smoothed points then stay unscaled.
    if (!(v0 > 1e-9 && v1 > 1e-9))
        return;
    // Volume grows with the cube of the scale, so a drop from 8 to 1 calls for a factor of 2.
    const float s = float(std::cbrt(v0 / v1));
    const vec3 g = meanOf(m.positions);
    const long V = long(m.positions.size());
    vec3* P = m.positions.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
        P[i] = g + (P[i] - g) * s;
}

void symmetryRows(Mesh& m, bool smart, const DeformOp& op, float R)
{
    const float tol = 0.03f * R;
    const float tol2 = tol * tol;
    const long V = long(m.positions.size());
    const bool masked = m.mask.size() == size_t(V);
    const float* M = m.mask.data();
    const int sweeps = smart ? 3 : 1;
    std::vector<vec3> S;
    for (int sweep = 0; sweep < sweeps; ++sweep)
        for (int a = 0; a < 3; ++a)
        {
            if (!op.axes[size_t(a)])
                continue;
            // Rebuilt for each axis and sweep, because the previous step moved points and the
            // search has to see where they are now.
            m.buildBVH();
            // Pairs are read from this copy, so both partners average the same two old positions,
            // whichever is handled first.
            S = m.positions;
            vec3* P = m.positions.data();
            const Mesh& surface = m;
#pragma omp parallel for schedule(dynamic, kResymChunk) if (V > kResymChunk)
            for (long i = 0; i < V; ++i)
            {
                const vec3 si = S[size_t(i)];
                vec3 q = si;
                q[a] = -q[a];
                int f = -1;
                const vec3 cp = surface.closestPoint(q, nullptr, &f);
                int j = -1;
                if (f >= 0)
                {
                    // Smart ReSym takes the corner nearest to the surface hit; it serves only the
                    // mask test and the own-partner test below. ReSym takes the corner nearest to
                    // the mirrored point as the partner itself.
                    const vec3 ref = smart ? cp : q;
                    const Face& fc = surface.faces[size_t(f)];
                    float best = 1e30f;
                    for (int k = 0, n = Mesh::cornerCount(fc); k < n; ++k)
                    {
                        const int c = fc[size_t(k)];
                        if (c < 0 || c >= V)
                            continue;
                        const float d2 = length2(S[size_t(c)] - ref);
                        if (d2 < best)
                        {
                            best = d2;
                            j = c;
                        }
                    }
                }
                // Compares squared lengths. With R = 1 a partner must lie within 0.03 of the
                // mirrored point, and a point without one is put on the plane only if it is closer
                // than 0.015.
                if (!smart && (j < 0 || length2(q - S[size_t(j)]) > tol2))
                {
                    // No partner: only a point near the plane is put on it.
                    if (std::fabs(si[a]) < tol / 2)
                        P[i][a] = 0;
                    continue;
                }
                vec3 image = smart ? cp : S[size_t(j)];
                image[a] = -image[a];
                if (masked && M[i] > 0.5f)
                    continue;
                // A masked partner does not move, so the point takes its full mirror image.
                // Otherwise they meet halfway: on the mirrored axis, 1.0 and -1.02 become 1.01 and
                // -1.01.
                vec3 out = j >= 0 && masked && M[j] > 0.5f ? image : (si + image) * 0.5f;
                // A point that is its own partner belongs on the plane. In Smart ReSym the surface
                // hit can differ from the mirrored point, so the average alone need not come to 0.
                if (j == i)
                    out[a] = 0;
                P[i] = out;
            }
        }
}

}  // namespace deformpass
