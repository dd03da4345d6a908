// Surface noise: its parameters, the noise function and the noise settings
// text. The function is pure and needs no tables, so that brush dabs, whole
// subtools and the terrain primitive can evaluate it per point in parallel.
#pragma once

#include <string>
#include <vector>

#include "core/math.h"

// Fields are named after their keys in the noise settings text.
struct NoiseSet
{
    int mode = 1;            // 1 raises bumps and colours them; other values only colour
    float scale = 0.15f;     // cell size in model units; below 0.0001 counts as 0.0001
    float strength = 0.02f;  // model units per unit of noise value; may be negative
    float colorblend = 0;    // used as if clamped to -1..1
    vec3 col0{0.1f, 0.1f, 0.1f};
    vec3 col1{0.95f, 0.95f, 0.95f};
    std::vector<float> curve;  // remapping of noise heights; used with at least two samples
    vec3 offset;               // in pattern cells
    vec3 angle;                // degrees about x, y, z
    vec3 scl{1, 1, 1};         // per-axis squeeze
};

// Value noise of four octaves at p, in -1..1: the pattern turned about x, y
// and z, scaled, offset, summed, clamped and remapped by the curve. A point
// (or a setting) that makes the pattern position not finite gives 0.
float noiseAt(const NoiseSet& set, vec3 p);

namespace noise {

// The per-call constants of noiseAt worked out once, for loops over many
// points: at(p) equals noiseAt(set, p) bit for bit. Holds a pointer to the
// set's curve, so the set must outlive it.
struct Eval
{
    explicit Eval(const NoiseSet& set);
    float at(vec3 p) const;

    bool turnX = false, turnY = false, turnZ = false;
    float cx = 1, sx = 0, cy = 1, sy = 0, cz = 1, sz = 0;
    float inv = 1;  // 1 / max(0.0001, scale)
    vec3 scl{1, 1, 1};
    vec3 offset;
    const std::vector<float>* curve = nullptr;  // null when fewer than two samples
};

// True when every number of the set is finite.
bool finite(const NoiseSet& set);

}  // namespace noise

// The settings as the lines of a noise settings file, each ending "\n".
std::string noiseToText(const NoiseSet& set);
// Reads a noise settings text into `out` (every field, starting from the
// defaults); false with `error` set, and `out` untouched, when the text does
// not begin with the file's mark. Lines it cannot read and numbers that are
// not finite are passed over.
bool noiseFromText(const std::string& text, NoiseSet& out, std::string& error);
