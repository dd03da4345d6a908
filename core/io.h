// Mesh files: OBJ, PLY and STL readers and writers and the dispatch by file name.
//
// Readers: on success the mesh holds the file's points and faces (polygroup 0),
// colours when the file had them (white otherwise), no UVs and no baked light,
// is named after the file and has its adjacency, normals and BVH built; the
// message is left as it was. On failure the message holds one sentence and the
// mesh is left exactly as it was.
//
// Writers write a temporary file next to the target and rename it over the
// target only when every write and the close succeeded, so a failed export never
// leaves a half-written file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mesh.h"

namespace io {

// Characters after the last '.' of the whole path, lower-cased; "" without '.'.
std::string lowerExt(const std::string& path);
// File name without folder ('/' or '\') and without its own last extension.
std::string baseName(const std::string& path);

bool loadOBJ(const std::string& path, Mesh& mesh, std::string& msg);
bool loadPLY(const std::string& path, Mesh& mesh, std::string& msg);
bool loadSTL(const std::string& path, Mesh& mesh, std::string& msg);

bool saveOBJ(const std::string& path, const Mesh& mesh, bool colours);
bool savePLY(const std::string& path, const Mesh& mesh);
bool saveSTL(const std::string& path, const Mesh& mesh);

// Choose the format from the lower-cased extension: obj, stl or ply.
bool loadAny(const std::string& path, Mesh& mesh, std::string& msg);
bool saveAny(const std::string& path, const Mesh& mesh, std::string& msg);

// Weld key of an STL corner: equal when x, y and z compare equal as floats.
struct VKey
{
    float x = 0, y = 0, z = 0;
    bool operator==(const VKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Hash of a weld key over the coordinates' bit patterns (-0 hashes as +0, so
// keys that compare equal hash equal).
struct VHash
{
    size_t operator()(const VKey& k) const;
};

}  // namespace io
