// Helpers shared by the texture-map operations.
#pragma once

#include <utility>
#include <vector>

#include "scene/scene.h"

namespace texmap
{

// Installs a new picture of width x height (exactly width x height x 3
// bytes) with a new stamp; the switches stay.
inline void setPicture(SubTool& t, int width, int height, std::vector<uint8_t>&& pixels)
{
    t.texMap.width = width;
    t.texMap.height = height;
    t.texMap.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
    t.texMap.stamp = Scene::nextStamp();
}

// After a change of t's map: a whole upload and a modified scene.
inline void changed(Scene& s, SubTool& t)
{
    t.markAllChanged();
    s.modified = 1;
}

// The active subtool when it holds a texture map, else null.
inline SubTool* withTexMap(Scene& s)
{
    SubTool* t = s.activeTool();
    return t && hasTexMap(t->texMap) ? t : nullptr;
}

}  // namespace texmap
