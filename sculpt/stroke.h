// One brush stroke in progress on the active subtool's current level.
//
// The owner calls begin (a view ray) or beginAt (a point), then update or
// moveTo once per input event, then end. Between them the stroke lays dabs
// (one per symmetry copy), records every point it changes into one undo
// step, and finishes the surface after every step. end pushes the step.
//
// Slots: a point gets a slot at its first touch in the stroke (touch); the
// slot indexes the undo step's point list and every per-point record of the
// stroke. slotOf maps mesh points to slots (-1 untouched).
//
// Threads: only the owner's thread calls these operations. The dab kernel
// runs parallel loops inside dabOne only once every candidate has a slot,
// because a first touch appends to the undo step without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"
#include "ops/live_refine.h"
#include "scene/masks.h"  // cavityAt, cavityWide
#include "scene/scene.h"
#include "sculpt/brush.h"
#include "sculpt/stroke_rec.h"

namespace touchpass {
struct Run;
}

// The per-copy values dabOne works out once and hands to the kernel.
struct DabInputs
{
    vec3 center;  // c, this copy's dab centre
    vec3 step;  // movement of the copy since its previous dab (zero: none)
    float pressure = 1;
    SymXf copy;
    float radius = 1;  // r after pen sizing
    float strength = 0;  // s
    const BrushImage* alpha = nullptr;
    const BrushImage* texture = nullptr;  // Paint only
    float sign = 1;  // -1 when reversed
    vec3 viewDir;  // facing tests, mapped through the copy
    vec3 normal;  // n, the sampled brush plane normal
    vec3 planePoint;  // q
    vec3 strokeDir;  // unit travel direction (hasStrokeDir)
    vec3 depthOrigin, depthNormal;
    vec3 alphaU, alphaV, alphaOffset;
    std::vector<vec3> otherCenters;
    std::vector<int> otherCopies;
    uint8_t shortStep = 0;
    vec3 rollAlong, rollAcross;
    float backfaceLimit = -1.05f;
    float backfaceAmount = 0;
    float depthUnit = 0;  // h = 0.08 r dragGain
    float morvRate = 0;
    float alphaSin = 0, alphaCos = 1;
    float blobFactor = 1;
    float twistSign = 1;
    float pinchFactor = 1;
    float magnifyLift = 0;
    uint8_t hasPicture = 0;
    uint8_t surfaceKind = 1;  // none of Mask, Paint, Snake Hook
    uint8_t hasStrokeDir = 0;
    uint8_t reachGate = 0;
    uint8_t morphOn = 0;
    uint8_t afterEffects = 0;
    uint8_t preserveEdges = 0;
    uint8_t rollOn = 0;
    uint8_t mirrorAccumulate = 0;
    uint8_t smoothAllCopies = 0;  // Smooth with 2 to 64 copies
    // The kernel caps each point's move itself (see capMoves): set for a
    // parallel kernel after which nothing else moves the points of the dab.
    uint8_t capInKernel = 0;

    // --- Smooth, Planar, Mask, Paint, Morph and Project ---
    vec3 morphCenter;  // the copy's target point T
    vec3 morphFrom, morphPath;  // segment F -> T in target space (morphPathOn)
    float morphPathLen2 = 0;
    vec3 morphView;  // Morph backface test
    uint8_t morphPathOn = 0;
    uint8_t morphPathTiny = 0;  // a Freehand Morph dab whose aim stands still
    float buildFactor = 1;  // dragGain
};

// Weights of one candidate point (see Stroke::pointWeight).
struct PointWeight
{
    float share = 0;  // s_p: overlap share times the automatic masks
    float plain = 0;  // w0: dab value times s_p times the cavity factor
    float w = 0;  // w0 times (1 - mask)
    vec3 color;  // what Paint would lay
};

// One pass of the smoothing solve: its step and the blends of the current
// and of the earlier displacements.
struct SolvePass
{
    float c = 0, a = 0, b = 0;
};

// What the smoothing solve's row build learns of one listed point.
struct SolveRowInfo
{
    double length = 0;  // its edges' lengths, summed in order
    int32_t kept = 0;   // edges in its row
    uint8_t outside = 0;  // some neighbour is not listed
};

