// The command dispatcher, the word accessors and the shared helpers.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "script/look.h"
#include "script/words.h"

namespace {

// One row of the command table. The spelling must be lower case without spaces, hyphens or
// underscores, because runLine looks up the squashed first word: a row written "mask-grow" could
// not be found.
struct Word
{
    const char* word;
    ScriptHandler handler;
};

// Every command word in dispatch order. A word whose handler is notBuilt
// answers that it is not built yet.
const Word kWords[] = {
    {"new", wordNew}, {"open", wordOpen}, {"save", wordSave},
    {"info", wordInfo}, {"view", wordView}, {"zoom", wordZoom}, {"probe", wordProbe}, {"ortho", wordOrtho},
    {"import", wordImport}, {"export", wordExport}, {"render", wordRender},
    {"camera", wordCamera}, {"lookat", wordLookAt}, {"raycast", wordRaycast},
    {"exportstl", wordExportStl}, {"screenshot", wordScreenshot},
    {"studio", wordStudio}, {"checkdisplay", wordCheckDisplay}, {"frame", wordFrame}, {"wire", wordSwitch},
    {"grid", wordSwitch}, {"showpaint", wordSwitch}, {"showmask", wordSwitch}, {"background", wordSwitch},
    {"material", wordMaterial}, {"solo", wordSwitch}, {"ghost", wordSwitch}, {"transparency", wordSwitch},
    {"showgroups", wordSwitch},
    {"add", wordAdd}, {"select", wordSelect}, {"rename", wordRename}, {"duplicate", wordDuplicate},
    {"delete", wordDelete}, {"mergedown", wordMergeDown}, {"show", wordShowHide}, {"hide", wordShowHide},
    {"move", wordMove}, {"scale", wordScale}, {"rotate", wordRotate},
    {"compare", wordLook}, {"fitoutline", wordLook},
    {"mannequin", wordMannequin}, {"curve", wordCurve}, {"insert", wordInsert},
    {"gizmo", wordGizmo},
    {"divide", wordDivide}, {"vazedezar", wordVazedEzar}, {"durivozi", wordDuriVozi}, {"dozod", wordDozod},
    {"livesubdivision", wordLiveSubdivision}, {"level", wordLevel}, {"lower", wordLowerHigher}, {"higher", wordLowerHigher},
    {"deletelower", wordDeleteLevels}, {"deletehigher", wordDeleteLevels}, {"morvmesh", wordMorvMesh}, {"decimate", wordDecimate},
    {"closeholes", wordCloseHoles}, {"flip", wordFlip}, {"mirror", wordMirror}, {"smooth", wordSmooth},
    {"inflate", wordInflate},
    {"maskclear", wordMaskSimple}, {"maskall", wordMaskSimple}, {"maskinvert", wordMaskSimple}, {"maskgrow", wordMaskGrow},
    {"maskshrink", wordMaskGrow}, {"maskcavity", wordMaskCavity}, {"masksmooth", wordMaskSmooth}, {"maskpeaks", wordMaskPeaks},
    {"maskcolor", wordMaskColor},
    {"morph", wordMorph}, {"exportmdd", wordExportMdd}, {"contact", wordContact}, {"skin", wordSkin},
    {"hd", wordHd}, {"layer", wordLayer},
    {"clip", wordClip}, {"edgeloop", wordEdgeloop}, {"crease", wordCrease},
    {"geometry", wordGeometry}, {"subtool", wordSubtool},
    {"deform", wordDeform}, {"quickmesh", wordQuickMesh}, {"brushsample", wordBrushSample},
    {"noise", wordNoise}, {"alphamake3d", wordAlphaMake3d}, {"alphacreate", wordAlphaCreate},
    {"alphagrab", wordAlphaGrab}, {"alphabake", wordAlphaBake}, {"alphatotexture", wordAlphaToTexture},
    {"maskfeatures", wordMaskFeatures}, {"maskadjust", wordMaskAdjust}, {"maskao", wordMaskAO}, {"maskstrength", wordMaskStrength},
    {"brushset", wordBrushSet}, {"strokecurve", wordStrokeCurve}, {"strokemodifier", wordStrokeModifier},
    {"backtrack", wordBacktrack}, {"lazyrelative", wordLazyRelative},
    {"morvsphere", wordMorvSphere},
    {"texmap", wordTexMap}, {"paintfrom", wordPaintFrom}, {"uv", wordUv},
    {"groom", wordGroom}, {"fibers", wordFibers}, {"dynamics", wordDynamics},
    {"scatter", wordScatter},
    {"array", wordArray},
    {"replay", wordReplay}, {"strokes", wordStrokes}, {"strokemove", wordStrokeTransform},
    {"strokescale", wordStrokeTransform}, {"stroketurn", wordStrokeTransform},
    {"lazy", wordLazy}, {"imbed", wordImbed}, {"automask", wordAutomask}, {"falloff", wordFalloff},
    {"alphamodify", wordAlphaModify},
    {"maskblur", wordMaskBlur}, {"masksharpen", wordMaskSimple}, {"masksphere", wordMaskRegion}, {"maskbox", wordMaskRegion},
    {"masklasso", wordMaskOutline}, {"maskrect", wordMaskOutline},
    {"visibility", wordVisibility}, {"polygroups", wordPolygroups}, {"extract", wordExtract},
    {"color", wordColor}, {"colour", wordColor}, {"fill", wordFill}, {"brush", wordBrushKind}, {"size", wordSize},
    {"intensity", wordBrushNumber}, {"hardness", wordBrushNumber}, {"spacing", wordBrushNumber},
    {"pressure", wordBrushNumber}, {"depth", wordBrushNumber}, {"stroketype", wordStrokeType},
    {"focal", wordBrushNumber}, {"alpha", wordPicture}, {"texture", wordPicture}, {"invert", wordInvert},
    {"backface", wordBackface}, {"symmetry", wordSymmetry},
    {"pointselect", wordPointSelect}, {"turnview", wordTurnView}, {"pivot", wordPivot}, {"axes", wordAxes},
    {"posable", wordPosable}, {"stamp", wordStamp}, {"livemorv", wordLiveMorv},
    {"stroke", wordStroke}, {"dab", wordDab},
    {"undo", wordUndo}, {"redo", wordUndo}, {"expect", wordExpect}, {"stopwatch", wordStopwatch},
    {"echo", wordEcho}, {"help", wordHelp}, {"quit", wordQuit}, {"exit", wordQuit},
    {"tool", wordTool}, {"drag", wordDrag}, {"menu", wordMenu}, {"ui", wordInterface}, {"layout", wordInterface},
    {"customize", wordInterface}, {"hotkey", wordInterface}, {"library", wordInterface}, {"window", wordWindow},
};

// Builds the lookup from kWords on the first call and hands out the same map afterwards. If two
// rows shared a spelling, emplace would keep the earlier one and drop the later.
const std::unordered_map<std::string, ScriptHandler>& wordMap()
{
    static const std::unordered_map<std::string, ScriptHandler> map = [] {
        std::unordered_map<std::string, ScriptHandler> m;
        m.reserve(std::size(kWords) * 2);
        for (const Word& w : kWords)
            m.emplace(w.word, w.handler);
        return m;
    }();
    return map;
}

[[noreturn]] void notANumber(const std::string& word)
{
    throw Fail("'" + word + "' is not a number");
}

// Lexical parts of a relative path, '\' counted as a separator too.
std::vector<std::string> pathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            // Empty parts are dropped, so "a//b/" gives a and b, and a leading separator leaves no
            // trace.
            if (!part.empty())
                parts.push_back(std::move(part));
            // The string may just have been moved from, which leaves its value unspecified, so it
            // is cleared before it collects the next part.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// Follows `parts` from the folder `root` as the system would, symbolic links
// included, and answers whether every step stays inside root.
bool staysInside(const std::filesystem::path& root, std::vector<std::string> parts)
{
    namespace fs = std::filesystem;
    std::vector<std::string> at;  // parts below root reached so far
    // Kept in reverse so that the next part is at the back, where taking it off and putting a
    // link's target in its place are both cheap.
    std::reverse(parts.begin(), parts.end());
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        if (part == ".")
            continue;
        // Going up is allowed only below root: "a/../b" passes, while the second ".." of
        // "a/../../b" finds nothing left to drop and is refused. Dropping the last part is right
        // because links never enter `at`; they are replaced by their targets.
        if (part == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        fs::path here = root;
        for (const std::string& p : at)
            here /= fs::u8path(p);
        const fs::path next = here / fs::u8path(part);
        std::error_code ec;
        // A part that does not exist yet is not a link either and is taken as it stands, so a
        // script can name a file it is about to create.
        if (!fs::is_symlink(fs::symlink_status(next, ec))) {
            at.push_back(part);
            continue;
        }
        // Ends the walk on links that lead back to themselves; the 41st link is refused.
        if (++links > 40)
            return false;
        const fs::path target = fs::read_symlink(next, ec);
        // An absolute target is refused even when it points back inside root, since only relative
        // steps can be followed from here.
        if (ec || target.is_absolute())
            return false;
        std::vector<std::string> more = pathParts(target.u8string());
        // Pushed last part first, so the target's first part is walked next, from the folder that
        // holds the link. With `at` holding a, a link b to "../c" and d still to come, the stack
        // becomes d, c, "..", and the walk ends at c/d.
        for (auto it = more.rbegin(); it != more.rend(); ++it)
            parts.push_back(*it);
    }
    return true;
}

}  // namespace

