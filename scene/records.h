// Feature records carried by subtools and the scene. Their operations live
// with their own features; here they are plain values that can be made,
// copied, moved and destroyed with the subtool or scene that holds them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"
#include "ops/noise.h"
#include "ops/polish.h"
#include "ops/vazedezar.h"

// The surface noise shown on one subtool.
struct NoiseLayer
{
    bool on = false;
    int level = -1;                // the level the noise was laid on
    NoiseSet set;                  // the settings last shown
    std::vector<vec3> offsets;     // displacement of each point of that level
    std::vector<vec3> baseColors;  // colours before the blend; empty when the blend is 0
};

// One contact slot of a subtool.
struct ContactPoint
{
    bool on = false;  // the slot holds a contact
    vec3 point;       // contact point on this subtool
    vec3 offset;      // offset from the anchor along its normal, tangent, bitangent
    int32_t other = -1;      // index of the other subtool
    int32_t anchor = -1;     // anchor point on the other subtool's current level
    int32_t neighbour = -1;  // a point joined to the anchor, orienting the frame; -1 none
};

// One sculpt layer; the deltas belong to the points of `level`.
struct SculptLayer
{
    std::string name;
    float intensity = 1.0f;
    bool shown = true;
    int32_t level = 0;
    std::vector<vec3> shapeDeltas;
    std::vector<vec3> colorDeltas;
    std::vector<float> maskDeltas;
    std::vector<vec3> mddFrames;  // frames x points, as deltas
    int32_t mddFrameCount = 0;    // 0 for a plain layer
    float mddFrame = 0;           // frame shown
};

// One stage of an array of copies.
struct ArrayStage
{
    int32_t repeat = 2;  // instances laid out, the repeated thing counting as one
    vec3 offset;
    vec3 scale{1, 1, 1};
    vec3 rotate;  // degrees about X, Y, Z
    vec3 pivot;   // fraction of the model's box size from the box centre
    bool alignPath = false;
    int32_t patternStart = 0;
    int32_t patternLength = 0;  // below 1: to the end
    int32_t patternOn = 1;
    int32_t patternOff = 0;  // below 1: every instance shows
    bool chain = false;
};

// The array state of one subtool.
struct ArraySub
{
    bool on = false;
    std::vector<ArrayStage> stages;  // at most 8
    int32_t selected = 0;
    bool lockPosition = false;
    bool lockSize = false;
    int32_t amountTarget = 0;  // 0 offset, 1 scale, 2 rotate, 3 pivot
    Mesh display;              // all copies beside the model
    int32_t builtAt = 0;       // change counter at the last build; 0 = out of date
    uint64_t builtFaces = 0;
    uint64_t builtPoints = 0;
    uint64_t copies = 0;
    bool tooMany = false;
    std::vector<uint8_t> mirrored;
    std::array<uint8_t, 4> displayFlags{{1, 0, 0, 0}};
    std::vector<int32_t> displayPendingPoints;
    std::vector<int32_t> displayPendingFaces;

    ArraySub() = default;
    ArraySub(ArraySub&&) = default;
    ArraySub& operator=(ArraySub&&) = default;
    // A copy (an undo step, a duplicate) takes the settings and the counts
    // and leaves the display behind: it is derived, may hold millions of
    // polygons, and the copy builds its own on its first sync.
    ArraySub(const ArraySub& o) { *this = o; }
    ArraySub& operator=(const ArraySub& o)
    {
        if (this == &o) return *this;
        on = o.on;
        stages = o.stages;
        selected = o.selected;
        lockPosition = o.lockPosition;
        lockSize = o.lockSize;
        amountTarget = o.amountTarget;
        display = Mesh();
        builtAt = 0;
        builtFaces = o.builtFaces;
        builtPoints = o.builtPoints;
        copies = o.copies;
        tooMany = o.tooMany;
        mirrored.clear();
        displayFlags = {{1, 0, 0, 0}};
        displayPendingPoints.clear();
        displayPendingFaces.clear();
        return *this;
    }
};

