// The Drag Out stroke: every update replaces the stroke's single dab with
// one sized and placed by the drag from the start point.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

void Stroke::dragOut(vec3 q, float pen)
{
    // 1.
    aimOn = 0;
    vec3 u = q - origin;
    u -= originNormal * dot(u, originNormal);
    if (!(length(u) >= 0.03f * brush.radius))
        return;

    // 2. Ring and Grid lay their whole pattern.
    if (brush.strokeKind == kStrokeRing || brush.strokeKind == kStrokeGrid)
    {
        dragPattern(u, pen);
        return;
    }

    // 3.
    vec3 t1, t2;
    frame(originNormal, t1, t2);
    restore();
    finishStep();  // the dab samples the restored surface, not the undone one
    dabAspect = 1;
    normal = originNormal;
    cursor = origin;
    const float y = dot(t1, u), x = dot(t2, u);
    float K = std::fabs(y), L = std::fabs(x);
    vec3 at = origin;

    // 4-5.
    const bool corner = !brush.center;
    if (brush.square && brush.center)
    {
        dabRadius = length(u);
        dabTurn = std::atan2(y, x);
    }
    else
    {
        if (brush.square)
            K = L = std::max(K, L);
        if (corner)
        {
            const float sy = y < 0 ? -1.0f : 1.0f, sx = x < 0 ? -1.0f : 1.0f;
            at = mesh->closestPoint(origin + (t1 * (sy * K) + t2 * (sx * L)) * 0.5f);
            K *= 0.5f;
            L *= 0.5f;
        }
        const float c = 0.02f * brush.radius;
        dabRadius = std::max(c, K);
        dabAspect = std::min(std::max(std::max(c, L) / std::max(c, K), 0.1f), 10.0f);
        dabTurn = 0;
    }

    // 6.
    dab(at, vec3(), pen);
    dabAspect = 1;
    finishStep();
}
