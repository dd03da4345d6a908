// One object of the document: a named, showable mesh with a stack of
// subdivision levels, the stored detail of each level, the per-object state of
// the features and the change tracking through which editors tell the
// renderer and the previews what to rebuild.
//
// Change tracking: every edit the display must reflect increments
// `changeCount`. `refreshAll` asks for a whole upload of the current level,
// `pointsMoved` for every point's positions, `attrsChanged` for every
// element's colours, mask or face words; otherwise `changedPoints` and
// `changedFaces` list what to upload (`hasChanges` set when they were written).
// The renderer clears the flags and the lists after an upload.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"
#include "scene/records.h"

struct SubTool
{
    // Stored detail of one level; holds detail only while `positions` has
    // one entry per point of its level.
    struct LevelSync
    {
        std::vector<vec3> positions;
        std::vector<vec3> colors;
        std::vector<float> mask;
    };

    // Live subdivision preview.
    struct LiveSub
    {
        uint8_t on = 0;
        int32_t smooth = 2;  // 0..4
        int32_t flat = 0;    // 0..3, run first
        int32_t dozod = 0;   // 0..4
        float dozodCoverage = 1;
        float dozodBevel = 0;
        float dozodChamfer = 0;
        uint8_t dozodConstant = 1;
        int32_t builtDozod = -1;
        float builtCoverage = -1, builtBevel = -1, builtChamfer = -1;
        uint8_t builtConstant = 0;
        std::vector<Mesh> preview;       // one per division step; the last is drawn
        std::vector<uint8_t> edgeFlags;  // per face of the last preview level
        std::vector<vec3> basePositions, baseColors;
        std::vector<float> baseMask;
        std::vector<Face> baseFaces;
        int32_t builtSmooth = -1, builtFlat = -1;
        uint8_t refreshAll = 1;
        uint8_t hasChanges = 0;
        std::vector<int32_t> changedPoints, changedFaces;
        uint8_t pointsMoved = 0, attrsChanged = 0;

        // Drops the preview and the base copies so the next sync rebuilds from
        // scratch; settings and the DOzod "built" values stay.
        void clear();
    };

    // VazedEzar tiles.
    struct MicroSub
    {
        uint8_t on = 0;
        int32_t kind = 0;  // 0..4
        float size = 1;    // 0.2..3
        Mesh mesh;         // base points and faces, then the tiles
        micro::Layout layout;
        std::vector<uint8_t> edgeFlags;  // per face of `mesh`
        std::vector<vec3> basePositions, baseColors;
        std::vector<float> baseMask;
        std::vector<Face> baseFaces;
        std::vector<uint8_t> basePlain;
        int32_t builtKind = -1;
        float builtSize = -1;
        uint8_t refreshAll = 1;
        uint8_t hasChanges = 0;
        uint8_t pointsMoved = 0, attrsChanged = 0;
        std::vector<int32_t> changedPoints, changedFaces;

        // Drops the tiled mesh and base copies; settings and `layout` stay.
        void clear();
    };

    using Contact = ContactPoint;

