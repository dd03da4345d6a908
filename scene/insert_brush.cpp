// The user's own insert brush: parts made from subtools, single copies set
// down on a surface with variation and projection, the part given back as a
// subtool, and rows of parts bent along a path.
//
// The brush and its settings live in the Scene and take no part in undo;
// only the subtools added from them do.
#include "scene/insert_brush.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/parallel_sort.h"
#include "ops/curve.h"
#include "ops/weld.h"
#include "scene/rebuild.h"
#include "scene/scene.h"

namespace {

const char* const kNoOwnBrush =
    "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand";
const char* const kNoFaces = "the part has no polygons";
const char* const kTooShort = "the path is too short for that size";
const char* const kRowTooBig =
    "that row of parts would be more than 20 million polygons: use a bigger size or a lighter part";

// A set takes the first 64 subtools that qualify, in list order, and leaves the rest out without
// an error.
constexpr size_t kMaxParts = 64;
constexpr uint64_t kMaxBrushPolygons = 4000000;
// Ends the loop that lays a row's middle parts, caps the count for a single repeated part, and
// stands in for the polygon limit when a part has no faces to divide by.
constexpr int64_t kMaxRowCopies = 20000;
// Loops over fewer elements than this stay on the calling thread.
constexpr int64_t kParallelMin = 16384;
// Sources above this many faces are made parts one at a time, each with every
// thread; smaller ones are made side by side.
constexpr size_t kLargeSource = 200000;

// v within lo..hi; NaN counts as lo.
float clampRead(float v, float lo, float hi)
{
    // Comparisons with NaN are false, so the test has to stay in this form: asking v < lo instead
    // would let NaN through to std::min and out.
    return v >= lo ? std::min(v, hi) : lo;
}

// The largest side of m's bounds, with the bounds.
double largestSide(const Mesh& m, vec3& lo, vec3& hi)
{
    m.bounds(lo, hi);
    // The subtraction is done in double so that two very large float bounds cannot overflow to
    // infinity.
    return std::max({double(hi.x) - double(lo.x), double(hi.y) - double(lo.y), double(hi.z) - double(lo.z)});
}

// The part a click or a row starts from: insertPart clamped to the parts.
size_t chosenPart(int32_t insertPart, size_t parts)
{
    if (insertPart < 0)
        return 0;
    return std::min(size_t(insertPart), parts - 1);
}

// The per-copy variation numbers from the copy counter.
uint32_t scramble(uint32_t x)
{
    // Unsigned arithmetic wraps here by design. The final shift leaves 24 bits, 0 to 16777215,
    // which a float holds exactly, so dividing by 16777216 in ownInsertPart gives a number from 0
    // up to but not including 1.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x >> 8;
}

// --- rows ---

// A frame blended at one arc position.
struct Sample
{
    vec3 pos, tangent, normal, binormal;
};

// F(s): the frames blended at arc position s, wrapped on a closed path and
// clamped on an open one.
struct FrameLookup
{
    // A reference, not a copy: the frames must outlive the lookup and stay unchanged. The search
    // needs at least one frame and arcs in ascending order.
    const std::vector<curve::Frame>& frames;
    double length;
    bool closed;