// --- words of a line ---

void Args::missing() const
{
    // Shows the text that the last call of need left behind, or names the command when there is
    // none. Both branches throw, so operator[] can index right after calling this.
    if (!usage.empty())
        throw Fail("usage: " + usage);
    throw Fail("the line ends too early for " + (words.empty() ? std::string() : words[0]) +
               ". Run help for how to write it");
}

const std::string& Args::operator[](size_t i) const
{
    if (i >= words.size())
        missing();
    return words[i];
}

// Stores the usage text before checking the count, so that a later read past the end of the line
// can show it too.
void Args::need(int min, int max, const std::string& usageText) const
{
    usage = usageText;
    const int n = count();
    if (n < min || n > max)
        throw Fail("usage: " + usage);
}

// Reads word i with strtod and refuses leftovers: "12abc" stops after two of five characters.
// "nan" and "inf" parse but are not finite, and 1e39 fits a double but not a float, so these are
// refused as well.
float Args::num(size_t i) const
{
    const std::string& word = (*this)[i];
    const char* s = word.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // The whole word must be read, and the value must stay finite as a float.
    if (word.empty() || end != s + word.size() || !std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
        notANumber(word);
    return float(v);
}

vec3 Args::v3(size_t i) const
{
    // The last word is read first, so a line that is too short is refused for that before an
    // earlier word is faulted as not a number. Separate statements fix this order; constructor
    // arguments would leave it open.
    const float z = num(i + 2);
    const float y = num(i + 1);
    const float x = num(i);
    return vec3(x, y, z);
}

bool Args::onoff(size_t i) const
{
    const std::string& word = (*this)[i];
    const std::string w = lower(word);
    if (w == "on" || w == "1" || w == "true" || w == "yes")
        return true;
    if (w == "off" || w == "0" || w == "false" || w == "no")
        return false;
    throw Fail("expected on or off, got '" + word + "'");
}

// Cuts the fraction off towards zero (2.7 gives 2, -1.9 gives -1) and clamps what an int cannot
// hold, because converting such a float directly is undefined.
int wholeNumber(float v)
{
    // Written as a negated comparison so that NaN lands here too; it becomes 0, and values at or
    // below the lower limit become INT32_MIN.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    // The bound is 2^31 because a float cannot hold INT32_MAX exactly; the largest float below it
    // still converts.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return int(v);
}

// --- the dispatcher ---

std::string runLine(ScriptEnv& env, const Args& a)
{
    if (a.words.empty())
        throw Fail("the line holds no command");
    // Checked once for all commands, so a helper such as curveIndex can use env.scene without a
    // test of its own.
    if (!env.scene)
        throw Fail("there is no scene to work on");
    const auto& map = wordMap();
    // Squashing lets "Mask-Grow" and "mask_grow" both reach the row "maskgrow"; the refusal below
    // quotes the word as it was typed.
    const auto it = map.find(squash(a.words[0]));
    if (it == map.end())
        throw Fail("unknown command '" + a.words[0] + "'. Run help for the list");
    return it->second(env, a);
}

// The spellings in table order, second spellings such as "colour" included. The pointers refer to
// the table's string literals and stay valid for the whole run.
const std::vector<const char*>& scriptWords()
{
    static const std::vector<const char*> words = [] {
        std::vector<const char*> w;
        for (const Word& x : kWords)
            w.push_back(x.word);
        return w;
    }();
    return words;
}

std::string notBuilt(ScriptEnv&, const Args& a)
{
    throw Fail(squash(a.words[0]) + " is not built yet");
}

// --- text helpers ---

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Lower-cases and drops spaces, hyphens and underscores, so "Morv_Mesh" becomes "morvmesh". Other
// characters stay, and a word made only of dropped ones becomes empty.
std::string squash(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ' && c != '-' && c != '_')
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Formats like printf and cuts the text after 1023 bytes, so a long path or name in a message can
// lose its end.
std::string fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = look::vfmt(1024, format, args);
    va_end(args);
    return s;
}

// --- shared helpers ---

int axisOf(const std::string& word)
{
    const std::string w = lower(word);
    if (w == "x")
        return 0;
    if (w == "y")
        return 1;
    if (w == "z")
        return 2;
    throw Fail("expected x, y or z, got '" + word + "'");
}

// The active subtool, with at least one level, so callers may use mesh() straight away; otherwise
// it throws.
SubTool& tool(ScriptEnv& env)
{
    SubTool* t = env.scene ? env.scene->activeTool() : nullptr;
    if (!t || !t->hasLevel())
        throw Fail("there is no active subtool");
    return *t;
}

// Turns a path from a script into one to open, relative to env.baseDir. When paths are confined,
// the path is first walked part by part and refused if it leaves the folder; otherwise absolute
// paths pass unchanged.
std::string resolvePath(const ScriptEnv& env, const std::string& path)
{
    if (path.empty())
        throw Fail("empty file path");
    // A leading separator or a colon as second character counts as absolute, on every system, so
    // "C:x" does too.
    const bool absolute = path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':');
    if (env.confinePaths) {
        // A control-folder script reaches only its own folder: no absolute
        // paths, no way out through ".." or a symbolic link.
        const std::string refusal = "the path " + path +
                                    " leaves the script's folder; scripts from the control folder may only use "
                                    "paths inside " +
                                    (env.baseDir.empty() ? std::string("the folder they run in") : env.baseDir);
        if (absolute)
            throw Fail(refusal);
        std::error_code ec;
        // Links in the base folder's own path are resolved first, so that the walk judges only the
        // steps the script's path adds.
        const std::filesystem::path base =
            std::filesystem::weakly_canonical(std::filesystem::u8path(env.baseDir.empty() ? "." : env.baseDir), ec);
        if (ec || !staysInside(base, pathParts(path)))
            throw Fail(refusal);
        std::string joined = env.baseDir;
        if (!joined.empty() && joined.back() != '/' && joined.back() != '\\')
            joined += '/';
        // pathParts took '\' as a separator, so it is written as '/' here; otherwise a system that
        // allows '\' in file names would open another path than the one checked. With the folder
        // "jobs", "out\a.obj" becomes "jobs/out/a.obj".
        for (char c : path)
            joined += c == '\\' ? '/' : c;
        return joined;
    }
    if (absolute || env.baseDir.empty())
        return path;
    std::string joined = env.baseDir;
    if (joined.back() != '/' && joined.back() != '\\')
        joined += '/';
    return joined + path;
}

