// The symmetry copies of a dab and the Morph brush's per-copy aims.
#include <algorithm>

#include "sculpt/stroke.h"

namespace {

// Turns the brush's symmetry settings into one transform per copy of a dab: the list starts with a
// single entry and is multiplied by rotations or reflections for each enabled axis. The 3 x 3
// matrices are stored row by row, and the copies share one centre. morphAim runs through the same
// list to find an offset for each copy, and keeps the previous offsets beside the new ones.
constexpr size_t kRadialAxisStop = 255;

using Mat3 = std::array<float, 9>;

Mat3 mul(const Mat3& a, const float* b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[size_t(i * 3 + j)] = a[size_t(i * 3)] * b[j] + a[size_t(i * 3 + 1)] * b[3 + j] + a[size_t(i * 3 + 2)] * b[6 + j];
    return r;
}

SymXf compose(const Mat3& t, const SymXf& x, float signFactor)
{
    // t acts after x. Rotations pass 1 and reflections -1, so a copy reflected twice has the sign
    // it began with.
    SymXf out = x;
    Mat3 r = mul(t, x.m);
    std::copy(r.begin(), r.end(), out.m);
    out.sign = x.sign * signFactor;
    return out;
}

// Rotation by `angle` about axis a (0 X, 1 Y, 2 Z): X turns Y toward Z, Y
// turns Z toward X, Z turns X toward Y.
Mat3 rotation(int a, float angle)
{
    Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    int h = (a + 1) % 3, k = (a + 2) % 3;
    float c = std::cos(angle), s = std::sin(angle);
    r[size_t(h * 3 + h)] = c;
    r[size_t(h * 3 + k)] = -s;
    r[size_t(k * 3 + h)] = s;
    r[size_t(k * 3 + k)] = c;
    return r;
}

Mat3 reflection(int a)
{
    Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    r[size_t(a * 4)] = -1;
    return r;
}

}  // namespace

vec3 Stroke::symmetryCentre() const
{
    // A pivot that has been set wins over localSym.
    if (scene && scene->pivotSet)
        return scene->pivot;
    if (brush.localSym)
        return (boxMin + boxMax) * 0.5f;
    return vec3();
}

void Stroke::mirrorHold(bool held[3], float& eps) const
{
    const bool on = brush.mirror && !brush.radial;
    held[0] = on && brush.symX;
    held[1] = on && brush.symY;
    held[2] = on && brush.symZ;
    // A box diagonal of 50 gives 5e-5; below a diagonal of 1 it stays at 1e-6.
    eps = 1e-6f * std::max(1.0f, length(boxMax - boxMin));
}

std::vector<SymXf> Stroke::symmetries() const
{
    std::vector<SymXf> list(1);
    const vec3 centre = symmetryCentre();
    // Pairs count only while they match the mesh's vertex count; then the list keeps its single
    // entry.
    const bool posable = scene && scene->posableOn && tool && mesh &&
                         tool->posablePairs.size() == mesh->vertexCount();
    const uint8_t axisOn[3] = {brush.symX, brush.symY, brush.symZ};
    if (!posable)
    {
        if (brush.radial && brush.radialCount >= 2)
        {
            const int g = std::min(std::max(brush.radialCount, 2), 64);
            for (int a = 0; a < 3; ++a)
            {
                // Tested between axes only, so the list may end longer: a count of 64 without
                // mirror gives 64 about X, then 4096 with Y, and Z is left out.
                if (list.size() > kRadialAxisStop)
                    break;
                if (!axisOn[a])
                    continue;
                // Fixed before the pushes, so that each turn is applied to the earlier copies and
                // not to those it has just added.
                const size_t before = list.size();
                for (int i = 1; i < g; ++i)
                {
                    Mat3 r = rotation(a, 2 * kPi * float(i) / float(g));
                    for (size_t j = 0; j < before; ++j)
                        list.push_back(compose(r, list[j], 1));
                }
                if (brush.mirror)
                {
                    // The mirror plane contains the turning axis: X mirrors in Z. A count of 3
                    // about X gives 3 turned copies, then 6.
                    Mat3 f = reflection((a + 2) % 3);
                    const size_t now = list.size();
                    for (size_t j = 0; j < now; ++j)
                        list.push_back(compose(f, list[j], -1));
                }
            }
        }
        else if (brush.mirror)
        {
            for (int a = 0; a < 3; ++a)
            {
                if (!axisOn[a])
                    continue;
                Mat3 f = reflection(a);
                const size_t now = list.size();
                for (size_t j = 0; j < now; ++j)
                    list.push_back(compose(f, list[j], -1));
            }
        }
    }
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i].center = centre;
        list[i].index = int(i);
    }
    return list;
}

bool Stroke::morphOn() const
{
    return brush.kind == kBrushMorph && tool && mesh && tool->morphLevel == tool->level &&
           tool->morphTarget.size() == mesh->vertexCount();
}

void Stroke::morphAim(vec3 p, int face, bool first)
{
    if (!morphOn())
    {
        aimOn = 0;
        return;
    }
    // symmetries may centre on this box, so it has to be fresh before the call.
    if (first)
        mesh->bounds(boxMin, boxMax);
    std::vector<SymXf> copies = symmetries();
    std::vector<vec3> offsets(copies.size());
    offsets[0] = morphStored(p, face);
    for (size_t i = 1; i < copies.size(); ++i)
    {
        vec3 q = copies[i].pt(p);
        int f = -1;
        vec3 c = mesh->closestPoint(q, nullptr, &f);
        // The gap from q to the surface is included, so q plus the offset lands at the stored
        // offset from c.
        offsets[i] = (c - q) + morphStored(c, f);
    }
    if (first || offsets.size() != aims.size())
    {
        // Without earlier aims of the same count both ends are equal, so nothing is blended from a
        // list that does not match.
        aimFromAt = p;
        aimsFrom = offsets;
        aimsStart = offsets;
    }
    else
    {
        aimFromAt = aimAt;
        aimsFrom = aims;
    }
    aims = std::move(offsets);
    aimAt = p;
    aimOn = 1;
}
