// Generated parts added as new subtools: the mannequin, sweeps along paths
// and insert parts set on the surface. Each success is one "Append" step of
// the subtool list; every refusal leaves the scene and its status as they
// were.
#include <cmath>
#include <utility>

#include "ops/curve.h"
#include "ops/figure.h"
#include "scene/scene.h"

namespace {

// The active subtool's current level when it has faces (its BVH built).
Mesh* surfaceOf(Scene& scene)
{
    SubTool* t = scene.activeTool();
    if (!t || !t->hasLevel())
        return nullptr;
    Mesh& m = t->mesh();
    if (m.faces.empty())
        return nullptr;
    if (!m.hasBVH())
        m.buildBVH();
    // This points into the subtool's own mesh, so the callers finish their queries on it before
    // they add the new part to the scene.
    return &m;
}

// The closest surface point to q and the smoothed normal there.
void footOn(const Mesh& m, vec3 q, vec3& p, vec3& n)
{
    n = curve::surfaceNormal(m, q, p);
}

// Adds m below the active subtool and keeps the active one; the new place.
int addBelow(Scene& scene, Mesh m)
{
    // Both values are read before the add, which may change the active index. Without an active
    // subtool there is nothing to go back to, so the choice add made stays.
    const bool had = scene.activeTool() != nullptr;
    const int32_t before = scene.active;
    const int32_t at = scene.add(std::move(m));
    if (had)
        scene.active = before;
    // Places count from 1, which leaves 0 free for failure: index 0 comes back as 1.
    return at + 1;
}

const char* const kTooMany = "that curve would be more than 20 million polygons: use a bigger size or a shorter path";

}  // namespace

// Builds the body, shifts every point by foot and hands the mesh to add directly instead of
// addBelow, so the active index is left as add sets it. Returns the place from 1, or 0 with the
// reason in message.
int Scene::addMannequin(float height, const std::string& build, int detail, std::string& message, vec3 foot)
{
    Mesh body;
    if (!figure::mannequin(height, build, detail, body, message))
        return 0;
    if (!isFinite(foot)) {
        message = "the position is not finite";
        return 0;
    }
    for (vec3& p : body.positions)
        p += foot;
    body.topologyChanged();
    const int32_t at = add(std::move(body));
    status = "Added a mannequin";
    return at + 1;
}

