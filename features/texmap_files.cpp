// Texture maps: fills, mending the seams, and PNG files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "features/texmap_common.h"
#include "features/texmap_raster.h"
#include "sculpt/picture_file.h"

namespace
{
// Fills a subtool's texture map, carries its colours past the polygon edges, and moves pictures in
// from files and out to PNG. Filling, mending and importing each build a complete new pixel
// buffer, take the snapshot, then install the buffer and report the change; exporting changes
// nothing. Map rows run from the bottom up and file rows from the top down, so import and export
// both turn the rows over, and a picture brought in and saved again keeps its way up.
constexpr int kMaxSide = 8192;
}

std::string Scene::texFill(const std::string& kind, vec3 main, vec3 second)
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    if (!hasTexMap(t->texMap))
        return "error: the subtool has no texture map yet (Tool > Texture Map > New Txtr makes one)";
    const bool gradient = kind == "gradient";
    if (!gradient && kind != "color" && kind != "material")
        return "error: expected color, material or gradient";

    const int W = t->texMap.width, H = t->texMap.height;
    std::vector<uint8_t> px(size_t(W) * size_t(H) * 3);
#pragma omp parallel for schedule(static) if (H > 256)
    for (int r = 0; r < H; ++r)
    {
        // Colour and material fills share e = 1, the main colour alone. A gradient goes by row
        // centres: with H = 4, e is 0.125, 0.375, 0.625 and 0.875 from the bottom row up, so
        // neither end is quite a pure colour.
        const float e = gradient ? (float(r) + 0.5f) / float(H) : 1.0f;
        const uint8_t rgb[3] = {texmap::channelByte((main.x - second.x) * e + second.x),
                                texmap::channelByte((main.y - second.y) * e + second.y),
                                texmap::channelByte((main.z - second.z) * e + second.z)};
        uint8_t* p = px.data() + size_t(r) * size_t(W) * 3;
        for (int c = 0; c < W; ++c, p += 3)
            std::memcpy(p, rgb, 3);
    }
    snapshotTool("Texture Map: Fill");
    texmap::setPicture(*t, W, H, std::move(px));
    texmap::changed(*this, *t);
    if (gradient)
        return "the texture map is filled with a gradient, the main colour at the top";
    return kind == "material" ? "the texture map is filled with the material's colour"
                              : "the texture map is filled with the colour";
}

std::string Scene::texFixSeam()
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    if (!hasTexMap(t->texMap))
        return "error: the subtool has no texture map";
    if (!uvHas())
        return "error: the subtool has no UV map";
    const int W = t->texMap.width, H = t->texMap.height;
    // A copy, because the installed pixels are const and shared: whoever else holds them must keep
    // the old picture.
    std::vector<uint8_t> px(*t->texMap.pixels);
    std::vector<uint8_t> mask(size_t(W) * size_t(H), 0);
    texmap::rasterPolygons(t->mesh(), W, H, nullptr, px, mask);
    // Counted before padOut is handed the mask, so the share in the reply is that of the polygons
    // alone. In a 512 x 512 map, 131072 marked pixels give 50%.
    const size_t covered = size_t(std::count(mask.begin(), mask.end(), uint8_t(1)));
    // The reply below spells out the same 16, so the two have to change together.
    texmap::padOut(W, H, px, mask, 16);
    snapshotTool("Texture Map: Fix Seam");
    texmap::setPicture(*t, W, H, std::move(px));
    texmap::changed(*this, *t);
    char text[160];
    std::snprintf(text, sizeof text,
                  "the colours of the map's polygons are carried 16 pixels outward (%.0f%% of the picture lies "
                  "inside them)",
                  double(covered) * 100.0 / (double(W) * double(H)));
    return text;
}

std::string Scene::texImport(const std::string& path)
{
    SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    const std::string tooLarge = "error: a texture map is 8192 pixels wide and high at most";
    // The header's size first: a huge picture is refused before it is decoded.
    int w = 0, h = 0;
    // An unreadable header is not refused here: it goes on to loadImage, whose error text is the
    // one returned. The size is therefore tested again after decoding.
    if (look::pictureSize(path, w, h) && (w > kMaxSide || h > kMaxSide))
        return tooLarge;
    look::Image picture;
    std::string error;
    if (!look::loadImage(path, picture, error))
        return "error: " + error;
    const int W = picture.width, H = picture.height;
    if (W < 1 || H < 1 || W > kMaxSide || H > kMaxSide)
        return tooLarge;
    std::vector<uint8_t> px(size_t(W) * size_t(H) * 3);
#pragma omp parallel for schedule(static) if (H > 256)
    for (int r = 0; r < H; ++r)
    {
        // Map row 0 takes the picture's last row. The source steps four bytes a pixel and the
        // target three, so alpha is dropped.
        const uint8_t* s = picture.rgba.data() + size_t(H - 1 - r) * size_t(W) * 4;
        uint8_t* d = px.data() + size_t(r) * size_t(W) * 3;
        for (int c = 0; c < W; ++c, s += 4, d += 3)
        {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    snapshotTool("Texture Map: Import");
    texmap::setPicture(*t, W, H, std::move(px));
    // An import switches the texture on, while a fill or a seam fix leaves the switch as it was. A
    // UV map is not required, only mentioned in the reply.
    t->texMap.on = true;
    texmap::changed(*this, *t);
    char text[96];
    std::snprintf(text, sizeof text, "the picture is this subtool's texture map (%d x %d)", W, H);
    return text + std::string(uvHas() ? "" : ". It needs a UV map to show on the model");
}

std::string Scene::texExport(const std::string& path) const
{
    const SubTool* t = activeTool();
    if (!t)
        return "error: no subtool";
    if (!hasTexMap(t->texMap))
        return "error: the subtool has no texture map";
    const int W = t->texMap.width, H = t->texMap.height;
    const size_t row = size_t(W) * 3;
    const std::vector<uint8_t>& src = *t->texMap.pixels;
    // Turned over in a separate buffer, since the map's own pixels must stay as they are.
    std::vector<uint8_t> flipped(src.size());
    for (int r = 0; r < H; ++r)
        std::memcpy(flipped.data() + size_t(r) * row, src.data() + size_t(H - 1 - r) * row, row);
    if (!look::savePNG(path, W, H, 3, flipped))
        return "error: could not write " + path;
    char text[48];
    std::snprintf(text, sizeof text, " (%d x %d)", W, H);
    return "the texture map is saved to " + path + text;
}
