// The fibers settings file: a first line "daskolin fibers 1", then one key
// and its numbers per line. Saving writes a temporary file renamed into
// place, so a failed save keeps the old file; reading clamps every value and
// applies the file whole or not at all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/io_util.h"
#include "features/fibers.h"
#include "scene/scene.h"

const fibers::Range fibers::kRanges[11] = {
    {"max", &FiberSettings::max, 0.001f, 2000},
    {"dev", &FiberSettings::dev, 0, 1},
    {"by_mask", &FiberSettings::by_mask, 0, 1},
    {"by_area", &FiberSettings::by_area, 0, 1},
    {"imbed", &FiberSettings::imbed, 0, 1},
    {"length", &FiberSettings::length, 0, 2},
    {"lev", &FiberSettings::lev, 0, 1},
    {"gravity", &FiberSettings::gravity, -1, 1},
    {"horizontal", &FiberSettings::horizontal, 0, 1},
    {"vertical", &FiberSettings::vertical, -1, 1},
    {"clumps", &FiberSettings::clumps, 0, 1},
};

namespace
{

const char kMagic[] = "daskolin";
const char kNotFibers[] = "error: that is not a fibers settings file";

// A value below the range gives the lower bound, else at most the upper one.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }

std::string settingsText(const FiberSettings& s)
{
    std::string out = "daskolin fibers 1\n";
    char line[256];
    auto put = [&](const char* key, float v) {
        std::snprintf(line, sizeof line, "%s %g\n", key, double(v));
        out += line;
    };
    auto putInt = [&](const char* key, int v) {
        std::snprintf(line, sizeof line, "%s %d\n", key, v);
        out += line;
    };
    auto putList = [&](const char* key, const float* v, int n) {
        out += key;
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, " %g", double(v[i]));
            out += line;
        }
        out += '\n';
    };
    put("max", s.max);
    put("dev", s.dev);
    put("by_mask", s.by_mask);
    put("by_area", s.by_area);
    put("imbed", s.imbed);
    put("length", s.length);
    put("lev", s.lev);
    put("gravity", s.gravity);
    put("horizontal", s.horizontal);
    put("vertical", s.vertical);
    put("clumps", s.clumps);
    putInt("profile", s.profile);
    putInt("segments", s.segments);
    const float base[3] = {s.base.x, s.base.y, s.base.z};
    const float tip[3] = {s.tip.x, s.tip.y, s.tip.z};
    putList("base", base, 3);
    putList("tip", tip, 3);
    putList("length_profile", s.length_profile.data(), 6);
    putList("width_profile", s.width_profile.data(), 6);
    return out;
}

// Takes one scanned line into the working copy; false when the key is not
// taken (unknown, too few numbers, or a number that is not finite).
bool takeKey(FiberSettings& w, const char* word, const float* v, int numbers)
{
    auto finite = [v](int k) {
        for (int i = 0; i < k; ++i)
            if (!std::isfinite(v[i])) return false;
        return true;
    };
    if (!finite(1)) return false;
    for (const fibers::Range& r : fibers::kRanges)
        if (std::strcmp(word, r.key) == 0) {
            w.*(r.field) = clampTo(v[0], r.lo, r.hi);
            return true;
        }
    // Whole numbers: clamped as floats, then truncated toward zero.
    if (std::strcmp(word, "profile") == 0) {
        w.profile = std::max(1, int(clampTo(v[0], 1, float(fibers::kMaxSides))));
        return true;
    }
    if (std::strcmp(word, "segments") == 0) {
        w.segments = std::max(1, int(clampTo(v[0], 1, float(fibers::kMaxSegments))));
        return true;
    }
    if (std::strcmp(word, "base") == 0 || std::strcmp(word, "tip") == 0) {
        if (numbers < 3 || !finite(3)) return false;
        vec3& c = word[0] == 'b' ? w.base : w.tip;
        c = vec3(clampTo(v[0], 0, 1), clampTo(v[1], 0, 1), clampTo(v[2], 0, 1));
        return true;
    }
    const bool lengths = std::strcmp(word, "length_profile") == 0;
    if (lengths || std::strcmp(word, "width_profile") == 0) {
        if (numbers < 6 || !finite(6)) return false;
        auto& knots = lengths ? w.length_profile : w.width_profile;
        for (int i = 0; i < 6; ++i) knots[size_t(i)] = clampTo(v[i], 0, 1);
        return true;
    }
    return false;
}

}  // namespace

void Scene::fiberChanged()
{
    if (SubTool* t = activeTool()) ++t->fibers.revision;
}

std::string Scene::fiberSave(const std::string& path)
{
    const SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    const std::string refusal = "error: cannot write " + path;
    io::OutFile out;
    if (!io::openOut(out, path, "w")) return refusal;
    io::writeOut(out, settingsText(t->fibers.settings));
    if (!io::finishOut(out)) return refusal;
    return "fibers settings saved";
}

std::string Scene::fiberOpen(const std::string& path)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return "error: cannot read " + path;
    FiberSettings work = t->fibers.settings;
    bool magic = false;
    int taken = 0;
    // A longer line is read in several pieces, each taken as a line.
    char buf[400];
    while (std::fgets(buf, sizeof buf, f)) {
        char word[64] = {0};
        float v[6] = {0, 0, 0, 0, 0, 0};
        const int n = std::sscanf(buf, "%63s %f %f %f %f %f %f", word, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        if (n < 1) continue;
        if (std::strcmp(word, kMagic) == 0) {
            magic = std::strstr(buf, "fibers") != nullptr;
            continue;
        }
        if (n == 1) continue;
        if (takeKey(work, word, v, n - 1)) ++taken;
    }
    std::fclose(f);
    if (!magic || taken == 0) return kNotFibers;
    work.fast = t->fibers.settings.fast;
    work.visible = t->fibers.settings.visible;
    t->fibers.settings = work;
    ++t->fibers.revision;
    return "fibers settings loaded";
}
