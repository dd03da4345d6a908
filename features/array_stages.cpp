// The array's settings operations on the active subtool: the selected
// stage, switching the array on and off and the stage commands. None takes
// an undo step; each change marks the scene modified.
#include <algorithm>
#include <cstdio>

#include "features/array.h"
#include "scene/scene.h"

namespace
{

// Edits the ArraySub of the active subtool in place and answers each command with a line of text
// that starts with "error: " when it is refused. The selected index may be stale, so it passes
// through clampedSelection before a stage is reached, and the list is tested for emptiness before
// that. Changes to the array end in arrayChanged, which only resets builtAt and sets the modified
// mark; arraySet also runs arraySync when it switches on.
std::string format(const char* pattern, int a, size_t b)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Writes the clamped index back, so a selection of 5 among 3 stages becomes 2. The list must not
// be empty: std::clamp needs an upper bound that is not below 0.
int clampedSelection(ArraySub& a)
{
    a.selected = std::clamp(a.selected, 0, int(a.stages.size()) - 1);
    return a.selected;
}

}  // namespace

// The pointer goes into the stages vector, so adding or deleting a stage can leave it dangling. A
// change made through it is not noted here; arrayChanged does that.
ArrayStage* Scene::arrayStage()
{
    SubTool* t = activeTool();
    if (!t || t->array.stages.empty()) return nullptr;
    return &t->array.stages[size_t(clampedSelection(t->array))];
}

void Scene::arrayChanged()
{
    SubTool* t = activeTool();
    if (!t) return;
    t->array.builtAt = 0;
    modified = 1;
}

std::string Scene::arraySet(bool on)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    ArraySub& a = t->array;
    if (!on) {
        a.on = false;
        arrayChanged();
        return a.stages.empty() ? "Array off" : "Array off: the copies are hidden, their settings kept";
    }
    if (a.stages.empty()) {
        a.stages.emplace_back();
        a.selected = 0;
    }
    a.on = true;
    arrayChanged();
    // Comes after arrayChanged has zeroed builtAt and before a.copies is read for the report.
    t->arraySync();
    char text[96];
    std::snprintf(text, sizeof text, "Array on: %zu stage(s), %zu copies beside the model", a.stages.size(),
                  size_t(a.copies));
    return text;
}

std::string Scene::arrayStageOp(const std::string& word, int axis)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    ArraySub& a = t->array;
    if (word == "append" || word == "insert") {
        // With no stages, both words make the first one and turn the array on; otherwise a.on
        // stays as it was.
        if (a.stages.empty()) {
            a.on = true;
            a.stages.emplace_back();
            a.selected = 0;
        } else {
            if (a.stages.size() >= arrays::kMaxStages) return "error: an array holds 8 stages at most";
            // With stage 1 of 3 selected (counted from 0), insert gives place 2 and append gives
            // place 3.
            const size_t at = word == "append" ? a.stages.size() : size_t(clampedSelection(a)) + 1;
            a.stages.insert(a.stages.begin() + long(at), ArrayStage());
            a.selected = int(at);
        }
        arrayChanged();
        return format("stage %d of %zu is new", a.selected + 1, a.stages.size());
    }
    if (a.stages.empty()) return "error: this subtool has no array (turn Array on first)";
    // This reference points into the vector, so the delete branch must not use it after the erase.
    ArrayStage& s = a.stages[size_t(clampedSelection(a))];

    if (word == "copy") {
        stageClip = s;
        stageClipSet = 1;
        return "stage copied";
    }
    if (word == "paste") {
        if (!stageClipSet) return "error: no stage has been copied";
        s = stageClip;
        arrayChanged();
        return "the copied stage is pasted";
    }
    if (word == "reset") {
        s = ArrayStage();
        arrayChanged();
        return "stage reset";
    }
    if (word == "delete") {
        a.stages.erase(a.stages.begin() + a.selected);
        const bool gone = a.stages.empty();
        // Deleting the last stage resets the whole ArraySub to its defaults, not just the list.
        if (gone)
            a = ArraySub();
        else
            a.selected = std::min(a.selected, int(a.stages.size()) - 1);
        arrayChanged();
        return gone ? "the last stage is deleted: the array is gone" : "stage deleted";
    }
    if (word == "alignpath" || word == "alignaxis") {
        s.alignPath = word == "alignpath";
        arrayChanged();
        return s.alignPath ? "copies face along the line of copies" : "copies keep the model's own facing";
    }

    if (axis < 0 || axis > 2) return "error: give the axis: x, y or z";
    if (word != "mirror" && word != "align") return "error: unknown stage command";
    if (a.lockPosition) return "error: Lock Position is on";
    // A mirror across an axis keeps the turn about that axis and reverses the other two: for x,
    // offset.x, rotate.y and rotate.z change sign.
    if (word == "mirror") {
        // 0 - v: a zero stays an unsigned zero (no "-0" in reports and files).
        s.offset[axis] = 0.0f - s.offset[axis];
        s.rotate[(axis + 1) % 3] = 0.0f - s.rotate[(axis + 1) % 3];
        s.rotate[(axis + 2) % 3] = 0.0f - s.rotate[(axis + 2) % 3];
        arrayChanged();
        return "stage mirrored";
    }
    vec3 lo(-1, -1, -1), hi(1, 1, 1);
    if (t->hasLevel()) t->mesh().bounds(lo, hi);
    const float size = hi[axis] - lo[axis];
    const float sign = s.offset[axis] < 0 ? -1.0f : 1.0f;
    // The offset reaches to the last copy, so it spans repeat - 1 gaps: 5 copies of size 2 give 8.
    // A repeat of 1 still counts as one gap.
    const int steps = std::max(std::min(s.repeat, arrays::kMaxRepeat) - 1, 1);
    s.offset = vec3();
    s.offset[axis] = float(steps) * sign * size;
    arrayChanged();
    return "copies laid side by side";
}
