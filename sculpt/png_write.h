// Writing RGBA pixels (rows from the top) as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Writes w x h RGBA pixels; false when the size does not match or the file
// cannot be written.
bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);

// Writes w x h pixels of `channels` bytes each (1 grey to 4 RGBA), rows from
// the bottom when bottomUp. The picture is encoded in memory and moved into
// place, so a failed write leaves no partial file; false on any failure.
bool writePngPixels(const std::string& path, int w, int h, int channels, const uint8_t* data, bool bottomUp);

}  // namespace render
