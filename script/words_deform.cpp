// The whole-subtool deformers, the quick meshes and the brush samples:
// deform, quick_mesh and brush_sample.
#include <array>
#include <string>

#include "ops/prim_extra.h"
#include "scene/deformers.h"
#include "sculpt/brush.h"
#include "sculpt/brush_sample.h"
#include "script/words.h"

namespace
{
const char kDeformUsage[] =
    "deform name [amount] [x] [y] [z] [keepform off] [nomask] | deform list | deform repeat | deform repeat_others | "
    "deform mirror x|y|z";

// The kind is used as an index without a check. Both callers pass a kind that lastDeformation has
// already held to the list.
const char* labelOf(int kind)
{
    return deformList()[size_t(kind)].label;
}

// Returns a copy of the scene's last operation, after making sure its kind is a row of the
// deformer list. A negative kind counts as no deformation yet.
DeformOp lastDeformation(ScriptEnv& env)
{
    const DeformOp last = env.scene->lastDeform;
    if (last.kind < 0 || size_t(last.kind) >= deformList().size())
        throw Fail("no deformation has been made yet");
    return last;
}
}  // namespace

std::string wordDeform(ScriptEnv& env, const Args& a)
{
    // The upper limit is in effect none: options may come in any order and be repeated, and the
    // loop below refuses the words it does not know.
    a.need(1, 1 << 20, kDeformUsage);
    // The name is compared in squashed form, which is why repeat_others is tested as repeatothers.
    const std::string sub = squash(a[1]);
    if (sub == "list") {
        std::string reply = "deformers:";
        for (const DeformRow& r : deformList())
            reply += std::string("\n  ") + r.id + (r.noSlider ? "" : "  amount") + "    " + r.label;
        return reply;
    }
    tool(env);
    Scene& s = *env.scene;
    if (sub == "repeat") {
        const DeformOp last = lastDeformation(env);
        // refusalOf runs the deformation and hands back the reason it was refused; an empty text
        // means it went through. The true stands where a fresh deformation passes holdMasked, so a
        // repeat does not depend on an earlier nomask.
        const std::string refused = s.refusalOf([&] { return s.deform(last, true); }, "there is nothing to deform");
        if (!refused.empty())
            throw Fail(refused);
        return std::string("repeated ") + labelOf(last.kind);
    }
    if (sub == "repeatothers") {
        const DeformOp last = lastDeformation(env);
        const int n = s.deformOthers(last, true);
        return fmt("repeated %s on %d other visible subtool(s)", labelOf(last.kind), n);
    }
    if (sub == "mirror") {
        if (a.count() != 2)
            throw Fail("usage: deform mirror x|y|z");
        s.mirrorFlip(axisOf(a[2]));
        return "the subtool is its mirror image along " + lower(a[2]);
    }

    // Fixed sub-words have been handled by now, so a deformer with the id list, repeat or mirror
    // could not be reached from here. The kind found is also the row's index in the list.
    const int kind = deformKind(a[1]);
    if (kind < 0)
        throw Fail("there is no deformer called " + a[1] + " (deform list shows them)");
    const DeformRow& row = deformList()[size_t(kind)];
    DeformOp op;
    op.kind = kind;
    op.amount = 100;
    op.axes = {{0, 0, 0}};
    // Index of the first option word. It is 2 for a deformer without a slider, which keeps the
    // amount of 100 set above, and 3 once an amount has been read.
    size_t first = 2;
    if (!row.noSlider) {
        if (a.count() < 2)
            throw Fail(std::string(row.label) + " needs an amount");
        op.amount = a.num(2);
        // Written as a negated range test so that a NaN, which fails every comparison, is refused
        // as well.
        if (!(op.amount >= row.min && op.amount <= row.max))
            throw Fail(fmt("%s takes %g to %g", row.label, double(row.min), double(row.max)));
        first = 3;
    }
    bool named = false, holdMasked = true;
    for (size_t i = first; i < a.size(); ++i) {
        const std::string w = lower(a[i]);
        if (w == "x" || w == "y" || w == "z") {
            // The letter gives the slot: x is 0, y is 1, z is 2. Letters add up, so "x z" gives
            // axes 1, 0, 1.
            op.axes[size_t(w[0] - 'x')] = 1;
            named = true;
        } else if (w == "nomask") {
            holdMasked = false;
        } else if (w == "keepform") {
            if (i + 1 >= a.size())
                throw Fail("keepform needs on or off");
            // The increment takes the on or off word along, so the loop does not meet it as an
            // unknown option.
            op.keepForm = a.onoff(++i);
        } else {
            throw Fail("expected x, y, z, keepform on|off or nomask, got " + a[i]);
        }
    }
    // With no axis named, the deformer works along y alone.
    if (!named)
        op.axes[1] = 1;
    const std::string refused = s.refusalOf([&] { return s.deform(op, holdMasked); }, "there is nothing to deform");
    if (!refused.empty())
        throw Fail(refused);
    return fmt("%s %g done", row.label, double(op.amount));
}

