// Mesh::facesNear and the count of Mesh::verticesInSphere in parts, for
// callers that walk the parts on their own team: the top of the pack opened
// into subtrees in walk order, and the faces or points below one subtree.
// The parts' lists joined in order are the list facesNear makes.
#pragma once

#include <vector>

#include "core/mesh.h"

namespace meshnear {

// A subtree of the pack: its reference and whether its box lies wholly
// within the sphere.
struct Top
{
    int ref;
    bool inside;
};

// Opens the pack under the sphere (c, r) until at least `want` subtrees or
// only leaves are left. False when the pack is not current (the caller
// then asks facesNear); true with no tops when nothing is near.
bool tops(const Mesh& m, vec3 c, float r, size_t want, std::vector<Top>& out);

// Appends the faces below t whose boxes come within r of c, in walk order.
void below(const Mesh& m, Top t, vec3 c, float r, std::vector<int>& out);

// How many of the points Mesh::verticesInSphere(c, r) lists lie below t
// (tops opened for the same sphere).
size_t pointsBelow(const Mesh& m, Top t, vec3 c, float r);

}  // namespace meshnear
