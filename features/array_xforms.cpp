// The transforms of an array's copies: one instance of one stage, the show
// and hide pattern, and the walk over the stages that lays the copies out.
//
// The walk keeps only the shown transforms and the last one made (a chained
// stage carries on from it, shown or not); the 20,000 rule counts every
// transform made. Hidden ones stay hidden through later stages, so dropping
// them changes no shown copy.
#include <algorithm>
#include <cmath>
#include <vector>

#include "features/array.h"
#include "scene/subtool.h"

namespace
{

const float kDegree = float(3.14159265358979323846 / 180.0);

// Instance t (0 the untransformed one, 1 the last copy) of a stage turning
// and scaling about the pivot point q, turned by align when given.
mat4 stageAt(const ArrayStage& s, float t, vec3 q, const mat4* align)
{
    const vec3 size(1 + (s.scale.x - 1) * t, 1 + (s.scale.y - 1) * t, 1 + (s.scale.z - 1) * t);
    mat4 m = mat4::translate(q + s.offset * t);
    if (align) m = m * *align;
    m = m * mat4::rotate(vec3(0, 0, 1), s.rotate.z * t * kDegree);
    m = m * mat4::rotate(vec3(0, 1, 0), s.rotate.y * t * kDegree);
    m = m * mat4::rotate(vec3(1, 0, 0), s.rotate.x * t * kDegree);
    return m * mat4::scale(size) * mat4::translate(-q);
}

// The turn that points the model's +Z along the stage's offset, or null.
const mat4* alignOf(const ArrayStage& s, mat4& out)
{
    if (!s.alignPath || !(length2(s.offset) > 1e-20f)) return nullptr;
    const float len = length(s.offset);
    out = mat4();
    if (!(len > 1e-20f)) return &out;
    const vec3 d = s.offset / len;
    const vec3 axis(-d.y, d.x, 0);
    const float turn = length(axis);
    if (turn < 1e-6f) {
        if (!(d.z > 0)) out = mat4::rotate(vec3(0, 1, 0), kPi);
    } else {
        out = mat4::rotate(axis / turn, std::atan2(turn, d.z));
    }
    return &out;
}

// Whether instance i of a repeating stage shows (64-bit arithmetic: the
// pattern numbers may be anything a file or a project held).
bool shows(const ArrayStage& s, int64_t i)
{
    if (s.patternOff < 1) return true;
    const int64_t c = i - std::max<int64_t>(s.patternStart, 0);
    if (c < 0) return true;
    if (s.patternLength > 0 && c >= s.patternLength) return true;
    const int64_t on = std::max<int64_t>(s.patternOn, 1);
    return c % (on + int64_t(s.patternOff)) < on;
}

// Walks the stages; with `out` the shown transforms (the identity first)
// are made into it. Returns the number of copies beside the model.
uint64_t walkStages(const SubTool& t, std::vector<mat4>* out)
{
    if (out) out->assign(1, mat4());
    const ArraySub& a = t.array;
    if (!a.on || a.stages.empty() || !t.hasLevel()) return 0;
    vec3 lo, hi;
    t.mesh().bounds(lo, hi);
    const vec3 centre = (lo + hi) * 0.5f, size = hi - lo;

    uint64_t made = 1, shown = 1;
    mat4 last;  // the last transform made, shown or not
    std::vector<uint8_t> visible;
    std::vector<mat4> instances, next;
    for (const ArrayStage& s : a.stages) {
        if (s.repeat <= 1) continue;
        const int n = std::min(s.repeat, arrays::kMaxRepeat);
        const float steps = float(n - 1);
        const vec3 pivot(centre.x + s.pivot.x * size.x, centre.y + s.pivot.y * size.y,
                         centre.z + s.pivot.z * size.z);
        mat4 alignBuf;
        const mat4* align = alignOf(s, alignBuf);
        if (s.chain) {
            if (out) {
                const mat4 base = last;
                for (int i = 1; i < n; ++i) {
                    last = base * stageAt(s, float(i) / steps, pivot, align);
                    out->push_back(last);
                }
            }
            made += uint64_t(n - 1);
            shown += uint64_t(n - 1);
        } else {
            visible.resize(size_t(n));
            uint64_t count = 0;
            for (int i = 0; i < n; ++i) count += visible[size_t(i)] = shows(s, i);
            if (out) {
                // Instance 0 is the identity and never turned by align.
                instances.assign(size_t(n), mat4());
                for (int i = 1; i < n; ++i)
                    if (visible[size_t(i)] || i == n - 1)
                        instances[size_t(i)] = stageAt(s, float(i) / steps, pivot, align);
                next.clear();
                next.reserve(size_t(count) * out->size());
                for (int i = 0; i < n; ++i) {
                    if (!visible[size_t(i)]) continue;
                    const mat4& m = instances[size_t(i)];
                    for (const mat4& earlier : *out) next.push_back(m * earlier);
                }
                last = instances[size_t(n - 1)] * last;
                out->swap(next);
            }
            made *= uint64_t(n);
            shown *= count;
        }
        if (made > arrays::kMaxTransforms) break;
    }
    return shown - 1;
}

}  // namespace

std::vector<mat4> SubTool::arrayXforms() const
{
    std::vector<mat4> out;
    walkStages(*this, &out);
    return out;
}

uint64_t arrays::copyCount(const SubTool& t) { return walkStages(t, nullptr); }