std::string wordQuickMesh(ScriptEnv& env, const Args& a)
{
    a.need(1, 4, "quick_mesh cube|sphere|cylx|cyly|cylz [x res] [y res] [z res]");
    const std::string shape = squash(a[1]);
    tool(env);
    // Each number is held to the range as a float before it becomes an int.
    std::array<int, 3> res{{8, 8, 8}};
    // A missing resolution copies the first one, so "cube 20" gives 20, 20, 20 and "cube 20 4"
    // gives 20, 4, 20. With no numbers at all, the 8 is kept on all three axes.
    for (size_t k = 0; k < 3; ++k) {
        if (a.count() < int(k) + 2) {
            res[k] = res[0];
            continue;
        }
        const float v = a.num(k + 2);
        // The negated form also refuses NaN. The limit is below 257 because the fraction is cut
        // off afterwards: 256.9 becomes 256.
        if (!(v >= 1 && v < 257))
            throw Fail("each resolution is 1 to 256");
        res[k] = int(v);
    }
    Mesh mesh;
    // For the cylinders the fourth letter is the axis, so cylx passes 0, cyly 1 and cylz 2.
    if (shape == "cube")
        mesh = prim::qCube(res[0], res[1], res[2]);
    else if (shape == "sphere")
        mesh = prim::qSphere(res[0], res[1], res[2]);
    else if (shape == "cylx" || shape == "cyly" || shape == "cylz")
        mesh = prim::qCyl(shape[3] - 'x', res[0], res[1], res[2]);
    else
        throw Fail("expected cube, sphere, cylx, cyly or cylz");
    // Counted now because the mesh is moved into the scene on the next line.
    const size_t faces = mesh.faces.size();
    if (!env.scene->replaceMesh(std::move(mesh), "Quick Mesh"))
        throw Fail("there is no active subtool");
    if (env.refresh)
        env.refresh();
    return fmt("the subtool is now a quick %s of %zu polygons", shape.c_str(), faces);
}

std::string wordBrushSample(ScriptEnv& env, const Args& a)
{
    const char* usage = "brush_sample <brush name> [force] [livemorv]";
    a.need(1, 3, usage);
    bool force = false, live = false;
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string w = lower(a[i]);
        if (w == "force")
            force = true;
        else if (w == "livemorv")
            live = true;
        else
            throw Fail(usage);
    }
    // The options are read before this test so that force can stand anywhere after the brush name.
    if (env.scene->modified && !force)
        throw Fail("this starts a new project: add force to drop the one in hand");
    const std::string want = squash(a[1]);
    int kind = -1;
    // The loop condition stops at the first brush whose squashed name matches, so a duplicate name
    // further on is not reached.
    for (int k = 0; k < kBrushKindCount && kind < 0; ++k)
        if (squash(brushName(k)) == want)
            kind = k;
    if (kind < 0)
        throw Fail("there is no brush called " + a[1]);
    brushSample(*env.scene, kind, 160, live);
    if (env.refresh)
        env.refresh();
    // Asked for only after brushSample, because the sample starts a new project and the subtool to
    // report on is the one in it.
    const SubTool& t = tool(env);
    return fmt("a test patch with one %s stroke on it (%zu polygons)", brushName(kind), t.mesh().faceCount());
}
