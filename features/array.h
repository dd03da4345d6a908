// What the array files share: the limits, the count of copies a stack of
// stages shows, and the lines of the array settings file.
#pragma once

#include <cstdint>
#include <string>

#include "scene/records.h"

struct SubTool;

namespace arrays
{

constexpr size_t kMaxStages = 8;
constexpr int32_t kMaxRepeat = 2000;
// Stages stop once more transforms than this were made (shown or not).
constexpr uint64_t kMaxTransforms = 20000;
// The copies beside the model hold at most this many polygons.
constexpr uint64_t kMaxPolygons = 20000000;

// The number of copies beside the model that arrayXforms would give, found
// without making a transform.
uint64_t copyCount(const SubTool& t);

// One stage as a line of the settings file, '\n' ended.
std::string stageLine(const ArrayStage& s);
// Reads a stage line; false for a line that is no stage or holds a number
// that is not finite. Repeat is clamped to 1..kMaxRepeat, the flags are set
// when not 0.
bool readStageLine(const char* line, ArrayStage& s);

}  // namespace arrays