struct Stroke
{
    // One laid dab copy (Pinch and Magnify history).
    struct Laid
    {
        vec3 pos;
        vec3 dir;
        float len = 0;
        float weight = 1;
    };

    // --- lifecycle ---
    uint8_t active = 0;
    vec3 cursor;
    uint8_t noRecord = 0;  // set by the owner; start leaves it
    StrokeRec rec;
    Scene* scene = nullptr;
    SubTool* tool = nullptr;
    Mesh* mesh = nullptr;
    BrushSettings brush;
    BrushSettings tailBrush;
    UndoPtr step;
    std::vector<int32_t> slotOf;
    uint8_t live = 0;  // LiveMorv refines this stroke
    ops::LiveLog liveLog;  // what the refinements of this stroke changed
    int64_t liveAdded = 0;
    int64_t liveBudget = 0;
    vec3 boxMin, boxMax;
    vec3 viewDir;
    vec3 up{0, 1, 0};
    vec3 dragNormal;
    vec3 grabAt, grabPlaneAt;
    vec3 origin, originNormal;
    vec3 startNormal;
    vec3 planeAt;
    vec3 dabAt;
    vec3 inputAt;
    vec3 prevInput;
    vec3 lazyAt;
    vec3 normal;
    vec3 travel;
    float pathLength = 0;
    float farthest = 0;
    float pressure = 1;
    float speedFactor = 1;
    float lazyPressure = -1;
    float dabAspect = 1, dabStrength = 1;
    float dabRadius = 0, dabTurn = 0;
    uint8_t dabColorOn = 0;
    vec3 dabColor;
    float dragGain = 1;
    uint32_t seed = 0x92D68CA2u;
    uint8_t anyHidden = 0;
    int32_t startFace = -1;
    int32_t onlyGroup = -1;
    std::vector<Mesh*> others;
    std::vector<int32_t> nudged;
    uint8_t extraPass = 0;
    std::vector<int> near;
    std::vector<int32_t> finishList;
    uint8_t finishListOnly = 0;  // points have moved in this stroke
    uint8_t paintOnly = 0;  // mask or colour has changed in this stroke
    uint8_t bvhStale = 0;
    float stepReach = 0;
    float grabReach = 0;

    // --- Morph aims ---
    vec3 aimAt;
    std::vector<vec3> aims;
    vec3 aimFromAt;
    std::vector<vec3> aimsFrom;
    std::vector<vec3> aimsStart;
    uint8_t aimOn = 0;

    // --- dab placement ---
    vec3 dirMemory, firstDir;
    std::vector<vec3> copyNormals;
    std::vector<uint8_t> copyNormalSet;
    std::vector<vec3> pathPoints;
    std::vector<float> pathLengths;
    std::vector<vec3> aimsNow;
    uint8_t aimsIdle = 1;

    // --- dab copies ---
    std::vector<vec3> copyCentres;
    int copyCount = 1;
    std::vector<Laid> laid;
    uint8_t copiesOverlap = 0;
    uint8_t keepLaid = 0;
    float copyWeight = 1;  // weight of the copy being laid in overlap mode
    std::vector<float> copyPairs;  // its row of the pair matrix; empty: all 1
    std::vector<vec3> overlapMove;  // per slot
    std::vector<vec3> overlapStart;  // per gathered point
    uint8_t sharedPlaneSet = 0;
    vec3 sharedPlaneNormal, sharedPlanePoint;