    Sample at(double s) const
    {
        const size_t last = frames.size() - 1;
        if (closed) {
            // fmod keeps the sign of s, so a negative position needs the length added: on a path
            // of length 10, -1 stays -1 and then becomes 9.
            s = std::fmod(s, length);
            if (s < 0)
                s += length;
        } else {
            s = std::clamp(s, 0.0, length);
            // Returning here also guarantees that on an open path the search ends before the last
            // frame, so the wrap to frame 0 below is reached on closed paths only.
            if (s >= double(frames[last].arc))
                return of(frames[last]);
        }
        // The loop keeps arc[lo] <= s and, while hi is a real index, arc[hi] > s; it stops when
        // the two are neighbours.
        size_t lo = 0, hi = frames.size();  // largest j with arc[j] <= s
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (double(frames[mid].arc) <= s)
                lo = mid;
            else
                hi = mid;
        }
        const size_t j = lo;
        // On a closed path the last frame blends back into the first over the stretch from its own
        // arc to the full length. With length 10 and a last arc of 9, s = 9.5 gives t = 0.5
        // between them.
        const size_t k = j == last ? 0 : j + 1;
        const double a0 = frames[j].arc, a1 = j == last ? length : double(frames[k].arc);
        // Two frames at the same arc would divide by zero, so the earlier one is used as it is.
        const float t = a1 > a0 ? float(std::clamp((s - a0) / (a1 - a0), 0.0, 1.0)) : 0.0f;
        const curve::Frame& f = frames[j];
        const curve::Frame& g = frames[k];
        const vec3 up(0, 0, 1);
        // Blending unit vectors shortens them, so each is brought back to unit length. They are
        // treated one by one and need not stay exactly perpendicular between frames.
        return {f.pos + (g.pos - f.pos) * t, normalizeOr(f.tangent + (g.tangent - f.tangent) * t, up),
                normalizeOr(f.normal + (g.normal - f.normal) * t, up),
                normalizeOr(f.binormal + (g.binormal - f.binormal) * t, up)};
    }

    static Sample of(const curve::Frame& f)
    {
        return {f.pos, f.tangent, f.normal, f.binormal};
    }
};

// One copy of a row: its part, where it starts and how it lies.
struct RowCopy
{
    size_t part = 0;
    double start = 0;     // arc position of the part's smallest x
    bool straight = false;
    Sample middle;        // the frame at its middle, for a straight copy
    double middleArc = 0;
    // Running totals over the copies before this one. They ascend, which lets a point's copy be
    // found by binary search, and they give each copy its own range to write from parallel loops.
    size_t point0 = 0, face0 = 0;  // where its points and faces go in the row
};

// Sorted corners of a face, a triangle's fourth -1.
struct FaceKey
{
    std::array<int, 4> c;
    int face = 0;

    // Faces with the same corners end up next to each other, and the face index breaks ties so the
    // order is fully determined.
    bool operator<(const FaceKey& o) const { return c != o.c ? c < o.c : face < o.face; }
};

// Joins the row's points that share a cell of size `cell` (measured from
// the bounds' lowest corner) and drops faces that collapsed or that occur
// twice (the walls where copies meet face to face). Unchanged when no point
// joined another.
void weldRow(Mesh& row, double cell)
{
    vec3 lo, hi;
    row.bounds(lo, hi);
    const int64_t V = int64_t(row.positions.size());
    std::vector<vec3> shifted(row.positions.size());
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    // Shifting by the lowest corner ties the weld cells to the row itself instead of to where it
    // lies in the scene.
    for (int64_t i = 0; i < V; ++i)
        shifted[size_t(i)] = row.positions[size_t(i)] - lo;
    std::vector<int> newIndex, kept;
    if (ops::weldMap(shifted, 1.0 / cell, newIndex, kept) == 0)
        return;
    // Swapping with an empty vector frees the memory before the welded mesh is built; clear()
    // would keep the capacity.
    std::vector<vec3>().swap(shifted);
    Mesh welded = ops::weldApply(row, newIndex, kept);

    const int64_t F = int64_t(welded.faces.size());
    std::vector<FaceKey> keys(welded.faces.size());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f) {
        FaceKey& k = keys[size_t(f)];
        k.c = welded.faces[size_t(f)];
        // Only the real corners are sorted, so a triangle's -1 stays in the fourth slot: 5, 2, 9,
        // -1 becomes 2, 5, 9, -1. Winding is lost in the key, so two walls facing opposite ways
        // still match.
        std::sort(k.c.begin(), k.c.begin() + Mesh::cornerCount(k.c));
        k.face = int(f);
    }
    parallelSort(keys.begin(), keys.end());
    std::vector<uint8_t> twice(welded.faces.size(), 0);
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j].c == keys[i].c)
            ++j;
        // Every face of a run is marked, not all but one, so where two copies meet the wall
        // between them goes entirely.
        if (j - i > 1)
            for (size_t k = i; k < j; ++k)
                twice[size_t(keys[k].face)] = 1;
        i = j;
    }
    std::vector<FaceKey>().swap(keys);
    size_t n = 0;
    // Compacts in place: n never passes f, so no face is overwritten before it is read. Groups
    // move in step with faces to stay parallel.
    for (size_t f = 0; f < welded.faces.size(); ++f)
        if (!twice[f]) {
            welded.faces[n] = welded.faces[f];
            welded.groups[n] = welded.groups[f];
            ++n;
        }
    welded.faces.resize(n);
    welded.groups.resize(n);
    row = std::move(welded);
}

}  // namespace

