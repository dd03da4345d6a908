// Contact points and Sculpt HD: the helpers their Scene operations
// (contact.cpp, sculpt_hd.cpp), the Tool commands and the script words share.
#pragma once

#include <cstdint>

#include "core/mesh.h"
#include "scene/subtool.h"

// The frame at point a of m, its tangent oriented towards point b (-1: none):
// normal, tangent and bitangent (normal x tangent) into frame[0..2]. a must be
// a point of m; b is -1 or a point of m.
void contactFrame(const Mesh& m, int a, int b, vec3 frame[3]);

namespace hd {

// The most HD levels a subtool holds.
constexpr int kMaxLevels = 4;
// Points one Sculpt HD click may add.
constexpr uint64_t kBudget = 3000000;
// The most faces a level divided by Sculpt HD may reach.
constexpr uint64_t kMaxFaces = 20000000;

// Adds an HD level to a subtool of exactly one level (at most kMaxLevels):
// the new count, or -1 with nothing changed on a subtool of several levels.
int addLevel(SubTool& t);

}  // namespace hd
