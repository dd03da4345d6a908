// The builder of one full face BVH build (Mesh::buildBVH). Subtrees over
// more than 8 faces split by count in the Morton order, so every subtree's
// node count, and with it every node slot, is known before the build starts.
#pragma once

#include <map>
#include <vector>

#include "core/mesh.h"

// Faces at or below which a node is a leaf.
constexpr int kLeafMax = 8;
// Subtrees over more faces than this build their children as parallel tasks.
constexpr int kBuildTaskMin = 40000;

struct BvhBuild
{
    std::vector<BVHNode>& nodes;
    std::vector<int>& parent;
    std::vector<int>& faceLeaf;
    std::vector<int>& leafFaces;
    const Mesh& mesh;
    std::map<int, int> counts;  // face count -> nodes of a subtree over it, for counts above kLeafMax

    BvhBuild(Mesh& m)
        : nodes(m.bvhNodes), parent(m.nodeParent), faceLeaf(m.faceLeaf), leafFaces(m.leafFaces), mesh(m)
    {
    }

    // Nodes of a subtree over n faces; memoised in `counts`.
    int nodesFor(int n);
    // Fills node k and its subtree over leafFaces[first .. first + n).
    void build(int k, int first, int n, int parentNode);
    // nodesFor without recording: reads only, safe from many tasks.
    int storedCount(int n) const { return n <= kLeafMax ? 1 : counts.find(n)->second; }
};

// Mesh::splitLeaf(leaf, false) for each listed leaf in turn: the subtrees
// are built on several threads and joined in list order, so nodes, extra
// lists and face leaves are numbered as by the calls one after another.
void splitLeaves(Mesh& m, const std::vector<int>& leaves);
