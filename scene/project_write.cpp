// Project file writer: the encoder and Scene::saveProject.
#include <cstring>
#include <string>

#include "core/io_util.h"
#include "scene/project.h"
#include "scene/scene.h"

// Writes a whole scene as one stream of bytes. Scene::saveProject first asks blockProblem whether
// the scene can be stored, opens the output, renews derived data and then lets encode push bytes
// through a callback. encode emits a header, the base data of each subtool, then sixteen tagged
// blocks, each with one section per subtool in the same order. Out gathers small pieces and
// remembers a failed write, so the section writers carry no error handling. Several of them swap
// data that fails a limit or consistency test for zero counts, which keeps the sequence of fields
// readable.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "project files are written from little-endian memory");
// Arrays and vectors are copied to the file as raw memory, so padding inside an element would end
// up in the stream and shift everything after it.
static_assert(sizeof(vec3) == 12 && sizeof(vec2) == 8, "vectors are stored packed");
static_assert(sizeof(Face) == 16 && sizeof(FaceUV) == 32, "faces and UV records are stored packed");
static_assert(sizeof(std::array<int32_t, 2>) == 8, "edges are stored packed");

namespace project {

namespace {

// Arrays this large go to the sink straight from the scene's memory; smaller
// pieces are gathered first.
constexpr size_t kDirect = size_t(1) << 16;

// Buffered output with a sticky failure flag. Once ok is false, raw ignores its input and flush
// discards the buffer, so callers can keep writing and test ok at the end. Bytes still in buf are
// lost unless flush is called last.
struct Out
{
    // Held by reference, so the callback must outlive this object.
    const Put& put;
    std::vector<char> buf;
    bool ok = true;

    explicit Out(const Put& p) : put(p) { buf.reserve(kDirect); }