// One scattered part kind.
struct ScatterItem
{
    Mesh part;
    std::string name;
    std::vector<uint8_t> placement;  // per polygon of the current level
    int32_t mode = 1;                // 0 proportional, 1 fit, 2 fill
    bool constant = false;
    float size = 1, width = 1, length = 1, height = 1;
    vec3 offset{0, 0, 1};
    vec3 rotation;  // degrees
    float variation = 0;
    bool flipH = false;
    bool flipV = false;
    int32_t tileH = 1, tileV = 1;  // 1..16
    int32_t pattern = 0;           // 0..3
    float random = 0;              // 0..400
    int32_t seed = 1;
    int32_t align = 0;      // 0..6
    int32_t colorMode = 0;  // 0 the part's colours, 1 the polygon's
    uint64_t shown = 0;     // copies placed by the last rebuild; not stored
};

// One ball of a ball figure; 20 bytes, stored raw.
struct MorvBall
{
    vec3 center;
    float radius = 1;
    int32_t parent = -1;  // -1 for a root; always below the ball's own index
};
static_assert(sizeof(MorvBall) == 20, "MorvBall is stored raw as 20 bytes");

// The ball-figure record of a subtool.
struct MorvSub
{
    bool isFigure = false;
    std::vector<MorvBall> balls;  // at most 2000
    int32_t selected = 0;
    int32_t displayDensity = 14;      // 6..32
    int32_t unifiedResolution = 128;  // 16..400
    int32_t unifiedSmooth = 6;        // 0..40
    int32_t adaptivePolygons = 3000;  // 200..200000
    int32_t skinPreview = 0;          // 0 balls, 1 unified, 2 adaptive
    std::vector<MorvBall> sketchBalls;  // at most 20000
    std::vector<int32_t> sketchLinks;
    std::vector<float> sketchBlend;
    std::vector<vec3> sketchOffsets;
    bool sketchEdit = false;
    bool sketchShow = true;
    bool sketchOptimize = false;
    float sketchMinDist = 0.5f;  // 0.05..2 ball sizes
    float sketchSoft = 1.0f;     // 0..1
    int32_t strokeLast = -1;
    int32_t strokeLastMirror = -1;
    uint64_t strokeStart = 0;
    std::vector<vec3> topoPoints;   // at most 20000
    std::vector<vec3> topoNormals;  // one per topology point
    std::vector<std::array<int32_t, 2>> topoEdges;
    int32_t topoSelected = -1;
    bool topoEdit = false;
    int32_t topoPresubdiv = 1;  // 0..4
    int32_t topoMaxStrip = 4;   // 3..6
    float topoSmooth = 0.2f;    // 0..1
    float topoThickness = 0;    // 0..0.5
    bool topoProject = true;
    bool topoMulti = true;
    float topoStrength = 1.0f;  // 0..1
    float topoRange = 0.2f;     // 0..1
    vec3 ballColor{0.72f, 0.30f, 0.24f};
};

// What the fibers preview grows.
struct FiberSettings
{
    float max = 20;  // thousands of strands
    float dev = 0.2f;
    float by_mask = 1;
    float by_area = 1;
    float imbed = 0.1f;
    float length = 0.1f;
    float lev = 0.3f;
    float gravity = 0.4f;
    float horizontal = 0.15f;
    float vertical = 0;
    float clumps = 0.2f;
    vec3 base{0.30f, 0.19f, 0.10f};
    vec3 tip{0.72f, 0.58f, 0.38f};
    int profile = 3;
    int segments = 4;
    std::array<float, 6> length_profile{{1, 1, 1, 1, 1, 1}};
    std::array<float, 6> width_profile{{1, 0.9f, 0.75f, 0.55f, 0.35f, 0.08f}};
    bool fast = false;
    bool visible = true;
};