namespace insert {

// Turns a mesh into brush space: largest side 1, centred in x and y, standing on z = 0, with the
// source's y as the new up. The mapping is a pure rotation plus shift and scale, so face winding
// stays valid. For a box from (0,2,0) to (4,4,2), d is 4 and the corner (4,4,2) becomes
// (0.5,-0.25,0.5). On false, part is left as it was.
bool asPart(const Mesh& source, Mesh& part)
{
    if (source.faces.empty())
        return false;
    vec3 lo, hi;
    const double d = largestSide(source, lo, hi);
    // Written as a negation so that a NaN size is refused too.
    if (!(d > 1e-12))
        return false;
    Mesh p = attributesOf(source);
    p.xf = mat4();
    const double cx = 0.5 * (double(lo.x) + double(hi.x)), cz = 0.5 * (double(lo.z) + double(hi.z));
    const double y0 = lo.y;
    const int64_t V = int64_t(p.positions.size());
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i) {
        vec3& q = p.positions[size_t(i)];
        q = vec3(float((q.x - cx) / d), float(-(q.z - cz) / d), float((q.y - y0) / d));
    }
    p.mask.assign(p.positions.size(), 0.0f);
    p.ensureAttributes();
    p.topologyChanged();
    part = std::move(p);
    return true;
}

}  // namespace insert

// Builds the brush from the active subtool, or with set from the visible ones that have polygons.
// A figure or empty mesh is an error for the single case but is just skipped in a set. The stored
// brush is replaced only after every part has been made, so a refusal leaves the former one in
// place.
std::string Scene::insertCreate(bool set)
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    // The sources, checked before any part is made so a refusal costs little.
    std::vector<const SubTool*> sources;
    if (!set) {
        if (t->ballFigure.isFigure)
            return "error: a MorvSphere figure cannot be an insert part: make its skin first";
        vec3 lo, hi;
        if (!t->hasLevel() || t->mesh().faces.empty() || !(largestSide(t->mesh(), lo, hi) > 1e-12))
            return "error: the subtool has no polygons";
        sources.push_back(t);
    } else {
        for (const auto& tool : tools) {
            if (sources.size() == kMaxParts)
                break;
            if (!tool->visible || tool->ballFigure.isFigure || !tool->hasLevel() || tool->mesh().faces.empty())
                continue;
            vec3 lo, hi;
            if (largestSide(tool->mesh(), lo, hi) > 1e-12)
                sources.push_back(tool.get());
        }
        if (sources.empty())
            return "error: no subtool that shows has polygons";
    }
    size_t polygons = 0;
    for (const SubTool* s : sources)
        polygons += s->mesh().faces.size();
    // The limit is on the total over all sources, not on each part.
    if (polygons > kMaxBrushPolygons)
        return "error: an insert brush can hold 4 million polygons at most: lower the subdivision level or decimate "
               "first";

    std::vector<InsertPart> parts(sources.size());
    // Bytes rather than vector<bool>, whose packed bits would make threads writing neighbouring
    // entries race.
    std::vector<uint8_t> made(sources.size(), 0);
    auto make = [&](size_t i) {
        parts[i].name = sources[i]->name;
        made[i] = insert::asPart(sources[i]->mesh(), parts[i].mesh);
    };
    // These run outside any parallel region so that asPart's own loop can use the threads. The
    // loop after it tests the exact opposite, so each source is made once.
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i]->mesh().faces.size() > kLargeSource)
            make(i);
    const int64_t S = int64_t(sources.size());