    std::string name = "Mesh";
    bool visible = true;
    std::vector<Mesh> levels;  // index 0 the coarsest
    std::vector<LevelSync> levelSync;
    std::vector<uint8_t> levelSmooth;
    std::vector<uint32_t> faceVersions;
    uint32_t faceSerial = 0;
    std::vector<vec3> morphTarget;
    int32_t morphLevel = -1;
    NoiseLayer noise;
    int32_t creaseLevel = 15;
    std::vector<int32_t> posablePairs;
    int32_t posableAxis = 0;
    std::array<ContactPoint, 3> contacts;
    float contactStrength = 1;
    int32_t hdLevels = 0;
    std::vector<SculptLayer> layers;
    int32_t selectedLayer = -1;
    int32_t recordingLayer = -1;
    std::vector<vec3> recBasePositions;
    std::vector<vec3> recBaseColors;
    std::vector<float> recBaseMask;
    std::vector<int32_t> morvSubIds;
    Mesh frozen;
    int32_t frozenLevels = 0;
    std::vector<vec3> frozenBase;
    LiveSub live;
    MicroSub micro;
    int32_t level = 0;
    uint8_t refreshAll = 1;
    uint8_t pointsMoved = 1;
    uint8_t attrsChanged = 1;
    std::vector<int32_t> changedPoints;
    std::vector<int32_t> changedFaces;
    uint8_t hasChanges = 0;
    ArraySub array;
    int32_t changeCount = 1;
    MorvSub ballFigure;
    FiberSub fibers;
    TexMap texMap;
    int32_t uvStamp = 0;
    GroomSub groom;
    // Scattered parts.
    uint8_t scatterShown = 1;
    uint8_t scatterSolo = 0;
    uint8_t scatterHold = 0;
    std::vector<ScatterItem> scatterItems;  // at most 16
    int32_t scatterItem = 0;
    Mesh scatterMesh;
    int32_t scatterBuiltCount = 0;
    uint64_t scatterBuiltFaces = 0;
    uint64_t scatterBuiltPoints = 0;
    uint64_t scatterShownTotal = 0;
    uint8_t scatterOverLimit = 0;
    uint8_t scatterRefreshAll = 1;
    uint8_t scatterPointsMoved = 0;
    std::vector<int32_t> scatterChangedPoints;
    std::vector<int32_t> scatterChangedFaces;
    uint8_t scatterAttrsChanged = 0;
    uint8_t scatterHasChanges = 0;
    // Per item in the display: copies, part points, part faces, winding.
    std::vector<uint64_t> scatterLayout;

    SubTool() = default;
    SubTool(const SubTool&) = default;  // deep, except the shared texture pixels
    SubTool(SubTool&&) = default;
    SubTool& operator=(const SubTool&) = default;
    SubTool& operator=(SubTool&&) = default;

    // The current level; the subtool must have one.
    Mesh& mesh() { return levels[size_t(level)]; }
    const Mesh& mesh() const { return levels[size_t(level)]; }
    bool hasLevel() const { return level >= 0 && size_t(level) < levels.size(); }

    // Makes `m` the only level (taking its name while this one is "Mesh") and
    // marks everything for a full upload.
    void setMesh(Mesh m);
    // One `levelSync` entry and one `levelSmooth` byte per level.
    void fixLevelLists();
    // Reports changed points and faces of the current level.
    void noteChanged(const std::vector<int32_t>& points, const std::vector<int32_t>& faces);
    // Marks the whole current level changed: changeCount + 1 and the three
    // refresh flags.
    void markAllChanged();
    // Brings the face words of level `to` up to date from the adjacent level
    // `from` when they are older.
    void syncFaces(int from, int to);
    // Call after editing the current level's face words: hands out and
    // returns its new face version.
    uint32_t facesChanged();

    // --- previews (scene/preview_sync.cpp) ---
    // The mesh shown without live subdivision: the VazedEzar tiled mesh when
    // VazedEzar is on and it has faces, else the current level.
    const Mesh& shown() const;
    // Brings the VazedEzar tiled mesh up to date with the current level;
    // true when it was built or updated.
    bool microSync();
    // Runs microSync, then brings the live-subdivision preview up to date
    // with its base (the tiled mesh while VazedEzar shows, else the current
    // level); true when the preview was built or updated. Cheap when
    // nothing changed.
    bool liveSync();

    // --- array of copies (features/array_xforms.cpp, features/array_display.cpp) ---
    // The model's own transform (the identity), then one transform per shown
    // copy of the array's stages, in stage order; the identity alone while
    // the array is off, has no stages or the subtool has no level.
    std::vector<mat4> arrayXforms() const;
    // Brings `array.display` up to date with the stages and the current
    // level (a point refresh when only points moved); true when it holds
    // copies to draw. A few comparisons when nothing changed.
    bool arraySync();

    // --- scattered parts (features/scatter_display.cpp) ---
    // Brings `scatterMesh` up to date with the items and the current level
    // (a point refresh when every polygon stays); true when it holds copies
    // to draw. A few comparisons when nothing changed.
    bool scatterSync();

    // --- fiber strands (features/fiber_grow.cpp) ---
    // Brings `fibers` up to date with the current level and the settings,
    // growing every strand again when anything they depend on changed; true
    // when a preview mesh with faces stands. A few comparisons and one pass
    // over the mask when nothing changed.
    bool fiberSync();
};
