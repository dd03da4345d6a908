// Formulas of the built-in brush pictures and the hash and noise functions
// behind them. Everything is deterministic: the same texel always gets the
// same value.
#pragma once

#include <cstdint>
#include <string>

#include "core/math.h"

namespace pic
{

// Integer hash of a 32-bit state to [0, 1].
float hashUnit(uint32_t s);
// Lattice state of the integer point (i, j) under a seed (wraps mod 2^32).
inline uint32_t lattice(int i, int j, int seed)
{
    return uint32_t(i) * 374761393u + uint32_t(j) * 668265263u + uint32_t(seed) * 2246822519u;
}

// Coordinates given to noise and cells must lie well inside the int range
// (the pictures use |x|, |y| below 100).

// Value noise in [0, 1].
float noise(float x, float y, int seed);
// Fractal noise of n octaves in [0, 1].
float fbm(float x, float y, int seed, int octaves);
// Nearest (f1) and second-nearest (f2) feature-point distances of the
// cellular pattern.
void cells(float x, float y, int seed, float& f1, float& f2);

// The value of the built-in alpha `name` (exact name as listed) at (x, y);
// -1 for a name without a formula.
float alphaValue(const std::string& name, float x, float y);
// The colour of the built-in texture `name` at (u, v); white for a name
// without a formula.
vec3 textureColor(const std::string& name, float u, float v);

// Formula index of an alpha or texture name (exact), -1 when none; and the
// value at a texel by index, for loops that resolve the name once.
int alphaFormula(const std::string& name);
float alphaValueOf(int formula, float x, float y);
int textureFormula(const std::string& name);
vec3 textureColorOf(int formula, float u, float v);

}  // namespace pic
