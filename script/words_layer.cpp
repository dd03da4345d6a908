// The `layer` word: the active subtool's sculpt layers, numbered from 1 at
// the bottom of the stack.
#include <cstring>
#include <vector>

#include "core/io_util.h"
#include "features/layers.h"
#include "script/words.h"

namespace {

// Thrown when the sub-word is absent or unknown, and handed to layerIndex for the words in
// kNumbered. Words that need a further argument give atLeast a shorter line of their own.
const char* const kLayerUsage =
    "layer new [name] | record n | show n on|off | intensity n v | select n | up n | down n | rename n name | "
    "duplicate n | delete n | split n | mergedown n | invert n | bakeall | mdd file | mddframe n frame | info   "
    "(n: 1 = the bottom layer)";

// v as four big-endian bytes at p.
void storeBE32(char* p, uint32_t v)
{
    // Shifting gives the same bytes whatever the machine's own order: 0x01020304 is stored as 01
    // 02 03 04.
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

// Copies the float's bits with memcpy, since reading them through a cast pointer is undefined,
// then uses the integer overload: 1.0f is stored as 3F 80 00 00. An int argument would be
// ambiguous between the two overloads, so counts are cast to uint32_t first.
void storeBE32(char* p, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    storeBE32(p, v);
}

// The line holds at least `count` arguments, else "usage: " + usage.
void atLeast(const Args& a, int count, const char* usage)
{
    // count() leaves out the word itself, so a count of 2 means words[1] and words[2] can be read.
    if (a.count() < count)
        throw Fail(std::string("usage: ") + usage);
}

std::string layerInfo(const SubTool& t)
{
    std::string reply = fmt("%zu layers", t.layers.size());
    for (size_t i = 0; i < t.layers.size(); ++i) {
        const SculptLayer& L = t.layers[i];
        reply += fmt("; %zu \"", i + 1) + L.name +
                 fmt("\" %.2f%s%s", double(L.intensity), L.shown ? "" : " hidden",
                     int32_t(i) == t.recordingLayer ? " recording" : "");
    }
    return reply;
}

}  // namespace

std::string wordLayer(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kLayerUsage);
    // The branches index t.layers afresh after each scene call. The call may add or remove layers,
    // so a reference to one layer must not be held across it.
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string sub = lower(a.words[1]);

    // A negative index means no layer was made. The name in the reply is read from the new layer,
    // so it is right when no name was given too.
    if (sub == "new") {
        const int32_t n = s.layerNew(a.count() >= 2 ? a.words[2] : std::string());
        if (n < 0)
            throw Fail(layer::kFullText);
        return fmt("layer %d \"", n + 1) + t.layers[size_t(n)].name + "\", recording";
    }
    if (sub == "bakeall") {
        const int32_t n = s.layerBakeAll();
        if (n == 0)
            throw Fail("there are no layers");
        return fmt("%d layers baked", n);
    }
    if (sub == "info")
        return layerInfo(t);
    // Zero frames is the sign of failure, and the text left in error becomes the message.
    if (sub == "mdd") {
        atLeast(a, 2, "layer mdd file");
        std::string error;
        const int32_t n = s.layerImportMDD(resolvePath(env, a.words[2]), error);
        if (n == 0)
            throw Fail(error);
        return fmt("%d frames on a new MDD layer", n);
    }
    if (sub == "mddframe") {
        atLeast(a, 3, "layer mddframe n frame");
        const int32_t n = layerIndex(env, a, "layer mddframe n frame");
        const float frame = a.num(3);
        if (!s.layerMDDFrame(n, frame))
            throw Fail("that layer has no MDD frames");
        return fmt("frame %.1f", double(frame));
    }

    // The word is checked against this list before n is read, so an unknown word gets the usage
    // line and not a complaint about its number. A new word that takes n needs an entry here and a
    // branch of its own below: without the branch it would run into the invert at the end.
    static const char* const kNumbered[] = {"record", "show",   "intensity", "select", "up",        "down",
                                            "rename", "duplicate", "delete", "split",  "mergedown", "invert"};
    bool numbered = false;
    for (const char* w : kNumbered)
        numbered = numbered || sub == w;
    if (!numbered)
        throw Fail(std::string("usage: ") + kLayerUsage);
    const int32_t n = layerIndex(env, a, kLayerUsage);

