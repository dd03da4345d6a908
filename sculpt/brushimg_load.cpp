// Decoding picture files with the picture library; its implementation lives
// in this file.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "sculpt/brushimg.h"

BrushImagePtr loadBrushImage(const std::string& path, bool keepColor, std::string& error)
{
    const std::string unreadable = "could not read the picture " + path;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        error = unreadable;
        return nullptr;
    }
    // The size comes from the header first, so an oversized file is refused
    // before anything is decoded.
    int w = 0, h = 0, channels = 0;
    // Reading the header puts the file position back, so the decode below starts from the
    // beginning of the picture.
    if (!stbi_info_from_file(f, &w, &h, &channels))
    {
        std::fclose(f);
        error = unreadable;
        return nullptr;
    }
    if (w > kMaxPictureSize || h > kMaxPictureSize)
    {
        std::fclose(f);
        error = "that picture is larger than 4096 pixels";
        return nullptr;
    }
    // Asking for 4 channels gives RGBA bytes whatever the file holds, with alpha 255 where it has
    // none. The deleter releases the pixels on each return below.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load_from_file(f, &w, &h, &channels, 4),
                                                           stbi_image_free);
    std::fclose(f);
    if (!pixels || w <= 0 || h <= 0)
    {
        error = unreadable;
        return nullptr;
    }
    // The decode has written w and h anew, so the limit is tested again before they size the
    // arrays.
    if (w > kMaxPictureSize || h > kMaxPictureSize)
    {
        error = "that picture is larger than 4096 pixels";
        return nullptr;
    }

    auto img = std::make_shared<BrushImage>();
    // The name is the file name without folder or extension: "brushes/rock.png" becomes "rock".
    img->name = std::filesystem::u8path(path).stem().u8string();
    img->width = w;
    img->height = h;
    size_t n = size_t(w) * size_t(h);
    img->grey.resize(n);
    if (keepColor)
        img->color.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char* p = pixels.get() + 4 * i;
        float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f, a = p[3] / 255.0f;
        if (keepColor)
        {
            img->color[i] = {r, g, b};
            img->grey[i] = a;
        }
        else
        {
            // The weights add up to 1, so white at alpha 128 gives 128 / 255, about 0.5. `color`
            // stays empty here, which makes colorAt return white.
            img->grey[i] = (0.299f * r + 0.587f * g + 0.114f * b) * a;
        }
    }
    return img;
}
