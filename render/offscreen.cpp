// Off-screen framebuffers and pixel read-back.
#include "render/offscreen.h"

#include <glad/gl.h>

#include <cstring>

namespace render {

// Makes a colour and depth target, resolves it to one sample per pixel where needed, and reads it
// back as rows. The calls go in order: makeOffscreen leaves its target bound for drawing,
// readOffscreen takes the picture, and freeOffscreen releases what either created. The Offscreen
// record owns the GL names between those calls, with 0 meaning not made.
const char* const kOffscreenFailed = "The graphics driver could not create an off-screen image of that size";

namespace {

// Drains the GL error queue; true when it held an error.
bool glFailed()
{
    bool failed = false;
    // GL can hold several errors at once, so the loop runs until none is left to be blamed on a
    // later step.
    while (glGetError() != GL_NO_ERROR)
        failed = true;
    return failed;
}

}  // namespace

bool makeOffscreen(Offscreen& t, int w, int h, std::string& error)
{
    // Overwrites the names without deleting them, so a target still in use must be freed first.
    t = Offscreen();
    GLint maxSize = 0, maxSamples = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Sizes the driver cannot hold are refused before anything is made.
    if (w < 1 || h < 1 || w > maxSize || h > maxSize)
    {
        error = kOffscreenFailed;
        return false;
    }
    // Discards errors left by earlier calls, so the check at the end sees just those raised here.
    glFailed();
    t.width = w;
    t.height = h;
    // At most 4 samples: a driver limit of 8 gives 4, 2 gives 2, and 1 gives 0.
    t.samples = maxSamples > 1 ? (maxSamples < 4 ? maxSamples : 4) : 0;
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glGenRenderbuffers(1, &t.color);
    glBindRenderbuffer(GL_RENDERBUFFER, t.color);
    if (t.samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_RGBA8, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    if (t.samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH_COMPONENT24, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    // Out-of-memory on storage leaves the target unusable even when the
    // driver still calls it complete.
    if (glFailed() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        freeOffscreen(t);
        error = kOffscreenFailed;
        return false;
    }
    return true;
}

bool readOffscreen(Offscreen& t, std::vector<uint8_t>& pixels, std::string& error)
{
    const int w = t.width, h = t.height;
    GLuint readFbo = t.fbo;
    if (t.samples > 0)
    {
        glFailed();
        glGenFramebuffers(1, &t.resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo);
        glGenRenderbuffers(1, &t.resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, t.resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.resolveColor);
        // On failure the resolve objects stay in the record, and the caller releases them with
        // freeOffscreen.
        if (glFailed() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            error = kOffscreenFailed;
            return false;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFbo);
        // glReadPixels cannot read a multisampled framebuffer, so the samples are first merged
        // into the resolve target. Both rectangles must have the same size for that.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        readFbo = t.resolveFbo;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows must be packed without gaps to match row: at width 3 an alignment of 8 would stretch 12
    // bytes to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t row = size_t(w) * 4;
    std::vector<uint8_t> scratch(row * size_t(h));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
    pixels.resize(scratch.size());
    // GL delivers the bottom row first. With h 3, output rows 0, 1, 2 come from rows 2, 1, 0.
    for (int r = 0; r < h; ++r)
        std::memcpy(&pixels[size_t(r) * row], &scratch[size_t(h - 1 - r) * row], row);
    return true;
}

void freeOffscreen(Offscreen& t)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Zero names are skipped, so a half-made target can be freed as well.
    for (uint32_t* f : {&t.fbo, &t.resolveFbo})
        if (*f)
            glDeleteFramebuffers(1, f);
    for (uint32_t* r : {&t.color, &t.depth, &t.resolveColor})
        if (*r)
            glDeleteRenderbuffers(1, r);
    t = Offscreen();
}

}  // namespace render
