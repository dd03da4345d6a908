// Pictures of the reference checks: box resampling (the picture type and
// picture files are in sculpt/picture_file.h); the outline and shading
// comparison of the model with a reference picture, its difference picture
// and the fitting of the model's outline to the reference.
//
// Masks are W x H bytes, 1 for subject or model and 0 for background, rows
// from the top, index y * W + x.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sculpt/picture_file.h"

struct Scene;
struct ScreenView;

namespace look {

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

// --- outline and shading comparison ---

// The outcome of one comparison. Cells are numbered row * grid + column;
// pixel (x, y) lies in column min(G - 1, x G / W) and row min(G - 1, y G / H).
// Boxes are left, top, right, bottom in view positions (0 0 top left, 1 1
// bottom right), all 0 for an empty mask.
struct Result
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t grid = 0;
    float match = 0;    // intersection over union
    float extra = 0;    // model-only pixels over the reference's area
    float missing = 0;  // reference-only pixels over the reference's area
    float refBox[4] = {0, 0, 0, 0};
    float modelBox[4] = {0, 0, 0, 0};
    std::vector<float> extraCells;    // G x G shares of the reference's area
    std::vector<float> missingCells;  // G x G shares of the reference's area
    std::vector<float> shadeCells;    // G x G, -1..1, positive: the reference is lighter
    bool shaded = false;
};

// The subject of a picture: by alpha when more than 0.5 % of its pixels are
// see-through (then *byAlpha is set), else every pixel that stands out from
// the colour of the four corners.
std::vector<uint8_t> subjectMask(const Image& picture, bool* byAlpha = nullptr);

// The silhouette of every shown subtool's current level through the view at
// W x H: every face, hidden ones too, either winding; triangles with a
// corner behind the eye are left out.
std::vector<uint8_t> modelMask(const Scene& scene, const ScreenView& view, int W, int H);

// The reference mask scaled to the model's height and moved onto its box
// centre (nearest pixel); a copy when either mask is empty or the two
// already agree within 3 % in height and 2.5 pixels in place.
std::vector<uint8_t> alignTo(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model, int W, int H);
// The same transform applied to the comparison picture (masks of its size).
Image alignPicture(const Image& picture, const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model);

// Outline comparison on a grid of G x G cells.
Result compare(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model, int W, int H, int G);

// Adds the shading comparison inside the common outline: brightness with
// the mean and contrast of each picture taken out, per cell. Nothing when a
// picture is not the result's size or fewer than 50 pixels overlap.
void compareShade(Result& result, const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model,
                  const Image& picture, const Image& render);

// The answer text: the score, both boxes, the proportions, up to 6 cells to
// correct and, when shaded, up to 4 shading findings.
std::string describe(const Result& result);

// --- difference picture ---

// Writes a 3W x H RGB PNG: the picture (or the reference silhouette), the
// render (or the model silhouette) and the difference (red too much, blue
// missing). False, with nothing under the path, when it cannot be written.
bool saveDiff(const std::string& path, const Image& picture, const Image* render, const std::vector<uint8_t>& ref,
              const std::vector<uint8_t>& model, int W, int H);

// --- outline fitting ---

// Moves the active subtool's current level so its silhouette through the
// view comes closer to the reference mask, as one "Fit Outline" undo step.
// Returns the number of points moved (0: nothing changed, no undo step).
int fitOutline(Scene& scene, const ScreenView& view, const std::vector<uint8_t>& ref, int W, int H, int iterations,
               float strength);

// Steps of the fit: the search reach (pixels) and the smoothing radius at
// picture height H, and one iteration's displacement fields before the
// smoothing: at every outline pixel of the model mask the shift towards the
// reference's outline (dx, dy, in pixels, y down) and weight 1, 0 elsewhere.
// Returns the number of outline pixels.
float fitReach(int H);
int fitRadius(int H);
int outlineField(const std::vector<uint8_t>& model, const std::vector<uint8_t>& ref, int W, int H, float strength,
                 std::vector<float>& dx, std::vector<float>& dy, std::vector<float>& wt);

}  // namespace look
