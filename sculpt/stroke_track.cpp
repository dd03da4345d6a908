// Stroke tracks: with a track mode a Freehand stroke first lays a track and
// brushes nothing; once the pointer turns back by half a radius the brush
// runs along the track from the far end toward the pointer, and letting go
// at the far end runs the whole track.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

constexpr int kTrackPlane = 1;
constexpr int kTrackSpline = 3;
constexpr int kTrackPath = 4;
// Evening passes of Track Path at Track Curvature 1.
constexpr float kPathPasses = 12;

inline vec3 unitOrZero(vec3 v) { return length2(v) > 1e-12f ? normalize(v) : vec3(); }

}  // namespace

void Stroke::backtrackStep(vec3 p, vec3 n, float pen)
{
    const float r = brush.radius;
    if (!trackDone)
    {
        if (trackInput.empty())
            trackInput.push_back(origin);
        if (length(p - trackInput.back()) > 0.1f * r)
            trackInput.push_back(p);
        cursor = p;
        normal = n;
        const float d = length(p - origin);
        if (d >= trackReach)
        {
            trackReach = d;
            track = trackInput;  // shown while it is dragged out
            return;
        }
        // Not yet back by half a radius from the farthest point.
        if (d > trackReach - 0.5f * r || trackInput.size() < 2)
            return;
        buildTrack();
        trackDone = 1;
    }
    if (track.empty())
        return;
    size_t f = track.size() - 1;
    if (size_t(trackIndex) < track.size())
    {
        f = size_t(trackIndex);
        float best = length2(track[f] - p);
        for (size_t i = f + 1; i < track.size(); ++i)
        {
            const float d = length2(track[i] - p);
            if (d < best)
            {
                best = d;
                f = i;
            }
        }
        runTrack(int(f), pen, brush.snapToTrack ? vec3() : p - track[f]);
    }
    cursor = track[f];
}

void Stroke::buildTrack()
{
    if (trackInput.empty())
        trackInput.push_back(origin);
    // 1. Cut after the point farthest from the start.
    size_t far = 0;
    float farD = -1;
    for (size_t i = 0; i < trackInput.size(); ++i)
    {
        const float d = length2(trackInput[i] - origin);
        if (d > farD)
        {
            farD = d;
            far = i;
        }
    }
    trackInput.resize(far + 1);

    // 2. The ends.
    trackFrom = origin;
    trackFromNormal = originNormal;
    trackTo = trackInput.back();
    mesh->closestPoint(trackTo, &trackToNormal);

    // 3. The line, from the far end back to the start.
    std::vector<vec3> line;
    if (brush.trackMode == kTrackPath && brush.snapToTrack)
    {
        line.assign(trackInput.rbegin(), trackInput.rend());
        const float c = brush.trackCurvature;
        const int passes = c < 0 ? 0 : int(std::floor(std::min(c, 1.0f) * kPathPasses + 0.5f));
        for (int pass = 0; pass < passes && line.size() > 2; ++pass)
            for (size_t j = 1; j + 1 < line.size(); ++j)
                line[j] = (line[j - 1] + line[j] * 2 + line[j + 1]) * 0.25f;
    }
    else
        line = {trackTo, trackFrom};

    // 4. Samples every radius x spacing along the line.
    const float s = std::max(1e-5f, brush.radius * brush.spacing);
    track.assign(1, line[0]);
    float carried = 0;  // length walked since the last sample
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const vec3 a = line[i], e = line[i + 1] - a;
        const float L = length(e);
        if (L < 1e-9f)
            continue;
        const vec3 u = e / L;
        float t = s - carried;
        for (; t <= L; t += s)
            track.push_back(a + u * t);
        carried = L - (t - s);
    }
    if (length(track.back() - line.back()) > s / 4)
        track.push_back(line.back());

    // 5. On the surface.
    trackNormals.resize(track.size());
    for (size_t i = 0; i < track.size(); ++i)
        track[i] = mesh->closestPoint(track[i], &trackNormals[i]);

    // 6.
    trackIndex = 0;
    dabAt = track[0];
}

void Stroke::runTrack(int index, float pen, vec3 offset)
{
    if (track.empty())
        return;
    const int count = int(track.size());
    const int last = std::min(index, count - 1);
    const vec3 A = trackFrom, B = trackTo;
    const float L = length(A - B);
    const vec3 u = L > 1e-9f ? (A - B) / L : A - B;
    const vec3 ms = trackFromNormal + trackToNormal;
    const vec3 m = length(ms) > 1e-20f ? ms / length(ms) : vec3(0, 0, 1);
    const int mode = brush.trackMode;

    for (int i = std::max(trackIndex, 0); i <= last; ++i)
    {
        vec3 t = track[size_t(i)];
        vec3 nt = size_t(i) < trackNormals.size() ? trackNormals[size_t(i)] : originNormal;
        if (length2(offset) > 0)
            t = mesh->closestPoint(track[size_t(i)] + offset, &nt);

        if (mode == kTrackPlane || mode == kTrackSpline)
        {
            // The plane this dab brings the surface to.
            const float s = count > 1 ? float(i) / float(count - 1) : 0;
            vec3 P, T = u;
            if (mode == kTrackPlane)
                P = B + (A - B) * s;
            else
            {
                // Cubic Hermite from the far end to the start.
                const float c = std::min(std::max(brush.trackCurvature, 0.0f), 1.0f) * L;
                const vec3 tB = unitOrZero(u - trackToNormal * dot(u, trackToNormal)) * c;
                const vec3 tA = unitOrZero(u - trackFromNormal * dot(u, trackFromNormal)) * c;
                const float s2 = s * s, s3 = s2 * s;
                P = B * (2 * s3 - 3 * s2 + 1) + tB * (s3 - 2 * s2 + s) + A * (-2 * s3 + 3 * s2) + tA * (s3 - s2);
                const vec3 dP = B * (6 * s2 - 6 * s) + tB * (3 * s2 - 4 * s + 1) + A * (-6 * s2 + 6 * s) +
                                tA * (3 * s2 - 2 * s);
                if (length2(dP) > 1e-12f)
                    T = normalize(dP);
            }
            const vec3 side = m - T * dot(m, T);
            fixedPlanePoint = P;
            fixedPlaneNormal = length2(side) > 1e-12f ? normalize(side) : m;
            fixedPlaneOn = 1;
            trackRunning = 1;
            cursor = dabAt = t;
            normal = nt;
            dab(t, vec3(), pen);
            trackRunning = 0;
            fixedPlaneOn = 0;
        }
        else
        {
            // Track Line and Track Path: spaced dabs along the samples.
            inTrack = 1;
            if (i == 0)
            {
                cursor = dabAt = t;
                normal = nt;
                dab(t, vec3(), pen);
            }
            else
                stepSurface(t, nt, pen);
            inTrack = 0;
        }
    }
    trackIndex = std::max(trackIndex, last + 1);
    finishStep();
}
