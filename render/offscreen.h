// Off-screen framebuffers for rendering to pixels: a multisampled (when the
// driver allows) colour and depth target, its single-sampled resolve, and the
// read-back of RGBA rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Shown when an off-screen target cannot be made.
extern const char* const kOffscreenFailed;

struct Offscreen
{
    uint32_t fbo = 0;
    uint32_t color = 0;
    uint32_t depth = 0;
    uint32_t resolveFbo = 0;
    uint32_t resolveColor = 0;
    int samples = 0;  // 0: single-sampled
    int width = 0, height = 0;
};

// Makes and binds the drawing target. On failure sets `error`, deletes
// whatever it made (the record is left empty) and returns false.
bool makeOffscreen(Offscreen& target, int w, int h, std::string& error);
// Resolves (when multisampled) and reads the picture into `pixels`, exactly
// w x h x 4 bytes, top row first. False with `error` set when the resolve
// target cannot be made; `pixels` is then left as it was.
bool readOffscreen(Offscreen& target, std::vector<uint8_t>& pixels, std::string& error);
// Binds framebuffer and renderbuffer 0 and deletes every object of the target.
void freeOffscreen(Offscreen& target);

}  // namespace render