    // --- one dab's working arrays ---
    std::vector<float> cavity;  // per mesh point, -1 not worked out
    std::vector<vec3> kernelStart;  // per gathered point
    std::vector<float> copyShares;  // per slot x shareStride
    int shareStride = 0;
    uint8_t dabNormalOn = 0;
    vec3 dabNormal;
    std::vector<float> slotPeak;  // per slot: deepest depth factor (Crease, Layer, Chisel)
    std::vector<float> pinchSum, pinchWeight;  // per slot
    std::vector<vec3> pinchPull, pinchApplied;  // per slot
    float pinchGain = 0.7f;
    float pinchProfile[33] = {};
    std::vector<float> edgeNear, edgeFar;  // per gathered point, -1 not measured
    std::vector<vec3> nudgeTarget, nudgeLanded;  // per gathered point
    std::vector<uint8_t> nudgeOn;
    uint8_t fixedPlaneOn = 0;
    vec3 fixedPlanePoint, fixedPlaneNormal;
    uint8_t planarCut = 0;
    std::vector<float> planarShares;  // per slot x copy, kPlanFar when none
    std::vector<vec3> planarOffset;  // per slot
    std::vector<uint8_t> planarRim;
    // Surface reach of the current dab.
    std::vector<int32_t> reachMark;
    int32_t reachStamp = 0;
    std::vector<float> reachDist;
    float reachLimit = 0;

    // --- step finishing ---
    std::vector<vec3> stepStart;  // per slot: position when first touched in this step
    std::vector<uint32_t> stepStamp;  // per slot: stepEpoch when stepStart was taken
    uint32_t stepEpoch = 1;
    std::vector<int32_t> folded, mended;
    std::vector<vec3> slotNormals;  // per slot: normal taken at first touch
    // Brush Noise: this stroke's mark on the per-slot values the kernel
    // keeps between strokes.
    uint32_t noiseMark = 0;
    std::vector<uint32_t> finishStamp;  // per mesh point
    uint32_t finishEpoch = 1;

    // --- tracks ---
    uint8_t inTrack = 0;
    uint8_t trackRunning = 0;
    int trackIndex = 0;
    int trackDone = 0;
    std::vector<vec3> trackInput, trackNormals, track;
    float trackReach = 0;  // farthest distance from origin while the track is laid
    vec3 trackFrom, trackFromNormal, trackTo, trackToNormal;
    // Track Plane and Track Spline dabs hand their plane to the kernel in
    // fixedPlanePoint and fixedPlaneNormal.

    // --- grab (Move, Elastic) ---
    std::vector<int32_t> grabbed;  // grabbed slots, in grab order
    std::vector<uint8_t> grabFlag;  // per slot
    std::vector<std::array<float, 9>> grabMatrix;  // per slot, row-major G
    std::vector<vec3> grabTarget;  // per slot: the offset the point should have now
    std::vector<vec3> grabDone;  // per slot: the offset given so far
    vec3 grabOffset;  // total offset last applied
    uint8_t elasticOn = 0;  // elastic passes ran in the last Move step

    static constexpr float kPlanFar = -8.0f;

    Stroke() = default;
    Stroke(const Stroke&) = delete;
    Stroke& operator=(const Stroke&) = delete;
    // Ends a running stroke first, so its edits keep their undo step. The
    // scene must outlive a running stroke.
    ~Stroke();

    // --- lifecycle ---
    bool begin(Scene& scene, const BrushSettings& settings, const Ray& ray, vec3 view, float pen, vec3 camUp);
    // camUp: the dabs' up direction (a replay passes its record's).
    bool beginAt(Scene& scene, const BrushSettings& settings, vec3 point, float pen, vec3 camUp = vec3(0, 1, 0));
    void start(Scene& scene, const BrushSettings& settings, vec3 p, vec3 n, vec3 view, float pen);
    void update(const Ray& ray, float pen);
    void moveTo(vec3 point, float pen);
    void end();
    // Lays the record again on the scene's active subtool with its own
    // settings, as one undo step that leaves the scene's last stroke, its
    // recording list and lastStrokeUndo alone; false when nothing was laid.
    static bool lay(Scene& scene, const StrokeRec& rec);

    // --- path ---
    void stepSurface(vec3 p, vec3 n, float pen);
    bool projectAlong(vec3 input, vec3 dir, float blend, bool guard, vec3& point, vec3& normal) const;

