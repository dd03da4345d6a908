// Scenes with subdivision levels shared by the scene tests.
#pragma once

#include <utility>

#include "scene/scene.h"

namespace testscene {

// One subtool made from `m`, divided twice (levels 0, 1 and 2) and standing
// on `level`; no undo steps, the status "before".
inline void dividedTwice(Scene& s, Mesh m, int level)
{
    m.topologyChanged();
    s.reset(std::move(m));
    s.divide(true);
    s.divide(true);
    while (s.activeTool()->level > level)
        s.lower();
    s.undoStack.clear();
    s.status = "before";
}

}  // namespace testscene
