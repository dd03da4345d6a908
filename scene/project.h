// Project files (.dskvo): the whole document in one little-endian binary file.
//
// Layout: a 16-byte header ("DSKVO01", a zero byte, the subtool count as u32,
// the active index as i32), the subtool block (per subtool its name, visible
// flag, current level, level count and every level's positions, colours,
// mask, faces and face words), then sixteen tagged sections of one record per
// subtool with no lengths between them. Arrays are a u64 element count and the
// packed elements, strings a u64 byte count and the bytes, bools one byte.
//
// Only the header and the subtool block can fail a load. A section whose tag
// is not where the previous one ended keeps its defaults; a record that fails
// a check abandons the rest of its section. The writer applies the reader's
// acceptance tests and writes a record's empty form where the reader would
// abandon, so a saved file never hides a later section.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "scene/records.h"
#include "scene/subtool.h"

struct Scene;

namespace project {

constexpr char kMagic[8] = {'D', 'S', 'K', 'V', 'O', '0', '1', '\0'};
constexpr uint32_t kMaxTools = 99999;
constexpr int32_t kMaxLevels = 63;
constexpr uint64_t kMaxArray = uint64_t(1) << 31;  // elements of one array
constexpr int32_t kMaxLayers = 999;
constexpr int32_t kMaxStages = 8;
constexpr int32_t kMaxScatter = 16;
constexpr size_t kMaxBalls = 2000;
constexpr size_t kMaxSketchBalls = 20000;
constexpr size_t kMaxTopoPoints = 20000;
constexpr uint32_t kMaxUvLevels = 64;
constexpr int32_t kMaxPicture = 8192;

// The sixteen section tags in file order; 3 and 11, 7 and 13 share a text.
extern const char* const kTags[16];

// --- acceptance tests the writer and the reader share ---

// Every face has its first three corners in 0..V-1 and its fourth below V.
bool facesFit(const std::vector<Face>& faces, size_t V);
// Stored detail of a level of V points: positions and mask one per point,
// colours one per position.
bool detailFits(const SubTool::LevelSync& d, size_t V);
// Each ball's parent is -1 or an earlier ball and its radius is above 0.
bool ballsFit(const std::vector<MorvBall>& balls);
// Both ends of every edge are points of a list of V.
bool edgesFit(const std::vector<std::array<int32_t, 2>>& edges, size_t V);
// The groom layout describes a current level of V points.
bool groomFits(int64_t rings, int64_t sides, int64_t tip, uint64_t strands, size_t V);
// A picture the reader takes: 1..8192 on each side and three bytes a pixel.
bool pictureFits(int64_t width, int64_t height, uint64_t bytes);

// Receives the encoded bytes in file order; false stops the encoding.
using Put = std::function<bool(const void* data, size_t n)>;

// Why the reader would call the scene's subtool block damaged (no subtool,
// too many, an empty slot, a level count outside 1..63, a face corner outside
// its level, an array too long), or empty when it would take it.
std::string blockProblem(const Scene& s);

// Hands the file's bytes to put: header, subtool block and the sixteen
// sections, array contents straight from the scene's arrays. Changes nothing;
// Scene::saveProject first renews what the file stores (level lists,
// recording layers). False when put refused some bytes.
bool encode(const Scene& s, const Put& put);

// --- reading ---

enum class ReadResult
{
    Ok,
    CannotOpen,
    NotProject,
    Damaged,
};

// A document read from a file, not yet in any scene.
struct Loaded
{
    std::vector<std::unique_ptr<SubTool>> tools;
    int32_t active = 0;
};

// Reads a project file into `out` without touching any scene. `afterHeader`
// runs once the header has been accepted (the loader frees the open
// document's derived data there). `buildCurrent` rebuilds the derived data of
// every subtool's current level as it is read.
ReadResult read(const std::string& path, Loaded& out, bool buildCurrent, const std::function<void()>& afterHeader);

// The message Scene::loadProject gives for a failed read.
std::string message(ReadResult r, const std::string& path);

}  // namespace project
