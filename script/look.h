// Pictures of the reference checks: an RGBA picture type, loading picture
// files, writing PNG files and box resampling.
#pragma once

#include <cstdarg>
#include <cstddef>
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

// Writes width x height pixels of 1 to 4 channels, top row first, as a PNG
// file (through a temporary file, so a failure leaves no partial file).
bool savePNG(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels);

// Box-averaged copy at width x height (both at least 1): shrinking averages
// every source pixel into one output pixel, stretching repeats pixels.
Image resize(const Image& src, int width, int height);

// printf into a buffer of `bytes`: a result is cut after bytes - 1 (at most
// 1024 bytes).
std::string vfmt(size_t bytes, const char* format, va_list args);

// printf into a 512-byte buffer: a result is cut after 511 bytes.
std::string fmt(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace look
