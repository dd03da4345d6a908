// The Ring and Grid strokes: every update undoes the stroke so far and lays
// the whole pattern of dabs that the drag from the start point spans.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

void Stroke::dragPattern(vec3 d, float pen)
{
    // 1.
    vec3 t1, t2;
    frame(originNormal, t1, t2);
    restore();
    finishStep();  // the dabs sample the restored surface, not the undone one
    dabRadius = 0;
    dabAspect = 1;

    // 2-3.
    const float y = dot(t1, d), x = dot(t2, d);
    const int count = std::min(std::max(brush.mRepeat, 1), 64);
    auto lay = [&](vec3 q) {
        vec3 nS;
        const vec3 S = mesh->closestPoint(q, &nS);
        normal = dot(nS, originNormal) > -0.2f ? nS : originNormal;
        dab(S, vec3(), pen);
    };

    if (brush.strokeKind == kStrokeRing)
    {
        // 4. count dabs around the start, the first under the pointer.
        const float R = length(d), a0 = std::atan2(y, x);
        for (int i = 0; i < count; ++i)
        {
            const float a = a0 + 2 * kPi * float(i) / float(count);
            dabTurn = a;
            lay(origin + (t1 * std::sin(a) + t2 * std::cos(a)) * R);
        }
    }
    else
    {
        // 5. Rows of count dabs over the drag's span.
        float a = std::fabs(y), b = std::fabs(x);
        if (brush.square)
            a = b = std::max(a, b);
        vec3 C = origin;
        if (!brush.center)
        {
            C = origin + (t1 * (y < 0 ? -a : a) + t2 * (x < 0 ? -b : b)) * 0.5f;
            a *= 0.5f;
            b *= 0.5f;
        }
        dabTurn = 0;
        auto along = [&](int i) { return brush.mRepeat < 2 ? 0.0f : (2 * float(i) / float(count - 1) - 1) * a; };
        if (brush.sRepeat > 1)
        {
            const int rows = std::min(std::max(brush.sRepeat, 1), 64);
            for (int r = 0; r < rows; ++r)
            {
                const float w = (2 * float(r) / float(rows - 1) - 1) * b;
                for (int i = 0; i < count; ++i)
                    lay(C + t1 * along(i) + t2 * w);
            }
        }
        else
            for (int i = 0; i < count; ++i)
                lay(C + t1 * along(i));
    }

    // 6.
    dabTurn = 0;
    normal = originNormal;
    cursor = origin;
    finishStep();
}
