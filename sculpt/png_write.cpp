// PNG output through the single-header image writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "sculpt/png_write.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace render {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    // The products are taken in size_t, as w * h * 4 could overflow an int.
    if (w < 1 || h < 1 || rgba.size() != size_t(w) * size_t(h) * 4)
        return false;
    // This writes straight to the path, without the temporary file that writePngPixels uses.
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

bool writePngPixels(const std::string& path, int w, int h, int channels, const uint8_t* data, bool bottomUp)
{
    if (w < 1 || h < 1 || channels < 1 || channels > 4 || !data || path.empty())
        return false;
    const size_t row = size_t(w) * size_t(channels);
    std::vector<uint8_t> rows;
    if (bottomUp) {
        rows.resize(row * size_t(h));
        // Row y is copied from row h - 1 - y: with h = 3, row 0 comes from row 2. The caller's
        // data is left untouched.
        for (int y = 0; y < h; ++y)
            std::copy(data + row * size_t(h - 1 - y), data + row * size_t(h - y), rows.data() + row * size_t(y));
        data = rows.data();
    }
    // The flip switch is one setting for the whole process; rows are
    // always given in file order here.
    stbi_flip_vertically_on_write(0);
    std::vector<uint8_t> encoded;
    // The sink appends, so the encoded bytes may arrive in one piece or several.
    auto sink = [](void* context, void* bytes, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* b = static_cast<const uint8_t*>(bytes);
        out->insert(out->end(), b, b + size);
    };
    if (!stbi_write_png_to_func(sink, &encoded, w, h, channels, data, int(row)) || encoded.empty())
        return false;

    const std::filesystem::path target = std::filesystem::u8path(path);
    std::filesystem::path temp = target;
    // The temporary file sits beside the target, so the rename stays within one file system and
    // can replace the target in one step. The process id keeps two processes from sharing a name.
    temp += ".part" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here and the
    // result must count.
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(temp, target, ec);
        if (!ec)
            return true;
    }
    // Reached when the write, the close or the rename failed; an error from the removal itself is
    // ignored.
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace render