// The fibers state of a subtool: settings, grown strands and their bookkeeping.
struct FiberSub
{
    bool preview = false;
    FiberSettings settings;
    Mesh mesh = named("Fibers");
    std::vector<vec3> points;
    int pointsPerStrand = 0;
    int meshStamp = 0;
    int revision = 1;
    int grownRevision = 0;
    uint64_t grownFaces = 0;
    uint64_t grownPoints = 0;
    uint64_t strandCount = 0;
    double grownMaskSum = -1;
    bool overLimit = false;
    bool fullRefresh = true;
    std::array<bool, 3> uploadFlags{{false, false, false}};
    std::vector<int> changedPoints;
    std::vector<int> changedFaces;

    static Mesh named(const char* n)
    {
        Mesh m;
        m.name = n;
        return m;
    }
};

// The strand layout of a strands subtool; strands 0 means not strands.
struct GroomSub
{
    int rings = 0;
    int sides = 0;
    int tip = 0;
    uint32_t strands = 0;
    std::vector<vec3> rest;  // accepted spines, `rings` points per strand
};

// A subtool's texture map. The pixels are shared between copies and never
// changed in place.
struct TexMap
{
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels;  // RGB, rows one after another
    int stamp = 0;
    bool on = false;
    bool transparent = false;
    bool antialiased = true;
};

// Whether a texture map holds a picture: pixels set, width and height above
// 0 and exactly width x height x 3 bytes. A record that fails counts as no
// map everywhere.
inline bool hasTexMap(const TexMap& m)
{
    return m.pixels && m.width > 0 && m.height > 0 &&
           uint64_t(m.pixels->size()) == uint64_t(m.width) * uint64_t(m.height) * 3;
}

// The scene's dynamics settings.
struct DynSettings
{
    int32_t iterations = 6;
    float strength = 1.0f;
    float firmness = 0.4f;
    bool onMasked = false;
    bool selfCollision = false;
    bool floorCollision = true;
    bool collide = true;
    bool allowShrink = true;
    bool allowExpand = false;
    bool gravity = true;
    float gravityStrength = 1.0f;
    vec3 direction{0, -1, 0};
    bool liquify = false;
    int32_t mode = 0;  // 0 none, 1 inflate, 2 deflate, 3 expand, 4 contract
    float inflateAmount = 1.0f;
    float deflateAmount = 1.0f;
    float expandAmount = 1.0f;
    float contractAmount = 1.0f;
    int32_t maxPoints = 300000;
    bool floorAtHeight = false;
    float floorHeight = 0;
};

// One whole-subtool deformation request.
struct DeformOp
{
    int32_t kind = -1;  // deformer row; -1 none
    float amount = 0;
    std::array<uint8_t, 3> axes{{0, 1, 0}};  // x, y, z
    uint8_t keepForm = 1;
};
static_assert(sizeof(DeformOp) == 12, "DeformOp is three 32-bit words");

// One curve of the scene's curve list.
struct StrokeCurve
{
    std::vector<vec3> points;
    uint8_t applied = 0;    // the brush was laid along it
    int64_t undoCount = 0;  // undo serial right after that application; 0 none
};

// Settings of the grooming brush.
struct GroomSettings
{
    float preserve = 1;
    float forward = 0.8f;
    float inverse = 0;
    float stiffness = 0.2f;
    float springness = 0;
    float tolerance = 0.5f;
    float variations = 0;
};

// Settings of Panel Loops (percent values of 5 % of the box diagonal).
struct PanelSet
{
    int32_t loops = 2;  // rings of the strip, 1..12
    bool doubleSided = true;
    bool append = false;
    bool inner = false;
    bool ignoreGroups = false;
    bool regroup = false;
    bool regroupLoops = false;
    float thickness = 20;  // 0..100
    float polish = 0;      // 0..100: 0 to 8 passes over the border
    float bevel = 20;      // 0..100
    float elevation = 0;   // -100..100
    std::vector<float> profile{0.5f, 0.25f, 0.0f};  // from the surface to the panel's edge
};
