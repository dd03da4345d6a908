// Limits and messages the whole-subtool operations share.
#pragma once

#include <cstdint>
#include <string>

#include "scene/subtool.h"
#include "scene/undo.h"

namespace wholeops {

// Results above this many polygons are refused before any work.
constexpr uint64_t kMaxResultPolygons = 20000000;

// "<label> failed: not enough memory".
std::string notEnoughMemory(const char* label);
// The refusal of a voxel grid at resolution `res` that needs `need` bytes
// when `free` are free.
std::string memoryShort(const char* label, int res, uint64_t need, uint64_t free);
// The refusal of a result of n polygons, above kMaxResultPolygons.
std::string tooManyPolygons(const char* label, uint64_t n);

// A whole-subtool step for subtool `index`, `t`, which is about to get new
// levels: the step's copy takes t's levels and their stored detail over
// (t is left without; its previews are dropped, masks::takeLevels),
// everything else is copied. On failure t is as it was but for the previews.
UndoPtr takeOverStep(int32_t index, SubTool& t, const char* label);

}  // namespace wholeops
