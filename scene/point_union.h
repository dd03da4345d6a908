// Point sets joined from several threads at once: link[v] names a point of
// v's set no larger than v, and a set's root is its smallest point, so the
// sets and their roots do not depend on the order of joins.
#pragma once

#include <utility>

namespace joins {

// The root of v's tree, halving the path on the way. Links only ever point
// to a smaller index and only roots are relinked, so a halving store racing
// another thread still leaves v pointing at one of its ancestors.
inline int rootOf(int* link, int v)
{
    for (;;)
    {
        const int p = __atomic_load_n(link + v, __ATOMIC_RELAXED);
        if (p == v)
            return v;
        const int gp = __atomic_load_n(link + p, __ATOMIC_RELAXED);
        if (gp != p)
            __atomic_store_n(link + v, gp, __ATOMIC_RELAXED);
        v = gp;
    }
}

// Joins the trees of a and b: the larger root links to the smaller.
inline void join(int* link, int a, int b)
{
    for (;;)
    {
        a = rootOf(link, a);
        b = rootOf(link, b);
        if (a == b)
            return;
        if (a < b)
            std::swap(a, b);
        int expected = a;
        if (__atomic_compare_exchange_n(link + a, &expected, b, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return;
    }
}

}  // namespace joins