std::string statusReply(const std::string& status)
{
    // The prefix is seven characters long and is cut from the message. A shorter or empty status
    // simply does not match and is returned as the reply.
    if (status.compare(0, 7, "error: ") == 0)
        throw Fail(status.substr(7));
    return status;
}

// Searches from word 2 on, so the command and the word after it never match. `word` must be given
// in lower case, as only the line's words are converted.
bool hasWord(const Args& a, const char* word)
{
    for (size_t i = 2; i < a.size(); ++i)
        if (lower(a.words[i]) == word)
            return true;
    return false;
}

float wordNumber(const Args& a, const char* word, float fallback)
{
    // Stops one word before the end, since the number must follow: a matching last word gives the
    // fallback. The first match decides, and if what follows it is not a number, num throws
    // instead of falling back.
    for (size_t i = 2; i + 1 < a.size(); ++i)
        if (lower(a.words[i]) == word)
            return a.num(i + 1);
    return fallback;
}

namespace {
// Word i as a number counted from 1 among `count` things, counted from 0.
int countedIndex(const Args& a, size_t i, size_t count, const char* what)
{
    const int n = wholeNumber(a.num(i));
    // Testing n < 1 first keeps negative numbers out of the unsigned comparison. With a count of 0
    // every number is refused.
    if (n < 1 || size_t(n) > count)
        throw Fail(fmt("there is no %s %d (there are %zu)", what, n, count));
    return n - 1;
}
}  // namespace

