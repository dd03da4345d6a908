// Face BVH. Placeholder until the tree build lands: the mesh answers as one
// without a BVH.
#include "core/mesh.h"

void Mesh::buildBVH()
{
    bvhNodes.clear();
    nodeParent.clear();
    leafFaces.resize(faces.size());
    leafExtra.clear();
    patchedFaces = 0;
    faceLeaf.assign(faces.size(), -1);
}

void Mesh::dropBVH()
{
    std::vector<BVHNode>().swap(bvhNodes);
    std::vector<int>().swap(leafFaces);
    std::vector<int>().swap(faceLeaf);
    std::vector<int>().swap(nodeParent);
    std::vector<std::vector<int>>().swap(leafExtra);
    patchedFaces = 0;
}
