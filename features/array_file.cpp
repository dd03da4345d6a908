// The array settings file: a first line "daskolin array 1", then one stage
// line per stage. Saving writes a temporary file and renames it, so the old
// file stays whole when anything fails; loading skips lines that are no stage.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/io_util.h"
#include "features/array.h"
#include "scene/scene.h"

namespace
{

const char kHeader[] = "daskolin array";

// The reader's number scanners: like the %d and %f of a scanf pattern,
// blanks skipped first, p moved past the number.
bool scanInt(const char*& p, int32_t& v)
{
    char* end = nullptr;
    const long long x = std::strtoll(p, &end, 10);
    if (end == p) return false;
    p = end;
    v = int32_t(std::clamp<long long>(x, INT32_MIN, INT32_MAX));
    return true;
}

bool scanFloat(const char*& p, float& v, bool& finite)
{
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    v = float(x);
    finite = finite && std::isfinite(v);
    return true;
}

}  // namespace

std::string arrays::stageLine(const ArrayStage& s)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "stage %d  %.6g %.6g %.6g  %.6g %.6g %.6g  %.6g %.6g %.6g  %.6g %.6g %.6g  %d %d %d %d %d %d\n",
                  s.repeat, double(s.offset.x), double(s.offset.y), double(s.offset.z), double(s.scale.x),
                  double(s.scale.y), double(s.scale.z), double(s.rotate.x), double(s.rotate.y), double(s.rotate.z),
                  double(s.pivot.x), double(s.pivot.y), double(s.pivot.z), s.alignPath ? 1 : 0, s.patternStart,
                  s.patternLength, s.patternOn, s.patternOff, s.chain ? 1 : 0);
    return line;
}

bool arrays::readStageLine(const char* line, ArrayStage& s)
{
    if (std::strncmp(line, "stage", 5) != 0) return false;
    const char* p = line + 5;
    ArrayStage r;
    int32_t align = 0, chain = 0;
    bool finite = true;
    float* floats[] = {&r.offset.x, &r.offset.y, &r.offset.z, &r.scale.x,  &r.scale.y,  &r.scale.z,
                       &r.rotate.x, &r.rotate.y, &r.rotate.z, &r.pivot.x, &r.pivot.y, &r.pivot.z};
    int32_t* ints[] = {&align, &r.patternStart, &r.patternLength, &r.patternOn, &r.patternOff, &chain};
    if (!scanInt(p, r.repeat)) return false;
    for (float* f : floats)
        if (!scanFloat(p, *f, finite)) return false;
    for (int32_t* i : ints)
        if (!scanInt(p, *i)) return false;
    if (!finite) return false;
    r.repeat = std::clamp(r.repeat, 1, kMaxRepeat);
    r.alignPath = align != 0;
    r.chain = chain != 0;
    s = r;
    return true;
}

std::string Scene::arraySave(const std::string& path)
{
    const SubTool* t = activeTool();
    if (!t || t->array.stages.empty()) return "error: this subtool has no array to save";
    const std::string refusal = "error: could not write " + path;
    io::OutFile out;
    if (!io::openOut(out, path, "wb")) return refusal;
    io::writeOut(out, std::string(kHeader) + " 1\n");
    for (const ArrayStage& s : t->array.stages) io::writeOut(out, arrays::stageLine(s));
    if (!io::finishOut(out)) return refusal;
    return std::to_string(t->array.stages.size()) + " stage(s) saved to " + path;
}

std::string Scene::arrayLoad(const std::string& path)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    io::FileData data;
    if (!io::readFile(path, data)) return "error: could not read " + path;

    const char* p = data.begin();
    const char* end = data.end();
    // Each line as text from its start; a stage needs far less than this.
    const size_t kLineRead = 4096;
    auto nextLine = [&](std::string& line) {
        if (p >= end) return false;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) eol = end;
        line.assign(p, std::min(size_t(eol - p), kLineRead));
        p = eol < end ? eol + 1 : end;
        return true;
    };
    std::string line;
    if (!nextLine(line) || line.compare(0, sizeof kHeader - 1, kHeader) != 0)
        return "error: this is not a file of Daskolin array settings";
    std::vector<ArrayStage> stages;
    ArrayStage s;
    // Past one stage too many the file is refused: no need to read on.
    while (stages.size() <= arrays::kMaxStages && nextLine(line))
        if (arrays::readStageLine(line.c_str(), s)) stages.push_back(s);
    if (stages.empty() || stages.size() > arrays::kMaxStages)
        return "error: the file holds no stages that can be read";

    ArraySub& a = t->array;
    a.stages = std::move(stages);
    a.selected = 0;
    a.on = true;
    arrayChanged();
    return std::to_string(a.stages.size()) + " stage(s) loaded: Array is on";
}