#pragma omp parallel for schedule(dynamic, 1) if (S > 1)
    for (int64_t i = 0; i < S; ++i)
        if (sources[size_t(i)]->mesh().faces.size() <= kLargeSource)
            make(size_t(i));
    for (const uint8_t ok : made)
        if (!ok)
            return "error: the subtool has no polygons";

    insertParts = std::move(parts);
    // The old choice pointed into the list just replaced.
    insertPart = 0;
    const std::string count = " (" + std::to_string(polygons) + " polygons): Insert: Own Mesh sets one down with a click";
    if (set)
        return "the insert brush holds " + std::to_string(insertParts.size()) + " parts" + count +
               ", MultiMesh Select picks which";
    return "the insert brush holds \"" + insertParts[0].name + "\"" + count;
}

// Adds the chosen part as a new subtool, undoing only the rotation of asPart: (0.5,-0.25,0.5)
// comes back as (0.5,0.5,0.25). Scale and place are not restored, so the subtool has a largest
// side of 1 and stands on y = 0.
std::string Scene::insertMeshFromBrush()
{
    if (insertParts.empty())
        return "error: there is no insert brush of your own yet (Brush > Create Insert Brush)";
    const InsertPart& part = insertParts[chosenPart(insertPart, insertParts.size())];
    Mesh m = attributesOf(part.mesh);
    const int64_t V = int64_t(m.positions.size());
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i) {
        vec3& q = m.positions[size_t(i)];
        q = vec3(q.x, q.z, -q.y);
    }
    m.name = part.name;
    m.topologyChanged();
    // Count and name are taken before the mesh is moved into add.
    const size_t polygons = m.faces.size();
    const std::string name = part.name;
    const int32_t at = add(std::move(m));
    modified = 1;
    return "the brush's part \"" + name + "\" is subtool " + std::to_string(at + 1) + " (" +
           std::to_string(polygons) + " polygons)";
}

// Sets one copy of the chosen part on the surface at point, standing along normal. Each copy made
// uses up one counter value, so the next one varies differently; a refusal returns false before
// the counter or out is touched.
bool Scene::ownInsertPart(float size, vec3 point, vec3 normal, const Mesh& surface, Mesh& out)
{
    if (insertParts.empty() || !(size > 0) || !std::isfinite(size) || !isFinite(point))
        return false;
    const InsertPart& part = insertParts[chosenPart(insertPart, insertParts.size())];
    if (part.mesh.faces.empty())
        return false;
    Mesh m = attributesOf(part.mesh);
    m.name = part.name;
    const uint32_t c = insertCounter++;
    const float v = clampRead(insertVariations, 0, 1);
    const float e = clampRead(insertProjection, 0, 1);
    // Starting above zero keeps the division by top valid for a completely flat part.
    float top = 1e-6f;
    for (const vec3& q : m.positions)
        top = std::max(top, q.z);

    // One counter value yields two numbers: the different offsets give size and turn separate
    // inputs to scramble.
    const uint32_t k = c * 0x9e3779b9u;
    const float r1 = float(scramble(k - 2009967303u)) / 16777216.0f;
    const float r2 = float(scramble(k + 236855204u)) / 16777216.0f;
    // Without variation the part's largest side becomes twice size. At full variation the factor
    // runs from 0.5 to 1.5. With size 3, v = 0.4 and r1 = 0.75 the scale is 6 * 1.1 = 6.6; r2 =
    // 0.5 then turns the part by 0.2 of a circle, 72 degrees.
    const float s = 2 * size * (1 + (r1 - 0.5f) * v);
    const float turn = r2 * v * 2 * float(M_PI);
    const float cs = std::cos(turn), sn = std::sin(turn);

    if (!isFinite(normal))
        normal = vec3(0, 0, 1);
    const mat4 frame = curve::placeOn(point, normal);
    const vec3 X = frame.transformDir(vec3(1, 0, 0)), Y = frame.transformDir(vec3(0, 1, 0)),
               Z = frame.transformDir(vec3(0, 0, 1));
    const vec3 n = normalizeOr(normal, vec3(0, 0, 1));
    // With projection at zero this spares a closest-point search for every point.
    const bool project = e > 0 && surface.hasBVH();

    const int64_t V = int64_t(m.positions.size());
#pragma omp parallel for schedule(dynamic, 256) if (V > 2048)
    for (int64_t i = 0; i < V; ++i) {
        vec3& q = m.positions[size_t(i)];
        const float a = s * (q.x * cs - q.y * sn), b = s * (q.x * sn + q.y * cs);
        const vec3 flat = point + X * a + Y * b;
        vec3 to = flat + Z * (s * q.z);
        if (project) {
            // Pulls the part's foot onto the surface and fades with height. Points at the base
            // move by e times the gap, the top not at all; at half height with e = 0.8 it is 0.8 *
            // 0.25 = 0.2 of the gap. Only the gap's component along the normal counts, so points
            // do not slide sideways.
            const float t = std::clamp(q.z / top, 0.0f, 1.0f);
            const vec3 near = surface.closestPoint(flat);
            to += n * (dot(near - flat, n) * e * (1 - t) * (1 - t));
        }
        q = to;
    }
    m.topologyChanged();
    out = std::move(m);
    return true;
}

