// Writing RGBA pixels (rows from the top) as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Writes w x h RGBA pixels; false when the size does not match or the file
// cannot be written.
bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);

}  // namespace render