    // The reply depends on recordingLayer after the call, so it tells the state the scene ended
    // in.
    if (sub == "record") {
        s.layerRecord(n);
        return t.recordingLayer == n ? fmt("recording into layer %d", n + 1) : std::string("not recording");
    }
    if (sub == "show") {
        atLeast(a, 3, "layer show n on|off");
        s.layerSetVisible(n, a.onoff(3));
        return t.layers[size_t(n)].shown ? "shown" : "hidden";
    }
    // The intensity is read back from the layer, so the reply gives the stored value and not the
    // typed one.
    if (sub == "intensity") {
        atLeast(a, 3, "layer intensity n value");
        s.layerSetIntensity(n, a.num(3));
        return fmt("layer %d at %.2f", n + 1, double(t.layers[size_t(n)].intensity));
    }
    if (sub == "select") {
        t.selectedLayer = n;
        return fmt("layer %d selected", n + 1);
    }
    // Layer 0 is the bottom, so up is +1. The new number comes from selectedLayer, which relies on
    // layerMove leaving the moved layer selected.
    if (sub == "up" || sub == "down") {
        if (!s.layerMove(n, sub == "up" ? 1 : -1))
            throw Fail("it cannot move further");
        return fmt("the layer is number %d now", t.selectedLayer + 1);
    }
    if (sub == "rename") {
        atLeast(a, 3, "layer rename n name");
        if (!s.layerRename(n, a.words[3]))
            throw Fail("a layer's name cannot be empty");
        return "renamed";
    }
    if (sub == "duplicate") {
        const int32_t copy = s.layerDuplicate(n);
        if (copy < 0)
            throw Fail(layer::kFullText);
        return fmt("copy is layer %d", copy + 1);
    }
    if (sub == "delete") {
        s.layerDelete(n);
        return fmt("%zu layers left", t.layers.size());
    }
    // Zero means nothing was split, and the reason is worked out afterwards. One kind can stay in
    // the layer's own place, so three kinds need room for two more layers.
    if (sub == "split") {
        const int32_t made = s.layerSplit(n);
        if (made != 0)
            return fmt("split into %d layers", made);
        const int kinds = layer::kindCount(t.layers[size_t(n)]);
        if (kinds >= 2 && !layer::roomFor(t, kinds - 1))
            throw Fail(layer::kFullText);
        throw Fail("the layer holds only one kind of change");
    }
    if (sub == "mergedown") {
        s.layerMergeDown(n);
        return fmt("%zu layers left", t.layers.size());
    }
    s.layerInvert(n);
    return "inverted";
}

// Writes big-endian data: the frame count, the point count, one time for each frame, then x, y, z
// of every point, frame after frame. The move is a step per frame, so dx 2 over three frames gives
// offsets 0, 2 and 4.
std::string wordExportMdd(ScriptEnv& env, const Args& a)
{
    a.need(5, 5, "export_mdd \"file.mdd\" frames dx dy dz");
    SubTool& t = tool(env);
    if (!t.hasLevel())
        throw Fail("there is no active subtool");
    const int F = wholeNumber(a.num(2));
    if (F < 1 || F > 10000)
        throw Fail("frames must be 1 to 10000");
    const vec3 move = a.v3(3);
    const std::vector<vec3>& pos = t.mesh().positions;
    const size_t N = pos.size();
    // The offset grows evenly from zero, so testing the last frame covers those before it. This
    // runs before the file is opened.
    for (const vec3& p : pos)
        if (!isFinite(p + move * float(F - 1)))
            throw Fail("the points would leave the number range");
    const std::string path = resolvePath(env, a.words[1]);

    // Written under a temporary name and renamed into place when whole.
    io::OutFile out;
    if (!io::openOut(out, path, "wb"))
        throw Fail("cannot write " + path);
    std::vector<char> head(8 + 4 * size_t(F));
    storeBE32(head.data(), uint32_t(F));
    storeBE32(head.data() + 4, uint32_t(N));
    // Frame 12 gets the time 0.5 and frame 24 gets 1.
    for (int f = 0; f < F; ++f)
        storeBE32(head.data() + 8 + 4 * size_t(f), float(f) / 24);
    io::writeOut(out, head.data(), head.size());
    // One buffer serves all frames, so memory stays at 12 bytes a point however many are written.
    std::vector<char> frame(12 * N);
    for (int f = 0; f < F; ++f) {
        // Each frame is worked out from the mesh and not from the frame before, so rounding does
        // not add up.
        const vec3 d = move * float(f);
        for (size_t i = 0; i < N; ++i) {
            const vec3 p = pos[i] + d;
            storeBE32(frame.data() + 12 * i, p.x);
            storeBE32(frame.data() + 12 * i + 4, p.y);
            storeBE32(frame.data() + 12 * i + 8, p.z);
        }
        io::writeOut(out, frame.data(), frame.size());
    }
    // The results of the single writes are not looked at, so success may be reported only after
    // this check.
    if (!io::finishOut(out))
        throw Fail("could not write all of " + path);
    return fmt("%d frames of %d points written", F, int(N));
}