// After the checks, kind own hands the path to ownInsertAlong; the other kinds resample it into
// frames and sweep a mesh over them. The new subtool goes in through addBelow, after the last test
// that can refuse, and length is written on success alone.
int Scene::addCurve(const std::string& kind, const std::vector<vec3>& points, float size, float thickness,
                    bool closed, bool onSurface, std::string& message, int* count, float* length)
{
    if (points.size() < 2) {
        message = "a path needs at least two points";
        return 0;
    }
    // The negated comparison refuses NaN along with zero and negative sizes.
    if (!(size > 0) || !std::isfinite(size)) {
        message = "size must be above 0";
        return 0;
    }
    if (closed && points.size() < 3) {
        message = "a closed path needs at least three points";
        return 0;
    }
    for (const vec3& p : points)
        if (!isFinite(p)) {
            message = "a point of the path is not finite";
            return 0;
        }
    // Zero and negative thickness pass here and become a fifth of size further down.
    if (std::isnan(thickness) || std::isinf(thickness)) {
        message = "thickness must be above 0";
        return 0;
    }
    const Mesh* surface = nullptr;
    if (onSurface) {
        surface = surfaceOf(*this);
        if (!surface) {
            message = "there is no surface to lay the path on. Add the word free";
            return 0;
        }
    }
    // Zeroed here so that strap, rope and tube report 0 parts; own and chain overwrite it on
    // success.
    if (count)
        *count = 0;

    if (kind == "own") {
        Mesh row;
        float len = 0;
        const int parts = ownInsertAlong(points, size, closed, surface, row, len, message);
        if (parts <= 0)
            return 0;
        if (count)
            *count = parts;
        if (length)
            *length = len;
        const int place = addBelow(*this, std::move(row));
        status = "Added " + std::to_string(parts) + " parts along the curve";
        return place;
    }

    // Step, lift, sides per frame and the longest path under the polygon limit.
    const double limit = double(curve::kMaxPolygons);
    // A size of 2 with thickness 0 gives 0.4. Of the kinds below, strap alone uses it.
    const float thick = thickness > 0 ? thickness : 0.2f * size;
    float step, lift;
    double maxLength;
    // maxLength turns the polygon limit into a path length. For a strap of size 1 and a limit of
    // 20 million, 2,500,000 less 3 steps of 0.25 each come to about 624,999.
    if (kind == "strap") {
        step = 0.25f * size, lift = -0.12f * thick;
        maxLength = (limit / 8 - 3) * double(step);
    } else if (kind == "rope") {
        step = 0.3f * size, lift = 0.75f * size;
        maxLength = (limit / 24 - 3) * double(step);
    } else if (kind == "chain") {
        step = 0.3f * size, lift = 0.45f * size;
        // Counted in units of 1.25 sizes instead of steps, so the frame step plays no part in the
        // limit.
        maxLength = (limit / 192 - 2) * 1.25 * double(size);
    } else if (kind == "tube") {
        step = 0.5f * size, lift = 0.7f * size;
        maxLength = (limit / 16 - 3) * double(step);
    } else {
        message = "unknown kind '" + kind + "'. Use strap, rope, chain, tube or own";
        return 0;
    }
    bool tooLong = false;
    const std::vector<curve::Frame> frames = curve::path(points, step, closed, surface, lift, maxLength, &tooLong);
    if (tooLong) {
        message = kTooMany;
        return 0;
    }
    Mesh m;
    int links = 0;
    if (kind == "strap")
        m = curve::strap(frames, size, thick, closed);
    else if (kind == "rope")
        m = curve::rope(frames, size, closed);
    else if (kind == "chain")
        m = curve::chain(frames, size, closed, &links);
    else
        m = curve::tube(frames, size, closed, 1);
    if (m.faces.empty()) {
        message = "the path is too short for that size";
        return 0;
    }
    if (count && kind == "chain")
        *count = links;
    // Taken from the frames, so it is the length of the path as resampled for the sweep, not of
    // the given points.
    if (length)
        *length = curve::pathLength(frames, closed);
    const int place = addBelow(*this, std::move(m));
    status = "Added a " + kind;
    return place;
}

int Scene::addInsert(const std::string& name, vec3 point, float size, std::string& message)
{
    Mesh* surface = surfaceOf(*this);
    if (!surface) {
        message = "there is no surface to put it on";
        return 0;
    }
    // Kept for later so that an unknown name or a bad size is reported ahead of a bad point.
    const bool finite = isFinite(point);
    if (name == "own") {
        if (insertParts.empty()) {
            message = "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the "
                      "subtool in hand";
            return 0;
        }
        if (!(size > 0) || !std::isfinite(size)) {
            message = "size must be above 0";
            return 0;
        }
        if (!finite) {
            message = "the point is not finite";
            return 0;
        }
        vec3 p, n;
        footOn(*surface, point, p, n);
        Mesh part;
        if (!ownInsertPart(size, p, n, *surface, part)) {
            message = "the part could not be made";
            return 0;
        }
        const std::string partName = part.name;
        const int place = addBelow(*this, std::move(part));
        status = "Added \"" + partName + "\"";
        return place;
    }

    Mesh part;
    bool hangs = false;
    // A false result does not say why, so the size is tested again to pick between the two
    // messages.
    if (!curve::insertPart(name, size, part, &hangs)) {
        if (!(size > 0) || !std::isfinite(size))
            message = "size must be above 0";
        else
            message = "unknown part '" + name + "'. Use " + curve::insertNames();
        return 0;
    }
    if (!finite) {
        message = "the point is not finite";
        return 0;
    }
    vec3 p, n;
    footOn(*surface, point, p, n);
    // A hanging part keeps its orientation and is shifted out along the normal by 0.3 of size, 0.6
    // for a size of 2. The others go through the matrix placeOn makes from the foot point and its
    // normal.
    if (hangs) {
        const vec3 to = p + n * (0.3f * size);
        for (vec3& q : part.positions)
            q += to;
    } else {
        const mat4 at = curve::placeOn(p, n);
        for (vec3& q : part.positions)
            q = at.transformPoint(q);
    }
    part.topologyChanged();
    const int place = addBelow(*this, std::move(part));
    status = "Added a " + name;
    return place;
}
