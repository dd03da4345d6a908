// The script word gizmo: moves, turns or scales part of the active subtool
// through the scene's gizmo operations, as the interactive gizmo does.
#include <algorithm>

#include "script/words.h"

namespace {

// Starts with "usage: " because it is thrown as it stands. wordGizmo skips exactly those seven
// characters for own.usage, so the prefix must keep its length.
const char* const kGizmoUsage =
    "usage: gizmo move dx dy dz | gizmo rotate x|y|z degrees | gizmo scale s | gizmo scale sx sy sz   "
    "[masked|whole] [pivot x y z]";

// whole wins over target, because the gizmo can end up moving everything although the target was
// only the unmasked part.
const char* partName(Scene::GizmoTarget target, bool whole)
{
    if (whole || target == Scene::kGizmoWhole)
        return "the whole subtool";
    return target == Scene::kGizmoMasked ? "the masked part" : "the part that is not masked";
}

}  // namespace

// Sorts the words, builds one matrix from them, and then runs the gizmo in a fixed order:
// gizmoBegin, a range check, gizmoPreview, gizmoEnd. The matrix is complete before gizmoBegin, so
// mistakes in the words are refused with no operation open.
std::string wordGizmo(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(kGizmoUsage);
    SubTool& t = tool(env);
    Scene& scene = *env.scene;
    const std::string action = lower(a[1]);

    Scene::GizmoTarget target = Scene::kGizmoUnmasked;
    bool pivotGiven = false;
    vec3 pivot;
    Args own;  // the action word, then the words that stay
    own.words.push_back(a.words[0]);
    own.words.push_back(a.words[1]);
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string w = lower(a.words[i]);
        if (w == "masked") {
            target = Scene::kGizmoMasked;
        } else if (w == "whole") {
            target = Scene::kGizmoWhole;
        } else if (w == "pivot") {
            // The three coordinates are the words i + 1 to i + 3, so the last of them must exist.
            // Skipping them keeps them out of own, where they would count as numbers of the
            // action.
            if (i + 3 >= a.size())
                throw Fail("pivot needs x y z");
            pivot = a.v3(i + 1);
            pivotGiven = true;
            i += 3;
        } else {
            own.words.push_back(a.words[i]);
        }
    }
    own.usage = kGizmoUsage + 7;  // without "usage: "

    // Only reports, and returns before gizmoBegin. With nothing masked, the unmasked part is the
    // whole subtool, and it is named so.
    if (action == "info") {
        const vec3 p = scene.gizmoPivot(target);
        const Mesh& m = t.mesh();
        const bool anyMasked = std::any_of(m.mask.begin(), m.mask.end(), [](float k) { return k > 0; });
        const char* part = target == Scene::kGizmoMasked ? "the masked part"
                           : (target == Scene::kGizmoWhole || !anyMasked) ? "the whole subtool"
                                                                          : "the part that is not masked";
        return fmt("the gizmo would move %s, around %.5g %.5g %.5g", part, double(p.x), double(p.y), double(p.z));
    }

    if (!pivotGiven)
        pivot = scene.gizmoPivot(target);
    // own.count() includes the action word. "gizmo scale masked 2" leaves "gizmo scale 2", so n is
    // 1.
    const int n = own.count() - 1;  // the numbers after the action
    mat4 m;
    const char* label = nullptr;
    if (action == "move") {
        if (n != 3)
            throw Fail(kGizmoUsage);
        // A shift is the same around every point, so the pivot plays no part here and only appears
        // in the reply.
        m = mat4::translate(own.v3(2));
        label = "Gizmo Move";
    } else if (action == "rotate") {
        if (n != 2)
            throw Fail(kGizmoUsage);
        vec3 axis;
        axis[axisOf(own[2])] = 1;
        const float degrees = own.num(3);
        // Read from right to left: the pivot goes to the origin, the turn is made, and the pivot
        // goes back. The angle is typed in degrees and needed in radians, so 90 becomes about
        // 1.5708.
        m = mat4::translate(pivot) * mat4::rotate(axis, degrees * 3.1415927f / 180.0f) * mat4::translate(-pivot);
        label = "Gizmo Rotate";
    } else if (action == "scale") {
        if (n != 1 && n != 3)
            throw Fail(kGizmoUsage);
        const vec3 s = n == 1 ? vec3(own.num(2), own.num(2), own.num(2)) : own.v3(2);
        // Zero would flatten the part and a negative value would mirror it, so both are refused.
        if (!(s.x > 0 && s.y > 0 && s.z > 0))
            throw Fail("scale values must be above 0");
        // With pivot y = 1 and scale 2, a point at y = 3 goes to 2, then 4, then 5.
        m = mat4::translate(pivot) * mat4::scale(s) * mat4::translate(-pivot);
        label = "Gizmo Scale";
    } else {
        throw Fail("expected move, rotate, scale or info, got '" + a[1] + "'");
    }
    if (!scene.gizmoBegin(target))
        throw Fail("nothing is masked, so there is no masked part to move. Mask it first, or leave out the word masked");
    // Read after gizmoBegin, and used for both the range check and the wording of the reply.
    const bool whole = scene.gizmoWhole != 0;
    try {
        // A whole-subtool move carries every level along.
        needFinite(t, m, whole);
    } catch (const Fail&) {
        // The gizmo operation is already open here, so it has to be cancelled before the error
        // goes on to the caller.
        scene.gizmoCancel();
        throw;
    }
    scene.gizmoPreview(m);
    const int moved = scene.gizmoEnd(label);
    if (moved == 0)
        throw Fail("no points moved");
    // label + 6 skips "Gizmo ", so "Gizmo Move" prints as "Move". A new label must start with the
    // same six characters.
    return fmt("%s: %d points of %s, around %.5g %.5g %.5g", label + 6, moved, partName(target, whole),
               double(pivot.x), double(pivot.y), double(pivot.z));
}