// Lays copies of the brush's parts along a path and returns how many, or 0 with a message. It
// measures the parts, bounds the path length, builds frames, chooses the sequence, fits it to the
// path, then fills points and faces in parallel from precomputed offsets. out is written only on
// success, but pathLength may already be set when a later step fails.
int Scene::ownInsertAlong(const std::vector<vec3>& points, float size, bool closed, const Mesh* surface, Mesh& out,
                          float& pathLength, std::string& message)
{
    if (insertParts.empty()) {
        message = kNoOwnBrush;
        return 0;
    }
    if (!(size > 0) || !std::isfinite(size)) {
        message = "size must be above 0";
        return 0;
    }
    const size_t P = insertParts.size();
    const size_t chosen = chosenPart(insertPart, P);
    // In this mode the first part begins the row, the last ends it and those between repeat, which
    // takes at least three parts and a path with ends.
    const bool tri = insertTriParts && !closed && P > 2;

    // Each part's smallest x and its length along the row.
    std::vector<double> minX(P, 1e30), len(P);
    for (size_t i = 0; i < P; ++i) {
        double hi = -1e30;
        for (const vec3& q : insertParts[i].mesh.positions) {
            minX[i] = std::min(minX[i], double(q.x));
            hi = std::max(hi, double(q.x));
        }
        // A part is scaled by 2 * size, so one 0.5 wide at size 3 takes up 3 units. The minimum
        // keeps flat or pointless parts from giving a zero step, which is divided by further down.
        len[i] = std::max(1e-6, (hi - minX[i]) * 2 * double(size));
    }
    // Overlap stops at 0.9, so each copy still advances by at least about a tenth of its length.
    const double keep = 1 - double(clampRead(insertOverlap, 0, 0.9f));
    auto faces = [&](size_t i) { return double(insertParts[i].mesh.faces.size()); };
    // Only whether this is zero matters, so counting the chosen part twice in three-part mode does
    // not change the answer.
    double layable = faces(chosen);
    for (size_t i = 0; tri && i < P; ++i)
        layable += faces(i);
    if (layable == 0) {
        message = kNoFaces;
        return 0;
    }

    // The longest path whose copies, each at its own length, stay within the
    // polygon limit (or the copy limit, for parts without faces): the frames
    // are bounded before any is made.
    const double limit = double(curve::kMaxPolygons);
    double maxLength;
    if (tri) {
        double cycleFaces = 0, cycleLength = 0;
        for (size_t i = 1; i + 1 < P; ++i) {
            cycleFaces += faces(i);
            cycleLength += keep * len[i];
        }
        const double cycles = cycleFaces > 0 ? limit / cycleFaces : double(kMaxRowCopies);
        maxLength = (cycles + 1) * cycleLength + len[0] + len[P - 1];
    } else {
        // A limit of 1000 faces and a part of 100 would allow 10 copies, hence a path of 12 steps.
        // The extra steps are slack; the exact count is tested once the sequence is known.
        const double copies = faces(chosen) > 0 ? limit / faces(chosen) : double(kMaxRowCopies);
        maxLength = (copies + 2) * keep * len[chosen];
    }

    // Frames are spaced by part length over resolution: a part 3 long at resolution 6 gets one
    // every 0.5.
    const float spacing = float((tri ? len[1] : len[chosen]) / double(std::clamp(insertCurveRes, 1, 32)));
    bool tooLong = false;
    const std::vector<curve::Frame> frames = curve::path(points, spacing, closed, surface, 0, maxLength, &tooLong);
    if (tooLong) {
        message = kRowTooBig;
        return 0;
    }
    if (frames.size() < 2) {
        message = kTooShort;
        return 0;
    }
    const double L = curve::pathLength(frames, closed);
    pathLength = float(L);
    if (!(L > 1e-9)) {
        message = kTooShort;
        return 0;
    }

    // The parts to lay, in order.
    std::vector<size_t> sequence;
    if (tri) {
        const double room = L - (len[0] + len[P - 1]) * keep;
        sequence.push_back(0);
        double sum = 0;
        for (int64_t n = 0; n < kMaxRowCopies; ++n) {
            // Cycles through the middle parts: with five parts the order is 1, 2, 3, 1, 2, 3. If
            // the two end parts leave no room, the first pass breaks and only they are laid.
            const size_t i = size_t(n) % (P - 2) + 1;
            const double step = keep * len[i];
            // With stretch a part is accepted once half its step fits, as the row is scaled to the
            // path afterwards; otherwise the whole step must fit.
            if (sum + (insertStretch ? 0.5 * step : step) > room)
                break;
            sequence.push_back(i);
            sum += step;
        }
        sequence.push_back(P - 1);
    } else {
        double m = L / (len[chosen] * keep);
        // A ratio of 3.6 gives 4 copies with stretch and 3 without. The 0.02 forgives a count just
        // short of whole, but the trimming loop below still drops a copy if the row then exceeds
        // the path by more than a thousandth.
        m = insertStretch ? std::round(m) : std::floor(m + 0.02);
        m = std::clamp(m, 1.0, double(kMaxRowCopies));
        sequence.assign(size_t(m), chosen);
    }
    double polygons = 0;
    for (const size_t i : sequence)
        polygons += faces(i);
    if (polygons > limit) {
        message = kRowTooBig;
        return 0;
    }

    // The length factor; without stretch the copies that run past the end go.
    double total = 0;
    for (const size_t i : sequence)
        total += keep * len[i];
    // On an open row nothing overlaps the last copy, so it counts at full length. Three parts of
    // length 2 with overlap 0.25 take 1.5 + 1.5 + 2 = 5, or 4.5 when closed.
    if (!closed)
        total += (1 - keep) * len[sequence.back()];
    double g = 1;
    if (insertStretch) {
        // Scales along the path only; width and height keep their size. A total of 9 on a path of
        // 10 gives about 1.11.
        g = L / std::max(1e-9, total);
    } else {
        // The first copy is never dropped, even when it is longer than the path.
        while (total > 1.001 * L && sequence.size() > 1) {
            total -= keep * len[sequence.back()];
            sequence.pop_back();
        }
    }

    const curve::Frame& f0 = frames[0];
    // The part's x, y and z go to tangent, binormal and normal. If those form a left-handed set, y
    // is negated so the part is not mirrored and turned inside out.
    const float sign = dot(cross(f0.tangent, f0.binormal), f0.normal) < 0 ? -1.0f : 1.0f;
    const double maxBend = double(clampRead(insertMaxBend, 0, 180)) * M_PI / 180;
    const FrameLookup F{frames, L, closed};

    // Where each copy goes and whether it bends.
    std::vector<RowCopy> copies(sequence.size());
    size_t pointCount = 0, faceCount = 0;
    double a = 0;
    // Runs in order because each start depends on the one before: length 2 with overlap 0.25 and
    // no stretch starts copies at 0, 1.5 and 3.
    for (size_t c = 0; c < sequence.size(); ++c) {
        RowCopy& r = copies[c];
        r.part = sequence[c];
        r.start = a;
        r.point0 = pointCount;
        r.face0 = faceCount;
        pointCount += insertParts[r.part].mesh.positions.size();
        faceCount += insertParts[r.part].mesh.faces.size();
        const double seg = g * len[r.part];
        a += seg * keep;
    }
    const int64_t C = int64_t(copies.size());
#pragma omp parallel for schedule(static) if (C > 64)
    for (int64_t c = 0; c < C; ++c) {
        RowCopy& r = copies[size_t(c)];
        const double seg = g * len[r.part];
        const Sample s0 = F.at(r.start), s1 = F.at(r.start + seg);
        // Compares the tangents at the two ends only, so a curve that swings out and back within
        // one copy counts as little bend. The clamp keeps rounding just above 1 from making acos
        // return NaN.
        const double bend = std::acos(std::clamp(double(dot(s0.tangent, s1.tangent)), -1.0, 1.0));
        r.middleArc = r.start + seg / 2;
        r.middle = F.at(r.middleArc);
        r.straight = bend > maxBend;
    }

    Mesh row;
    row.positions.resize(pointCount);
    row.colors.resize(pointCount);
    row.faces.resize(faceCount);
    row.groups.resize(faceCount);
    const double unit = 2 * double(size);
    const int64_t Vn = int64_t(pointCount);
#pragma omp parallel for schedule(dynamic, 4096) if (Vn > kParallelMin)
    for (int64_t v = 0; v < Vn; ++v) {
        // The copy holding this point.
        const auto it = std::upper_bound(copies.begin(), copies.end(), size_t(v),
                                         [](size_t p, const RowCopy& r) { return p < r.point0; });
        const RowCopy& r = *(it - 1);
        const Mesh& pm = insertParts[r.part].mesh;
        const size_t i = size_t(v) - r.point0;
        const vec3 q = pm.positions[i];
        // Puts the part's smallest x exactly at the copy's start, with the stretch included.
        const double p = r.start + g * unit * (double(q.x) - minX[r.part]);
        const float side = sign * float(unit) * q.y, h = float(unit) * q.z;
        vec3 to;
        if (r.straight) {
            const Sample& M = r.middle;
            // A straight copy is laid rigidly in the frame at its middle, so the offset along the
            // tangent is negative in its first half and positive in its second. A bent copy needs
            // no such term, because each point takes the frame at its own arc.
            to = M.pos + M.tangent * float(p - r.middleArc) + M.binormal * side + M.normal * h;
        } else {
            const Sample f = F.at(p);
            to = f.pos + f.binormal * side + f.normal * h;
        }
        row.positions[size_t(v)] = to;
        row.colors[size_t(v)] = i < pm.colors.size() ? pm.colors[i] : vec3(1, 1, 1);
    }
#pragma omp parallel for schedule(dynamic, 1) if (C > 1 && faceCount > size_t(kParallelMin))
    for (int64_t c = 0; c < C; ++c) {
        const RowCopy& r = copies[size_t(c)];
        const Mesh& pm = insertParts[r.part].mesh;
        const int base = int(r.point0);
        for (size_t f = 0; f < pm.faces.size(); ++f) {
            Face face = pm.faces[f];
            // Only real corners are offset, so the -1 that marks a triangle survives.
            for (int k = 0; k < Mesh::cornerCount(face); ++k)
                face[size_t(k)] += base;
            row.faces[r.face0 + f] = face;
            row.groups[r.face0 + f] = f < pm.groups.size() ? pm.groups[f] : 0;
        }
    }
    if (row.faces.empty()) {
        message = kNoFaces;
        return 0;
    }
    // The cell is a thousandth of a full-size part's largest side: 0.006 at size 3. Welding
    // changes the number of points, so it must come before the mask is sized.
    if (insertWeld)
        weldRow(row, std::max(1e-7, 0.002 * double(size)));

    row.name = tri ? "Insert row" : insertParts[chosen].name + " row";
    row.mask.assign(row.positions.size(), 0.0f);
    row.ensureAttributes();
    row.topologyChanged();
    out = std::move(row);
    return int(sequence.size());
}
