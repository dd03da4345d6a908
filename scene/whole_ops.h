// Limits and messages the whole-subtool operations share.
#pragma once

#include <cstdint>
#include <string>

namespace wholeops {

// Results above this many polygons are refused before any work.
constexpr uint64_t kMaxResultPolygons = 20000000;

// "<label> failed: not enough memory".
std::string notEnoughMemory(const char* label);
// The refusal of a result of n polygons, above kMaxResultPolygons.
std::string tooManyPolygons(const char* label, uint64_t n);

}  // namespace wholeops
