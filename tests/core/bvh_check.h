// Checks of a mesh's face BVH against its current faces and points.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/mesh.h"

namespace bvhcheck {

inline void exactFaceBox(const Mesh& m, int f, vec3& lo, vec3& hi)
{
    const Face& fc = m.faces[size_t(f)];
    lo = hi = m.positions[size_t(fc[0])];
    for (int k = 1; k < Mesh::cornerCount(fc); ++k)
    {
        lo = vmin(lo, m.positions[size_t(fc[size_t(k)])]);
        hi = vmax(hi, m.positions[size_t(fc[size_t(k)])]);
    }
}

// Every node reachable from the root has the exact box of its faces or the
// union of its children, every face lies in the leaf faceLeaf names, and
// every face is reached once.
inline void expectTreeSound(const Mesh& m)
{
    ASSERT_FALSE(m.bvhNodes.empty());
    std::vector<int> seen(m.faceCount(), 0);
    std::vector<int> stack{0};
    while (!stack.empty())
    {
        int k = stack.back();
        stack.pop_back();
        const BVHNode& n = m.bvhNodes[size_t(k)];
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        if (n.left >= 0)
        {
            EXPECT_EQ(m.nodeParent[size_t(n.left)], k);
            EXPECT_EQ(m.nodeParent[size_t(n.right)], k);
            const BVHNode &a = m.bvhNodes[size_t(n.left)], &b = m.bvhNodes[size_t(n.right)];
            lo = vmin(a.lo, b.lo);
            hi = vmax(a.hi, b.hi);
            stack.push_back(n.left);
            stack.push_back(n.right);
        }
        else
        {
            std::vector<int> fs(m.leafFaces.begin() + n.first, m.leafFaces.begin() + n.first + n.count);
            if (n.extra >= 0)
                fs.insert(fs.end(), m.leafExtra[size_t(n.extra)].begin(), m.leafExtra[size_t(n.extra)].end());
            for (int f : fs)
            {
                vec3 a, b;
                exactFaceBox(m, f, a, b);
                lo = vmin(lo, a);
                hi = vmax(hi, b);
                seen[size_t(f)]++;
                EXPECT_EQ(m.faceLeaf[size_t(f)], k);
            }
        }
        EXPECT_EQ(n.lo, lo) << "node " << k;
        EXPECT_EQ(n.hi, hi) << "node " << k;
    }
    for (size_t f = 0; f < seen.size(); ++f)
        EXPECT_EQ(seen[f], 1) << "face " << f;
}

}  // namespace bvhcheck
