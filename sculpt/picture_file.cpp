/*
 * Moves pictures between disk and memory: the stb_image decoder reads them, and writing is checked
 * here and then handed to render::writePngPixels. The functions share no state, and failures come
 * back as false.
 */
#include "sculpt/picture_file.h"

#include <stb_image.h>

#include <cstdio>
#include <memory>

#include "sculpt/png_write.h"

namespace look {

bool loadImage(const std::string& path, Image& out, std::string& error)
{
    auto fail = [&](const char* reason) {
        error = "could not read the picture " + path + " (" + reason + "). PNG and JPEG work";
        return false;
    };
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return fail("can't fopen");
    int w = 0, h = 0, channels = 0;
    // The last argument forces 4 bytes a pixel, while channels receives the file's own count. The
    // deleter frees the buffer on each return path.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load_from_file(f, &w, &h, &channels, 4),
                                                           stbi_image_free);
    std::fclose(f);
    if (!pixels || w <= 0 || h <= 0) {
        const char* reason = stbi_failure_reason();
        return fail(reason && *reason ? reason : "unknown");
    }
    out.width = w;
    out.height = h;
    // The copy comes before the size test, so a caller that gets the too-small error still holds
    // the picture.
    out.rgba.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    if (w < 8 || h < 8) {
        error = "the picture " + path + " is too small";
        return false;
    }
    return true;
}

bool pictureSize(const std::string& path, int& width, int& height)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int channels = 0;
    const bool known = stbi_info_from_file(f, &width, &height, &channels) != 0;
    std::fclose(f);
    return known;
}

bool savePNG(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    // The product is taken in size_t, and an exact match keeps the writer from reading past the
    // vector.
    if (width < 1 || height < 1 || channels < 1 || channels > 4 ||
        pixels.size() != size_t(width) * size_t(height) * size_t(channels))
        return false;
    return render::writePngPixels(path, width, height, channels, pixels.data(), false);
}

}  // namespace look
