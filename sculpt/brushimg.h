// Brush pictures: alphas (grey) and textures (colour plus coverage), the
// built-in pictures made on demand and cached by name and size, and loading
// a picture file as a brush picture.
//
// Pictures are read-only once shared; every holder keeps a
// std::shared_ptr<const BrushImage>, and any thread may sample them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/math.h"

struct BrushImage
{
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<float> grey;  // width * height, row-major, row 0 the top
    std::vector<vec3> color;  // empty, or width * height RGB 0..1

    // Bilinear grey sample at (u, v) in [-1, 1]^2 (u = -1 left, v = +1 top);
    // 0 outside the square or for an empty picture.
    float alphaAt(float u, float v) const;
    // Bilinear colour sample, (u, v) clamped to the edge; white when the
    // picture has no colour.
    vec3 colorAt(float u, float v) const;
};

using BrushImagePtr = std::shared_ptr<const BrushImage>;

// Largest width or height of a loaded or built-in picture.
constexpr int kMaxPictureSize = 4096;

// Lower-cases (C locale) and drops ' ', '-' and '_'.
std::string squashName(const std::string& s);

// The 20 built-in alphas and 8 built-in textures, in display order.
const std::vector<std::string>& builtinAlphaNames();
const std::vector<std::string>& builtinTextureNames();

// The shared size x size built-in picture whose name matches `name` loosely
// (squashName); made on first request and cached. Empty for a name that is
// not in the list, or a size below 2 or above kMaxPictureSize.
BrushImagePtr builtinAlpha(const std::string& name, int size);
BrushImagePtr builtinTexture(const std::string& name, int size);

// The built-in picture cache: "a:" or "t:" + listed name + ":" + size.
extern std::map<std::string, BrushImagePtr> gCache;
extern std::mutex gCacheLock;

// Decodes a picture file (any format the picture library reads, at most
// kMaxPictureSize pixels wide and high). With keepColor the picture keeps
// its RGB in `color` and its alpha channel as `grey`; otherwise `grey` is
// luminance times alpha. On failure: empty pointer and `error` set.
BrushImagePtr loadBrushImage(const std::string& path, bool keepColor, std::string& error);