    void flush()
    {
        if (ok && !buf.empty())
            ok = put(buf.data(), buf.size());
        // Cleared after a failure too, so unsent bytes are never offered to the sink again.
        buf.clear();
    }
    void raw(const void* p, size_t n)
    {
        if (!ok || n == 0)
            return;
        if (n >= kDirect)
        {
            // Gathered bytes come before this array in the file, so they have to leave first. If
            // that flush fails, the array is not sent.
            flush();
            if (ok)
                ok = put(p, n);
            return;
        }
        // Keeps buf within its reserved kDirect bytes, so it never reallocates. With 65000 bytes
        // held and 1000 arriving, 66000 exceeds 65536: the 65000 go out and the buffer restarts
        // with 1000.
        if (buf.size() + n > kDirect)
            flush();
        const char* c = static_cast<const char*>(p);
        buf.insert(buf.end(), c, c + n);
    }
    void u8(uint8_t v) { raw(&v, 1); }
    void b(bool v) { u8(v ? 1 : 0); }
    void i32(int32_t v) { raw(&v, 4); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void v3(vec3 v) { raw(&v, 12); }
    // Stored as a 64-bit byte count and the characters, without a terminator: "Head" takes 8 + 4 =
    // 12 bytes.
    void str(const std::string& s)
    {
        u64(s.size());
        raw(s.data(), s.size());
    }
    // Copies exactly 8 bytes, so t must point to at least that many.
    void tag(const char* t) { raw(t, 8); }
};

// One array: its element count, then the packed elements.
template <class T>
void wrv(Out& o, const std::vector<T>& v)
{
    // The count is in elements, not bytes: three vec3 give the number 3 followed by 36 bytes. T
    // must be a plain packed type, because its memory is copied as it stands.
    o.u64(v.size());
    o.raw(v.data(), v.size() * sizeof(T));
}

// Gives the same bytes as wrv on an empty vector. T does not affect the output; it only tells the
// reader of the code which array is being left out.
template <class T>
void wrvEmpty(Out& o)
{
    o.u64(0);
}

// A per-face array of a level: written when it has one entry per face, else
// as an empty array.
template <class T>
void wrvPerFace(Out& o, const Mesh& m, const std::vector<T>& v)
{
    if (!m.faces.empty() && v.size() == m.faces.size())
        wrv(o, v);
    else
        wrvEmpty<T>(o);
}

// The level must be a valid index. Callers test the range earlier in the same condition or loop.
size_t pointsOf(const SubTool& t, size_t level) { return t.levels[level].positions.size(); }

// Yields 0 without a current level, so mesh() is not called when there is none to return.
size_t currentPoints(const SubTool& t) { return t.hasLevel() ? t.mesh().positions.size() : 0; }

void writeTool(Out& o, const SubTool& t)
{
    o.str(t.name);
    o.b(t.visible);
    o.i32(t.level);
    // The narrowing cast holds because blockProblem has already limited the number of levels to
    // kMaxLevels.
    o.i32(int32_t(t.levels.size()));
    for (const Mesh& m : t.levels)
    {
        wrv(o, m.positions);
        wrv(o, m.colors);
        wrv(o, m.mask);
        wrv(o, m.faces);
        wrv(o, m.groups);
    }
}

// 1: levels.
void writeLevels(Out& o, const SubTool& t)
{
    const size_t L = t.levels.size();
    o.i32(int32_t(L));
    for (size_t i = 0; i < L; ++i)
    {
        // The comparison and the flag are combined before the ?: applies, so a level beyond the
        // end of levelSmooth is written as 0.
        o.u8(i < t.levelSmooth.size() && t.levelSmooth[i] ? 1 : 0);
        // Detail is stored only for levels that have a finer one above them. With three levels,
        // indexes 0 and 1 may carry it and index 2 always writes false. The entry must also fit
        // that level's point count, and the flag written next tells whether three arrays follow.
        const bool detail = i + 1 < L && i < t.levelSync.size() && detailFits(t.levelSync[i], pointsOf(t, i));
        o.b(detail);
        if (detail)
        {
            wrv(o, t.levelSync[i].positions);
            wrv(o, t.levelSync[i].colors);
            wrv(o, t.levelSync[i].mask);
        }
    }
    o.b(t.live.on != 0);
    o.u8(uint8_t(t.live.smooth & 0xff));
    o.u8(uint8_t(t.live.flat & 0xff));
    o.b(t.micro.on != 0);
    o.u8(uint8_t(t.micro.kind & 0xff));
    o.f32(t.micro.size);
}

// 2: morph target, only where the reader would keep it.
void writeMorph(Out& o, const SubTool& t)
{
    // The range tests come before pointsOf, which would otherwise index levels with a negative or
    // too large number. When any test fails, the block is just the level -1, with no array after
    // it.
    const bool keep = !t.morphTarget.empty() && t.morphLevel >= 0 && size_t(t.morphLevel) < t.levels.size() &&
                      t.morphTarget.size() == pointsOf(t, size_t(t.morphLevel));
    o.i32(keep ? t.morphLevel : -1);
    if (keep)
        wrv(o, t.morphTarget);
}

// 3: contact points.
void writeContacts(Out& o, const SubTool& t)
{
    // No count precedes these records, so their number is part of the format and must agree with
    // what is read back.
    for (const ContactPoint& c : t.contacts)
    {
        o.b(c.on);
        o.v3(c.point);
        o.v3(c.offset);
        o.i32(c.other);
        o.i32(c.anchor);
        o.i32(c.neighbour);
    }
    o.f32(t.contactStrength);
    o.i32(t.hdLevels);
}

// 4: sculpt layers; more than the reader takes are written as none.
void writeLayers(Out& o, const SubTool& t)
{
    if (t.layers.size() > size_t(kMaxLayers))
    {
        // Zero layers, with -1 for both the selected and the recording layer, so neither index
        // refers to a layer that was not written.
        o.i32(0);
        o.i32(-1);
        o.i32(-1);
        return;
    }
    o.i32(int32_t(t.layers.size()));
    o.i32(t.selectedLayer);
    o.i32(t.recordingLayer);
    for (const SculptLayer& L : t.layers)
    {
        o.str(L.name);
        o.f32(L.intensity);
        o.b(L.shown);
        o.i32(L.level);
        o.i32(L.mddFrameCount);
        o.f32(L.mddFrame);
        wrv(o, L.shapeDeltas);
        wrv(o, L.colorDeltas);
        wrv(o, L.maskDeltas);
        wrv(o, L.mddFrames);
    }
}

// 5: MorvMesh Sub groups.
void writeSubGroups(Out& o, const SubTool& t) { wrv(o, t.morvSubIds); }

// 6: Quick Grid.
void writeQuickGrid(Out& o, const SubTool& t)
{
    o.i32(t.live.dozod);
    o.f32(t.live.dozodCoverage);
    o.b(t.live.dozodConstant != 0);
    o.f32(t.live.dozodBevel);
    o.f32(t.live.dozodChamfer);
}

// 7: creases.
void writeCreases(Out& o, const SubTool& t)
{
    o.i32(t.creaseLevel);
    o.i32(int32_t(t.levels.size()));
    for (const Mesh& m : t.levels)
        wrvPerFace(o, m, m.creases);
}

// 8: frozen levels, only a frozen mesh the reader takes.
void writeFrozen(Out& o, const SubTool& t)
{
    const Mesh& f = t.frozen;
    const bool keep = !f.faces.empty() && t.frozenLevels >= 1 && t.frozenLevels <= kMaxLevels &&
                      facesFit(f.faces, f.positions.size());
    // The level count doubles as the presence flag: 0 ends the section, while 1 to kMaxLevels
    // means six arrays follow.
    o.i32(keep ? t.frozenLevels : 0);
    if (!keep)
        return;
    wrv(o, f.positions);
    wrv(o, f.colors);
    wrv(o, f.mask);
    wrv(o, f.faces);
    wrv(o, f.groups);
    wrv(o, t.frozenBase);
}

// 9: array; more stages than the reader takes are written as none.
void writeArray(Out& o, const SubTool& t)
{
    const ArraySub& a = t.array;
    const bool keep = a.stages.size() <= size_t(kMaxStages);
    // Dropping the stages also switches the array off and resets the selection to 0, while the two
    // locks are kept either way.
    o.b(keep && a.on);
    o.b(a.lockPosition);
    o.b(a.lockSize);
    o.i32(keep ? int32_t(a.stages.size()) : 0);
    o.i32(keep ? a.selected : 0);
    if (!keep)
        return;
    for (const ArrayStage& s : a.stages)
    {
        o.i32(s.repeat);
        o.v3(s.offset);
        o.v3(s.scale);
        o.v3(s.rotate);
        o.v3(s.pivot);
        o.b(s.chain);
        o.b(s.alignPath);
        o.i32(s.patternStart);
        o.i32(s.patternLength);
        o.i32(s.patternOn);
        o.i32(s.patternOff);
    }
}

// 10: scatter; an item whose part has a face outside its points is written
// with an empty part.
void writeScatter(Out& o, const SubTool& t)
{
    const bool keep = t.scatterItems.size() <= size_t(kMaxScatter);
    o.b(t.scatterShown != 0);
    o.b(t.scatterSolo != 0);
    o.i32(keep ? int32_t(t.scatterItems.size()) : 0);
    o.i32(keep ? t.scatterItem : 0);
    if (!keep)
        return;
    for (const ScatterItem& it : t.scatterItems)
    {
        o.str(it.name);
        // Points, colors and faces are emptied together, so no face is left pointing at missing
        // points. The placement and settings of the item are still written, and the item count
        // stays right.
        if (facesFit(it.part.faces, it.part.positions.size()))
        {
            wrv(o, it.part.positions);
            wrv(o, it.part.colors);
            wrv(o, it.part.faces);
        }
        else
        {
            wrvEmpty<vec3>(o);
            wrvEmpty<vec3>(o);
            wrvEmpty<Face>(o);
        }
        wrv(o, it.placement);
        o.i32(it.mode);
        o.i32(it.constant ? 1 : 0);
        o.i32(it.flipH ? 1 : 0);
        o.i32(it.flipV ? 1 : 0);
        o.i32(it.tileH);
        o.i32(it.tileV);
        o.i32(it.pattern);
        o.i32(it.seed);
        o.i32(it.align);
        o.i32(it.colorMode);
        o.f32(it.size);
        o.f32(it.width);
        o.f32(it.length);
        o.f32(it.height);
        o.f32(it.variation);
        o.f32(it.random);
        o.v3(it.offset);
        o.v3(it.rotation);
    }
}

// Shared by the figure and sketch sections, so both agree on whether the figure's balls are in the
// file.
bool figureBallsFit(const MorvSub& b) { return b.balls.size() <= kMaxBalls && ballsFit(b.balls); }

// 11: ball figure; balls the reader would refuse are written as none.
void writeFigure(Out& o, const SubTool& t)
{
    const MorvSub& b = t.ballFigure;
    o.b(b.isFigure);
    if (figureBallsFit(b))
        wrv(o, b.balls);
    else
        wrvEmpty<MorvBall>(o);
    o.i32(b.selected);
    o.i32(b.displayDensity);
    o.i32(b.unifiedResolution);
    o.i32(b.unifiedSmooth);
    o.i32(b.adaptivePolygons);
    o.v3(b.ballColor);
}

// 12: groom layout, only while it describes the current level.
void writeGroom(Out& o, const SubTool& t)
{
    const GroomSub& g = t.groom;
    if (groomFits(g.rings, g.sides, g.tip, g.strands, currentPoints(t)))
    {
        o.i32(g.rings);
        o.i32(g.sides);
        o.i32(g.tip);
        o.i32(int32_t(g.strands));
        wrv(o, g.rest);
        return;
    }
    // Four zeros stand for rings, sides, tip and strands, so both branches write the same sequence
    // of fields.
    for (int k = 0; k < 4; ++k)
        o.i32(0);
    wrvEmpty<vec3>(o);
}

// 13: figure sketch; the binding only when it fits the sketched balls and
// the figure's balls.
void writeSketch(Out& o, const SubTool& t)
{
    const MorvSub& b = t.ballFigure;
    const bool balls = b.sketchBalls.size() <= kMaxSketchBalls && ballsFit(b.sketchBalls);
    const size_t n = b.sketchBalls.size();
    bool binding = balls && b.sketchLinks.size() == n && b.sketchBlend.size() == n && b.sketchOffsets.size() == n;
    // Counts the balls writeFigure really stores, not those in memory. If it writes none, only
    // links of -1 can pass.
    const size_t figureBalls = figureBallsFit(b) ? b.balls.size() : 0;
    // A link is -1 or an index into the figure's balls. With 5 balls, -1 to 4 pass; a single 5
    // ends the loop and drops the links, blend values and offsets together.
    for (size_t k = 0; binding && k < n; ++k)
        binding = b.sketchLinks[k] >= -1 && int64_t(b.sketchLinks[k]) < int64_t(figureBalls);
    if (balls)
        wrv(o, b.sketchBalls);
    else
        wrvEmpty<MorvBall>(o);
    if (binding)
    {
        wrv(o, b.sketchLinks);
        wrv(o, b.sketchBlend);
        wrv(o, b.sketchOffsets);
    }
    else
    {
        wrvEmpty<int32_t>(o);
        wrvEmpty<float>(o);
        wrvEmpty<vec3>(o);
    }
    o.b(b.sketchShow);
    o.b(b.sketchOptimize);
    o.f32(b.sketchMinDist);
    o.f32(b.sketchSoft);
}

// 14: drawn topology; one the reader would refuse is written as none.
void writeTopology(Out& o, const SubTool& t)
{
    const MorvSub& b = t.ballFigure;
    // Each point needs its normal, and edges are tested against the point count, so the three
    // arrays are kept or dropped as one. The settings below are written in both cases.
    const bool keep = b.topoPoints.size() <= kMaxTopoPoints && b.topoNormals.size() == b.topoPoints.size() &&
                      edgesFit(b.topoEdges, b.topoPoints.size());
    if (keep)
    {
        wrv(o, b.topoPoints);
        wrv(o, b.topoNormals);
        wrv(o, b.topoEdges);
    }
    else
    {
        wrvEmpty<vec3>(o);
        wrvEmpty<vec3>(o);
        wrvEmpty<std::array<int32_t, 2>>(o);
    }
    o.i32(b.topoPresubdiv);
    o.i32(b.topoMaxStrip);
    o.i32(b.topoProject ? 1 : 0);
    o.i32(b.topoMulti ? 1 : 0);
    o.f32(b.topoSmooth);
    o.f32(b.topoThickness);
    o.f32(b.topoStrength);
    o.f32(b.topoRange);
}

// 15: UV maps of every level.
void writeUvs(Out& o, const SubTool& t)
{
    o.i32(int32_t(t.levels.size()));
    for (const Mesh& m : t.levels)
        wrvPerFace(o, m, m.uvs);
}

// 16: texture picture, only one the reader takes.
void writePicture(Out& o, const SubTool& t)
{
    const TexMap& x = t.texMap;
    // The pixels pointer is tested first because the size check dereferences it.
    const bool keep = x.pixels && pictureFits(x.width, x.height, x.pixels->size());
    o.i32(keep ? x.width : 0);
    o.i32(keep ? x.height : 0);
    o.i32(x.on ? 1 : 0);
    o.i32(x.transparent ? 1 : 0);
    o.i32(x.antialiased ? 1 : 0);
    if (keep)
        wrv(o, *x.pixels);
    else
        wrvEmpty<uint8_t>(o);
}

}  // namespace

// Returns the first obstacle found as text for the user, or an empty string when the scene can be
// encoded. Slots and levels are numbered from 1 in the messages.
std::string blockProblem(const Scene& s)
{
    if (s.tools.empty())
        return "there are no subtools";
    if (s.tools.size() > kMaxTools)
        return std::to_string(s.tools.size()) + " subtools; a project holds at most " + std::to_string(kMaxTools);
    for (size_t i = 0; i < s.tools.size(); ++i)
    {
        // Must come before the dereference below; encode also relies on it, since it dereferences
        // each slot untested.
        if (!s.tools[i])
            return "subtool slot " + std::to_string(i + 1) + " is empty";
        // Checks the subtool that encode will write, which storedTool chooses, rather than the one
        // in the slot.
        const SubTool* t = &s.storedTool(*s.tools[i]);
        const std::string who = "subtool \"" + t->name + "\"";
        if (t->levels.empty())
            return who + " has no levels";
        if (t->levels.size() > size_t(kMaxLevels))
            return who + " has " + std::to_string(t->levels.size()) + " levels; a project holds at most " +
                   std::to_string(kMaxLevels);
        if (t->name.size() > kMaxArray)
            return who + " has too long a name";
        for (size_t l = 0; l < t->levels.size(); ++l)
        {
            const Mesh& m = t->levels[l];
            const std::string where = who + " level " + std::to_string(l + 1);
            if (m.positions.size() > kMaxArray || m.colors.size() > kMaxArray || m.mask.size() > kMaxArray ||
                m.faces.size() > kMaxArray || m.groups.size() > kMaxArray)
                return where + " has more than 2^31 elements in one array";
            if (!facesFit(m.faces, m.positions.size()))
                return where + " has a face with a corner outside its " + std::to_string(m.positions.size()) +
                       " points";
        }
    }
    return std::string();
}

// Needs a scene that blockProblem accepts. Returns false as soon as the sink has refused a write,
// including the final flush.
bool encode(const Scene& s, const Put& put)
{
    Out o(put);
    o.raw(kMagic, 8);
    o.u32(uint32_t(s.tools.size()));
    o.i32(s.active);
    // A subtool laid out flat is stored in its own shape.
    for (const auto& t : s.tools)
        writeTool(o, s.storedTool(*t));

    using Writer = void (*)(Out&, const SubTool&);
    // The order must match kTags, since entry k is written under tag k. The numbers in the
    // comments above the writers are one higher: writeLevels, number 1, is entry 0.
    static const Writer kWriters[16] = {writeLevels,    writeMorph,   writeContacts, writeLayers,
                                        writeSubGroups, writeQuickGrid, writeCreases, writeFrozen,
                                        writeArray,     writeScatter, writeFigure,   writeGroom,
                                        writeSketch,    writeTopology, writeUvs,     writePicture};
    for (int k = 0; k < 16 && o.ok; ++k)
    {
        o.tag(kTags[k]);
        for (const auto& t : s.tools)
            kWriters[k](o, s.storedTool(*t));
    }
    o.flush();
    return o.ok;
}

}  // namespace project

bool Scene::saveProject(const std::string& path, std::string& err)
{
    // Runs before the output is opened, so a refused scene creates no file and changes nothing in
    // the scene.
    const std::string problem = project::blockProblem(*this);
    if (!problem.empty())
    {
        err = "Could not write " + path + ": " + problem;
        return false;
    }
    io::OutFile out;
    if (!io::openOut(out, path, "wb"))
    {
        err = "Could not write " + path;
        return false;
    }

    // What the file stores is renewed first: no groom highlight, one stored
    // detail entry and smooth flag per level, recording layers up to date.
    groomUnlight();
    for (auto& t : tools)
    {
        t->fixLevelLists();
        layerSync(*t);
    }
    // This subtool is held apart from tools, so the loop above does not reach it.
    if (uvMorphSaved)
        uvMorphSaved->fixLevelLists();

    // The result is not needed here: a failed write stays recorded in out.ok, which also makes the
    // callback return false and stops the encoder.
    project::encode(*this, [&out](const void* p, size_t n) {
        io::writeOut(out, p, n);
        return out.ok;
    });
    if (!io::finishOut(out, true))
    {
        // out.ok still set: everything was written, the rename failed.
        err = out.ok ? "Could not write " + path : "Could not write all of " + path + " (is the disk full?)";
        return false;
    }
    // Reached only after the file is finished, so a failed save keeps the previous path and leaves
    // modified as it was.
    projectPath = path;
    modified = 0;
    return true;
}
