// The whole-subtool deformers: the fixed table of rows (a row's index is the
// deformer's identity for requests, commands, the script and the Scene's last
// deformation), the per-point noise value of Deform Noise and the smoothing
// step of the Polish, Relax and Deform Smooth rows. Scene::deform and
// Scene::deformOthers apply them (scene/deform.cpp), Scene::mirrorFlip
// mirrors a subtool (scene/mirror_tool.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh.h"

// One row of the deformer table; all texts are static.
struct DeformRow
{
    const char* id;     // lower-case key without spaces; Scene::deform chooses its formula by it
    const char* label;  // display name and undo label
    const char* help;
    float min;
    float max;
    bool noSlider;  // applied once by a button; min and max are both 0
};

// The table in its fixed order; built on first use (safe from several
// threads) and kept until the program ends. Callers take the row count from
// it.
const std::vector<DeformRow>& deformList();

// The row whose id, or whose label without spaces, equals `name` with spaces
// and underscores dropped, compared in ASCII lower case; -1 when none does.
int deformKind(const std::string& name);

// The noise value of point `point` along `axis` for Deform Noise: a fixed
// hash in -1 .. 1, the same for the same point and axis on every run.
float deformNoise(uint32_t point, int axis);

// Smoothing modes of smoothPass.
enum SmoothMode : int
{
    kSmoothPlain = 0,
    kSmoothSliding = 1,       // the move along the point's stored normal is removed
    kSmoothBorderStays = 2,   // flagged points keep their place
    kSmoothBorderSlides = 3,  // flagged points average their flagged neighbours only
};

// One relaxation step: every point moves `weight` of the way to the mean of
// its neighbours (mesh.neighbours, which must be current), reading only the
// positions from before the step; a point without neighbours stays. `border`
// (one byte per point, or null) flags the points modes 2 and 3 treat apart.
// Mode 1 reads mesh.normals. The new positions are made in a fresh array
// that then replaces `positions`, which may be mesh.positions itself.
void smoothPass(const Mesh& mesh, std::vector<vec3>& positions, float weight, int mode,
                const std::vector<uint8_t>* border);
