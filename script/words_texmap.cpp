// The texture-map, paint and UV map words: the active subtool's texture map
// and its switches, MorvPaint from the map or the polygroups, and the UV map
// with the scene's map settings and the picture of its layout. Every check
// runs before a field is written.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "features/texmap_common.h"
#include "sculpt/picture_file.h"
#include "script/words.h"

namespace
{

// The three words wordTexMap, wordPaintFrom and wordUv lower-case their first argument and use it
// to choose an action. Most of the work is in Scene methods that answer with a status string,
// which goes through statusReply to become the reply. Plain switches and settings are instead
// written straight into the subtool's texture map or the scene, and the uv settings stay there for
// later calls. All three call tool(env) before they act, also where the action is a Scene method
// that isn't given the subtool.
const char kTexUsage[] =
    "texmap new blank|morvpaint|mask|uvmap|uvcheck|vertexorder|polyorder | fill color [r g b] | fill material | "
    "fill gradient [r g b  r g b] | fixseam | on|off | transparent on|off | smooth on|off | to_paint | export "
    "\"map.png\" | import \"picture.png\" | delete | info";

const char kUvUsage[] =
    "uv create auv|guv|puv|tile|cylinder|planar|sphere|box|boxtiles|fiber | delete | flipu | flipv | switch | cycle "
    "| adjust u v | morph on|off | info | size pixels | border pixels | ratio v | repeat h v | export "
    "\"layout.png\" [pixels]";

// The colours of `texmap fill kind`, from the line or the script's brush.
std::string texFill(ScriptEnv& env, const Args& a)
{
    // count() leaves out the command word and size() includes it, so the tests below on size() 6
    // and 9 mean three and six numbers after the kind.
    if (a.count() < 2) throw Fail(std::string("usage: ") + kTexUsage);
    const std::string kind = lower(a[2]);
    // The script's brush supplies both colours unless the line gives its own. second is passed on
    // for all kinds, but only gradient can replace it.
    vec3 main = env.brush.color, second = env.brush.secondColor;
    if (kind == "color") {
        // A length other than 6 must be the bare form, so "fill color 1 0" with two numbers is
        // refused by need and not read as a partial colour.
        if (a.size() == 6)
            main = a.v3(3);
        else
            a.need(2, 2, "texmap fill color [r g b]");
    } else if (kind == "gradient") {
        if (a.size() == 9) {
            main = a.v3(3);
            second = a.v3(6);
        } else {
            a.need(2, 2, "texmap fill gradient [r g b  r g b]");
        }
    } else if (kind == "material") {
        a.need(2, 2, "texmap fill material");
        main = vec3(0.6f, 0.17f, 0.13f);
    } else {
        throw Fail("expected color, material or gradient");
    }
    return statusReply(env.scene->texFill(kind, main, second));
}

std::string texInfo(const TexMap& m)
{
    if (!hasTexMap(m)) return "the subtool has no texture map";
    return fmt("a texture map of %d x %d pixels, %s%s%s", m.width, m.height, m.on ? "shown on the model" : "not shown",
               m.transparent ? ", black is see-through" : "", m.antialiased ? ", smoothed" : ", pixels shown sharp");
}

// A whole number of a setting in [lo, hi], else `range` fails.
int wholeIn(const Args& a, size_t i, int lo, int hi, const char* range)
{
    // The range is tested on the whole number, after conversion. Both ends are allowed, and range
    // is the complete message the user sees.
    const int n = wholeNumber(a.num(i));
    if (n < lo || n > hi) throw Fail(range);
    return n;
}

float numIn(const Args& a, size_t i, float lo, float hi, const char* range)
{
    const float v = a.num(i);
    if (v < lo || v > hi) throw Fail(range);
    return v;
}

std::string uvExport(ScriptEnv& env, const Args& a)
{
    a.need(2, 3, "uv export \"layout.png\" [pixels]");
    const Scene& s = *env.scene;
    // Without a size the picture follows the UV map size but stops at 2048: a map size of 4096
    // gives 2048, one of 1024 gives 1024. The cast gives std::min two arguments of the same type.
    const int asked = a.count() == 3 ? wholeNumber(a.num(3)) : std::min(s.uvMapSize, int32_t(2048));
    // An odd size is pulled into range here, not refused as in "uv size": 10 becomes 64 and 20000
    // becomes 8192. The reply names the size really used.
    const int size = std::clamp(asked, 64, 8192);
    std::vector<uint8_t> pixels;
    std::string message;
    // The picture is made in memory first, so a layout that can't be drawn fails before the file
    // is touched.
    if (!s.uvLayoutImage(size, pixels, message)) throw Fail(message);
    const std::string path = resolvePath(env, a[2]);
    if (!look::savePNG(path, size, size, 3, pixels)) throw Fail("could not write " + path);
    return fmt("the UV layout is saved to %s (%d x %d)", path.c_str(), size, size);
}

}  // namespace