    // --- symmetry and Morph aims ---
    std::vector<SymXf> symmetries() const;
    vec3 symmetryCentre() const;
    // Mirror planes that keep their points (mirror on, radial off: the
    // symmetry axes) and the tolerance of being on one.
    void mirrorHold(bool held[3], float& eps) const;
    bool morphOn() const;
    vec3 morphStored(vec3 point, int face) const;
    void morphAim(vec3 p, int face, bool first);

    // --- dabs ---
    void dab(vec3 p, vec3 dir, float pen);
    void dabAll(vec3 p, vec3 dir, float pen);
    void dabCopies(vec3 p, vec3 dir, float pen);
    void dabOne(vec3 p, vec3 dir, float pen, const SymXf& xf);
    void topoReach(vec3 c, float r);
    void fillCavity();
    void pinchPrepare(const DabInputs& in);

    // --- the kernel ---
    float falloff(float d) const;
    float rnd();
    bool pointWeight(const DabInputs& in, int p, PointWeight& out);
    // fresh: a touch pass placed but not filled (touchpass::place), filled
    // on the kernel's team first.
    void kernel(DabInputs& in, bool parallel, const touchpass::Run* fresh = nullptr);
    void nudgeLand(bool parallel);
    void capMoves(float r, bool parallel);

    // --- touched points ---
    int touch(int point);
    // touch for every listed point, as a loop of touch calls would.
    void touchAll(const std::vector<int>& points);
    void restore();
    bool usable(int point) const;
    void frame(vec3 n, vec3& right, vec3& upOut) const;
    void surfaceAt(vec3 p, vec3& point, vec3& n) const;
    uint64_t liveRoom(float reach, float edge) const;
    // LiveMorv: the edge length for a brush size, and the refinement around
    // the dab centre p of radius r before (after false) or after the dab.
    float liveEdge(float size) const;
    void liveRefineStep(vec3 p, float r, bool after);
    void regionUpdate(std::vector<int32_t>& region);

    // --- path steps, grab brushes, Drag Out ---
    void grabStart(vec3 p);
    void stepMove(vec3 q);
    void moveGrabbed(vec3 d);
    void stepSnake(vec3 q, float pen);
    void dragOut(vec3 q, float pen);

    // --- tracks and drag patterns ---
    void backtrackStep(vec3 p, vec3 n, float pen);
    void buildTrack();
    void runTrack(int index, float pen, vec3 offset);
    void dragPattern(vec3 d, float pen);

    // --- step finishing ---
    void finishStep();

    // Grows the per-slot records of the kernel to the slot count (the pinch
    // records for Pinch and Magnify only).
    void growSlots();

    // ================= copies, other kernels, solves, finishing =================
    // Smooth: per gathered point the kernel's output and weights.
    std::vector<vec3> smoothStart;
    std::vector<float> smoothWeights;
    std::vector<uint8_t> smoothFlags;
    // Smooth copy shares: per slot x shareAccStride, and per slot the largest.
    std::vector<float> shareAcc, shareMax;
    int shareAccStride = 0;
    // The shared smoothing queue.
    std::vector<int32_t> sharedIndex, sharedPoints;
    std::vector<float> sharedTop, sharedBase, sharedTensor;
    std::vector<uint8_t> sharedFlags;
    float sharedRadius = 0;
    // Smoothing solve scratch.
    std::vector<int32_t> solveIndex, solveRows, solveRowStart, solveNbrs, solveExtra;
    std::vector<float> solveNbrWeights;
    std::vector<vec3> solveRest;
    std::vector<vec3> solveDisp[3];
    std::vector<SolvePass> solvePlan;  // step and blends of each pass
    // Per listed point and per edge scratch of the row build.
    std::vector<int32_t> solveEdgeStart, solveEdgeQ, solveEdgeLocal;
    std::vector<float> solveEdgeLen, solveEdgeW;
    std::vector<uint8_t> solveRowOk;
    std::vector<SolveRowInfo> solveRowInfo;
    // Surface reach: the points reached, in visit order.
    std::vector<int32_t> reachList;
    // Planar fixed cut.
    float planarCutoff = 0;  // 1 - the normalised distance where the falloff drops below 0.03
    float planarRadius = 0, planarSign = 1;
    int planarStride = 0;  // copies per slot row of planarShares
    std::vector<vec3> planarCentres, planarNormals, planarFrom, planarTo;
    // Quad recut: per face, recutStamp when handled in the current call.
    std::vector<int32_t> recutMark;
    int32_t recutStamp = 0;
    // Stretch relaxing, per chosen point: weight, landing, resampled colour,
    // mask and slotPeak (two per point) and slotWeight.
    std::vector<int32_t> relaxPoints;
    std::vector<float> relaxWeights;
    std::vector<vec3> relaxTarget, relaxColor;
    std::vector<float> relaxMask, relaxSlotWeight;
    // Morph.
    std::vector<uint32_t> fillStamp;
    uint32_t fillEpoch = 0;
    std::vector<int32_t> fillList;
    std::vector<float> slotWeight;  // per slot: accumulated rate
    std::vector<float> morphShares;  // per slot x morphStride
    int morphStride = 0;
    std::vector<float> morphRates;  // per gathered point
    std::vector<vec3> morphNormal;  // per gathered point
    std::vector<vec3> morphSlotNormal;  // per slot
    // Project: per mesh point the target and 0 not looked up, 1 found, 2 none.
    std::vector<vec3> projHits;
    std::vector<uint8_t> projHitSet;
    // Overlap fold damping.
    std::vector<uint8_t> overlapDone;  // per slot
    std::vector<uint32_t> faceStamp;  // per face
    uint32_t faceEpoch = 0;
    // Records the passes of finishStep by name when set (tests).
    std::vector<const char*>* finishTrace = nullptr;

