// Picture files: an RGBA picture type, reading any picture the picture
// library decodes, and writing PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace look {

// RGBA, 4 bytes a pixel, rows from the top, no gaps between rows; colours
// not premultiplied.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Reads any picture the picture library decodes, widened to RGBA. False
// with a message when it cannot be read (the picture unchanged) or is under
// 8 pixels on a side (the picture filled).
bool loadImage(const std::string& path, Image& out, std::string& error);

// The width and height a picture file's header gives, read without
// decoding its pixels; false when the file is no picture the library knows.
bool pictureSize(const std::string& path, int& width, int& height);

// Writes width x height pixels of 1 to 4 channels, top row first, as a PNG
// file (through a temporary file, so a failure leaves no partial file).
bool savePNG(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels);

}  // namespace look