std::string wordTexMap(ScriptEnv& env, const Args& a)
{
    // Eight is the longest form, "fill gradient" with six numbers. The branches that take a fixed
    // number of words narrow this further.
    a.need(1, 8, kTexUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a[1]);
    SubTool& t = tool(env);
    if (sub == "new") {
        a.need(2, 2, "texmap new blank|morvpaint|mask|uvmap|uvcheck|vertexorder|polyorder");
        return statusReply(s.texNew(lower(a[2])));
    }
    if (sub == "fill") return texFill(env, a);
    if (sub == "fixseam") return statusReply(s.texFixSeam());
    if (sub == "delete") return statusReply(s.texDelete());
    if (sub == "to_paint") return statusReply(s.texToPaint());
    if (sub == "on") {
        // Only switching on asks for a map; off just clears the flag. Both call texmap::changed
        // after the field is set, so it sees the new value.
        if (!hasTexMap(t.texMap)) throw Fail("the subtool has no texture map yet");
        t.texMap.on = true;
        texmap::changed(s, t);
        return "the texture map shows on the model";
    }
    if (sub == "off") {
        t.texMap.on = false;
        texmap::changed(s, t);
        return "the texture map is not shown (the MorvPaint colours are)";
    }
    if (sub == "transparent" || sub == "smooth") {
        a.need(2, 2, "texmap transparent|smooth on|off");
        // Read before the assignment, so a word that onoff refuses leaves the switch alone. The
        // conditional below chooses which of the two fields is written.
        const bool on = a.onoff(2);
        (sub == "transparent" ? t.texMap.transparent : t.texMap.antialiased) = on;
        // These two switches also give the map a new stamp, which on and off don't. It is set
        // before changed runs.
        t.texMap.stamp = Scene::nextStamp();
        texmap::changed(s, t);
        return "texture map " + sub + (on ? " on" : " off");
    }
    if (sub == "export" || sub == "import") {
        a.need(2, 2, "texmap export|import \"file.png\"");
        const std::string path = resolvePath(env, a[2]);
        // Export and import share the path handling, so both resolve a name against the script
        // environment in the same way.
        return statusReply(sub == "export" ? s.texExport(path) : s.texImport(path));
    }
    if (sub == "info") return texInfo(t.texMap);
    throw Fail(std::string("usage: ") + kTexUsage);
}

std::string wordPaintFrom(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "paint_from texture|polygroups");
    tool(env);
    Scene& s = *env.scene;
    const std::string from = lower(a[1]);
    // An unknown source becomes an "error: " status of its own, so it leaves through statusReply
    // just like a refusal from the scene.
    const std::string status = from == "texture"      ? s.texToPaint()
                               : from == "polygroups" ? s.groupsToPaint()
                                                      : "error: expected texture or polygroups";
    return statusReply(status);
}

std::string wordUv(ScriptEnv& env, const Args& a)
{
    a.need(1, 3, kUvUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a[1]);
    tool(env);
    if (sub == "create") {
        a.need(2, 2, "uv create auv|guv|puv|tile|cylinder|planar|sphere|box|boxtiles|fiber");
        return statusReply(s.uvCreate(lower(a[2])));
    }
    if (sub == "delete") return statusReply(s.uvDelete());
    // These four need no amounts, and the sub-word itself is the name uvAdjust expects.
    if (sub == "flipu" || sub == "flipv" || sub == "switch" || sub == "cycle") {
        a.need(1, 1, kUvUsage);
        return statusReply(s.uvAdjust(sub));
    }
    if (sub == "adjust") {
        a.need(3, 3, "uv adjust u v (-1 to 1)");
        const float u = a.num(2), v = a.num(3);
        if (std::fabs(u) > 1 || std::fabs(v) > 1) throw Fail("adjust is -1 to 1");
        // A refused adjustment leaves the amounts as they were.
        const float oldU = s.uvAdjU, oldV = s.uvAdjV;
        // uvAdjust gets only the action's name, so the amounts travel through these two scene
        // fields and must be set before the call.
        s.uvAdjU = u;
        s.uvAdjV = v;
        const std::string status = s.uvAdjust("adjust");
        // Seven is the length of "error: ". The old amounts go back before statusReply sees the
        // status, so they are right even if it throws. With 0.1 0.2 stored, a refused "uv adjust
        // 0.5 0" leaves 0.1 0.2.
        if (status.compare(0, 7, "error: ") == 0) {
            s.uvAdjU = oldU;
            s.uvAdjV = oldV;
        }
        return statusReply(status);
    }
    if (sub == "morph") {
        a.need(2, 2, "uv morph on|off");
        // The reply is made before the refresh, so if statusReply throws, the view isn't
        // refreshed. The refresh hook is optional and may be empty.
        const std::string reply = statusReply(s.uvMorph(a.onoff(2)));
        if (env.refresh) env.refresh();
        return reply;
    }
    if (sub == "info") return statusReply(s.uvInfo());
    if (sub == "size") {
        a.need(2, 2, "uv size pixels (256 to 8192)");
        // wholeIn throws before the assignment happens, so a refused size keeps the old one. The
        // border and ratio below work the same way, but through numIn, which allows fractions.
        s.uvMapSize = wholeIn(a, 2, 256, 8192, "the map size is 256 to 8192 pixels");
        return fmt("UV map size %d", s.uvMapSize);
    }
    if (sub == "border") {
        a.need(2, 2, "uv border pixels (0 to 64)");
        s.uvMapBorder = numIn(a, 2, 0, 64, "the border is 0 to 64 pixels");
        return fmt("UV map border %.3g pixels", double(s.uvMapBorder));
    }
    if (sub == "ratio") {
        a.need(2, 2, "uv ratio v (0 to 1)");
        s.uvAuvRatio = numIn(a, 2, 0, 1, "the ratio is 0 to 1");
        return fmt("AUV ratio %.3g", double(s.uvAuvRatio));
    }
    if (sub == "repeat") {
        a.need(3, 3, "uv repeat h v (1 to 64)");
        // Both numbers are checked before either is stored: "uv repeat 4 100" fails on 100 and
        // leaves the old pair whole.
        const int h = wholeIn(a, 2, 1, 64, "repeats are 1 to 64");
        const int v = wholeIn(a, 3, 1, 64, "repeats are 1 to 64");
        s.uvHRepeat = h;
        s.uvVRepeat = v;
        return fmt("the picture repeats %d times across and %d up", h, v);
    }
    if (sub == "export") return uvExport(env, a);
    throw Fail(std::string("usage: ") + kUvUsage);
}
