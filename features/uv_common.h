// Helpers shared by the UV map operations.
#pragma once

#include "scene/scene.h"

namespace uvmap
{

// The active subtool when its current level has a map, else null.
inline SubTool* withMap(Scene& s) { return s.uvHas() ? s.activeTool() : nullptr; }
inline const SubTool* withMap(const Scene& s) { return s.uvHas() ? s.activeTool() : nullptr; }

// After a change of t's map: a new stamp, a whole upload, a modified scene.
inline void changed(Scene& s, SubTool& t)
{
    t.uvStamp = Scene::nextStamp();
    t.markAllChanged();
    s.modified = 1;
}

}  // namespace uvmap
