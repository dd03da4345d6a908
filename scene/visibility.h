// The visibility and polygroup edit protocols: each runs an edit function on
// the active subtool's current level and records one face-word undo step
// when it changed something.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/mesh.h"

struct Scene;
struct SubTool;

// Hands `edit` the level and its hidden list (1 hidden, 0 shown, per face)
// to change; writes the list into the face words as one step `label` and
// returns the faces whose flag changed. Refuses (0, nothing changed, no
// step) when nothing changed or nothing would be left showing.
int visEdit(Scene& scene, SubTool& t, const char* label,
            const std::function<void(const Mesh&, std::vector<uint8_t>&)>& edit);

// Hands `edit` the active level to rewrite any face word, puts every face's
// old hidden flag back, and keeps the step `label` when some word changed;
// returns the faces whose word changed (0: no step).
int groupEdit(Scene& scene, const char* label, const std::function<void(Mesh&)>& edit);
