// PNG output through the single-header image writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/png_write.h"

namespace render {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    if (w < 1 || h < 1 || rgba.size() != size_t(w) * size_t(h) * 4)
        return false;
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace render
