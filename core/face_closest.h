// The closest point of one face, for walks that keep the nearest of many.
#pragma once

#include "core/mesh.h"

// Keeps in (best, at) the nearer of them and the closest point to p of the
// face q over the points P (a quad as its triangles (0, 1, 2) and (0, 2, 3));
// true when the face came nearer. A tie keeps what was there.
inline bool closerOnFace(const vec3* P, const Face& q, vec3 p, float& best, vec3& at)
{
    const vec3 a = P[q[0]];
    bool nearer = false;
    vec3 c = closestOnTriangle(p, a, P[q[1]], P[q[2]]);
    float d2 = length2(c - p);
    if (best > d2)
    {
        best = d2;
        at = c;
        nearer = true;
    }
    if (q[3] >= 0)
    {
        c = closestOnTriangle(p, a, P[q[2]], P[q[3]]);
        d2 = length2(c - p);
        if (best > d2)
        {
            best = d2;
            at = c;
            nearer = true;
        }
    }
    return nearer;
}