// Checks the word count itself so that a short line gets this usage text, whatever an earlier need
// stored.
int layerIndex(ScriptEnv& env, const Args& a, const std::string& usageText)
{
    if (a.count() < 2)
        throw Fail("usage: " + usageText);
    return countedIndex(a, 2, tool(env).layers.size(), "layer");
}

int ballIndex(ScriptEnv& env, const Args& a)
{
    return countedIndex(a, 2, tool(env).ballFigure.balls.size(), "ball");
}

int topoPointIndex(ScriptEnv& env, const Args& a)
{
    return countedIndex(a, 3, tool(env).ballFigure.topoPoints.size(), "topology point");
}

int curveIndex(ScriptEnv& env, const Args& a)
{
    const size_t count = env.scene->curves.size();
    if (count == 0)
        throw Fail("there are no curves");
    // Without a number the last curve in the list is meant.
    if (a.count() < 2)
        return int(count) - 1;
    const int n = wholeNumber(a.num(2));
    if (n < 1 || size_t(n) > count)
        throw Fail(fmt("curve must be 1 to %zu", count));
    return n - 1;
}

// Takes a group either as a plain number or as "at x y", which picks the group of the face under
// that place in the view.
int groupArg(ScriptEnv& env, const Args& a)
{
    // Both coordinates must be there. A line that ends after "at x" falls through to the plain
    // number below, where "at" is refused as not a number.
    if (a.size() >= 5 && lower(a.words[2]) == "at") {
        const float x = a.num(3), y = a.num(4);
        if (!env.camera)
            throw Fail("this needs a camera");
        SubTool& t = tool(env);
        Mesh& m = t.mesh();
        MeshHit hit;
        if (t.visible && !m.faces.empty()) {
            // The search tree is built only when the mesh has none, so repeated picks on an
            // unchanged mesh can reuse it.
            if (!m.hasBVH())
                m.buildBVH();
            // The view is taken as env.aspect wide and 1 high, so only x is scaled: x 0.5 at
            // aspect 2 becomes 1.0.
            hit = m.raycast(env.camera->ray(x * env.aspect, y, env.aspect, 1));
        }
        if (!hit.hit || hit.face < 0)
            throw Fail("the model is not under that place in the view");
        // The mask strips the other bits of the face word, such as the hidden flag. A face without
        // an entry in groups counts as group 0.
        return size_t(hit.face) < m.groups.size() ? (m.groups[size_t(hit.face)] & kGroupMask) : 0;
    }
    if (a.size() <= 2)
        throw Fail("which group? Give its number, or: at x y");
    // Not compared with the groups in use, so a caller can receive a number that no face carries.
    return wholeNumber(a.num(2));
}

std::string showCount(ScriptEnv& env)
{
    const Mesh& m = tool(env).mesh();
    return fmt("%zu of %zu polygons show", size_t(m.faces.size() - m.hiddenCount()), m.faces.size());
}

// Writes the highest byte first whatever the machine's own byte order: 258 goes out as 0, 0, 1, 2.
// Returns false when fewer than four bytes were written.
bool putBE32(std::FILE* f, uint32_t value)
{
    const unsigned char b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return std::fwrite(b, 1, 4, f) == 4;
}