    // Empties the per-stroke records above (called by start).
    void resetKindState();
    // `touched`: every point with a smoothing weight is touched this step
    // already, so the moved points are written without touching them.
    void smoothSolve(const std::vector<int32_t>& points, float length, vec3 direction, bool useDirection,
                     const float* tensors, bool touched = false);
    void smoothShared();
    void dampFolds(float r, size_t firstListed);
    bool planarGather(vec3 p, vec3 dir, float r, float sign, bool picture, const SymXf& xf);
    void prepareKind(DabInputs& in, vec3 dir);
    void writeBackKind(const DabInputs& in);
    void otherRule(const DabInputs& in, long j, int p, const PointWeight& pw);
    void projectSearch(float r);
    void morphFill(const DabInputs& in);
    vec3 morphOffAt(vec3 v) const;
    void morphOnto(vec3 p, vec3& q, vec3& n, int& face) const;
    void mendFolds();
    bool folds(int f) const;
    void evenRims(std::vector<int32_t>& ring);
    // The Planar share of a point and the copy it belongs to (kPlanFar, copy
    // 0, without copies).
    float planNear(int point, int& copy) const;
    void recutQuads(std::vector<int32_t>& faces);
    void relaxStretched();
    bool fanStep(int point, vec3 move, int& i0, int& i1, vec3& weights, vec3& landing) const;
};

// A point's normal sums its faces' triangles, and a quad splits along its
// 0-2 diagonal, so corners 0 and 2 share both triangles. The other end of
// that diagonal from p, or -1 (a triangle, or p at corner 1 or 3).
inline int diagonalPartner(const Face& f, int p)
{
    if (f[3] < 0)
        return -1;
    return f[0] == p ? f[2] : f[2] == p ? f[0] : -1;
}

// Whether a stroke of b on the tool refines under the brush: LiveMorv on, one
// level, and a brush that moves points.
bool liveMorvOn(const SubTool& tool, const BrushSettings& b);

// Room ahead of a LiveMorv stroke: with b refining on the active subtool and
// its adjacency and BVH current, its mesh gets room for the points and faces a
// stroke adds, so the first dabs do not copy the big arrays to grow them.
// Meant for the frames between strokes; true when the arrays were grown.
bool liveMorvRoom(Scene& sc, const BrushSettings& b);

// Pulls the lazy point a toward the input point b until it trails b by the
// radius, by a share of the way set by the smoothness. False (a unchanged)
// while b is within the radius.
bool lazyPull(vec3& a, vec3 b, float radius, float smooth);
