// The document: the ordered subtool list with the active index, the status
// line, the project path and modified flag, the undo and redo stacks, and the
// scene-wide state of the features.
//
// Active subtool: operations on "the active subtool" first check that
// `active` lies inside `tools` and the slot holds a subtool (activeTool()),
// and otherwise do nothing and return their neutral result. From construction
// on `tools` is never empty and `active` stays inside it.
//
// Stroke records: `StrokeRec` belongs to the stroke engine, which sits above
// this library. The scene holds its records through shared pointers to the
// incomplete type: the deleter is fixed where a record is made, so the scene
// can drop them without knowing the type. A null `lastStroke` is the default
// record (default brush settings, no points).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/math.h"
#include "core/mesh.h"
#include "core/screen_view.h"
#include "scene/rebuild.h"
#include "scene/records.h"
#include "scene/subtool.h"
#include "scene/undo.h"

struct StrokeRec;
struct BrushSettings;
namespace flow
{
struct Settings;
struct Report;
}  // namespace flow

struct Scene
{
    // One part of the user's own insert brush.
    struct InsertPart
    {
        std::string name;
        Mesh mesh;
    };
    using OwnInsert = InsertPart;

    // A point moved by the last clip.
    struct ClipOffset
    {
        int32_t point = 0;
        vec3 offset;
    };

    using Hook = void (*)(Scene&);

    // Undo: at most this many steps, and at most this many estimated bytes
    // (the newest step always stays).
    static constexpr size_t kUndoMaxSteps = 60;
    static constexpr uint64_t kUndoMaxBytes = 1572864000ull;  // 1500 MiB

    std::vector<std::unique_ptr<SubTool>> tools;
    int32_t active = 0;
    std::string status = "Ready";
    std::string projectPath;
    uint8_t modified = 0;

    // Own insert brush and its settings.
    std::vector<InsertPart> insertParts;
    int32_t insertPart = 0;
    uint32_t insertCounter = 0;
    float insertVariations = 0;
    float insertProjection = 0;
    uint8_t insertTriParts = 1;
    uint8_t insertWeld = 0;
    uint8_t insertStretch = 1;
    float insertOverlap = 0;
    float insertMaxBend = 90;
    int32_t insertCurveRes = 4;

    // Ball-figure rig (non-owning; looked up in `tools` before use).
    SubTool* rigFigure = nullptr;
    SubTool* rigMesh = nullptr;
    uint8_t rigBound = 0;
    std::vector<vec3> rigRest;
    std::vector<MorvBall> rigBalls;
    std::vector<int32_t> rigLinks;
    std::vector<float> rigWeights;
    // The positions the last re-pose left in the posed level and the balls it
    // posed from: while the level still holds them, the next re-pose moves
    // only the points of links whose balls changed.
    std::vector<vec3> rigPosed;
    std::vector<MorvBall> rigPosedBalls;

    // UV map settings and the flat UV view.
    int32_t uvMapSize = 2048;
    float uvMapBorder = 4;
    float uvAuvRatio = 1;
    int32_t uvHRepeat = 1, uvVRepeat = 1;
    float uvAdjU = 0, uvAdjV = 0;
    std::unique_ptr<SubTool> uvMorphSaved;
    SubTool* uvMorphTool = nullptr;
    // Last undo serial handed out when the subtool was laid out flat: steps
    // above it were taken on the flat layout.
    uint64_t uvMorphSerial = 0;

    // Grooming brush and its stroke state.
    GroomSettings groom;
    int groomDabs = 0;
    size_t groomCount = 0;
    bool groomPainted = false;
    std::vector<uint8_t> groomLit;  // per strand
    std::vector<vec3> groomSaved;   // point colours when the stroke began
    SubTool* groomTool = nullptr;
    // Kept boxes of the strands of the last groomed subtool, so a dab visits
    // only the strands its brush can reach (features/groom_reach.cpp): per
    // strand the box of its ring centres, per run of `kRun` strands in the
    // order of their roots along a space-filling curve the box of theirs.
    // Current while the subtool, its level, that level's point array, its
    // change counter and its layout are the recorded ones; a dab keeps it
    // current for the strands it moves (roots never move). Undo, redo and
    // losing the subtool drop it.
    struct GroomReach
    {
        static constexpr size_t kRun = 64;
        const SubTool* tool = nullptr;
        int32_t level = -1;
        int32_t changeCount = 0;
        const vec3* points = nullptr;
        size_t count = 0;
        int rings = 0, sides = 0, tip = 0;
        uint32_t strands = 0;
        std::vector<vec3> lo, hi;        // per strand
        std::vector<uint32_t> order;     // the strands run after run
        std::vector<uint32_t> runOf;     // per strand
        std::vector<vec3> runLo, runHi;  // per run
    };
    GroomReach groomReach;

    // Dynamics.
    DynSettings dyn;
    uint8_t dynReady = 0;
    int32_t dynTool = -1;
    int32_t dynSteps = 0;
    std::vector<vec3> dynVelocity;
    std::vector<uint8_t> dynPinned;
    std::vector<int32_t> dynConA, dynConB;
    std::vector<int32_t> dynOthers;
    std::vector<float> dynRest;
    std::vector<float> dynStiffness;
    std::vector<float> dynClearance;
    uint64_t dynEdgeCount = 0;
    float dynEdgeLength = 0.01f;
    float dynFloor = 0;
    float dynRestScale = 1;
    float dynTopSpeed = 0;
    uint8_t dynRunning = 0;
    // The subtools `dynTool` and `dynOthers` named at the start: every step
    // checks the indices against the list as it is (only compared, never
    // followed).
    const SubTool* dynToolRef = nullptr;
    std::vector<const SubTool*> dynOtherRefs;
    // The constraints in the order a pass corrects them: each after every
    // earlier one that shares a point with it, so those next to each other
    // here share none and the processor can overlap them. Point updates come
    // in list order, so the corrections are those of list order. Made by the
    // start from the lists above; the top bit of `b` marks an edge.
    struct DynLink
    {
        int32_t a, b;
        float rest, stiffness;
    };
    std::vector<DynLink> dynOrder;
    // dynOrder shared out over a team of `lanes` threads (dyn::shareOut): on
    // every point the links keep dynOrder's order, and before a link whose
    // point another lane touched last a lane waits until that lane has done
    // that link. Made by the first step after a start for the team it runs
    // on.
    struct DynLanes
    {
        // Before link `at` of its lane: lane `lane` has done `done` links,
        // counted over this pass and the ones before it plus `pass` passes
        // (0 or -1).
        struct Wait
        {
            uint32_t at, lane;
            uint32_t done;
            int32_t pass;
        };
        int32_t lanes = 0;
        std::vector<DynLink> links;      // lane after lane
        std::vector<uint32_t> first;     // per lane its first link, then the end
        std::vector<Wait> waits;         // lane after lane, by `at`
        std::vector<uint32_t> waitFirst;  // per lane its first wait, then the end
        std::vector<uint8_t> tell;       // per link: another lane waits for it
    };
    DynLanes dynLanes;
    // The step's scratch, kept so a frame allocates nothing: the predicted
    // positions and the self-collision cells.
    struct DynScratch
    {
        std::vector<vec3> predicted;
        std::vector<int32_t> cells;    // per point its cell: x, y, z
        std::vector<uint64_t> sorted;  // cell and point, in order
        std::vector<uint32_t> rows;    // per row of cells its first entry in `sorted`
        std::vector<uint8_t> pushes, moved, near;
    };
    DynScratch dynScratch;

    // Clipboards.
    ScatterItem scatterClip;
    uint8_t scatterClipSet = 0;
    ArrayStage stageClip;
    uint8_t stageClipSet = 0;

    // Masking.
    float maskStrength = 1;
    float maskBlend = 1;
    std::vector<float> maskAdjustBase, maskAdjustLast;
    SubTool* maskAdjustTool = nullptr;
    int32_t maskAdjustLevel = -1;

    DeformOp lastDeform;
    uint8_t cage = 0;
    std::vector<ClipOffset> clipOffsets;
    int32_t clipTool = -1;
    int32_t clipPoints = 0;
    // What the last clip holds to: its undo step (undoing it voids the
    // record), its subtool (compared, never followed), level and topology.
    uint64_t clipStep = 0;
    const SubTool* clipRef = nullptr;
    int32_t clipLevel = -1;
    uint64_t clipFaces = 0;
    uint8_t pointSelect = 0;
    // The id of the last Group Front that changed something, and its subtool.
    int32_t frontGroup = 0;
    SubTool* frontTool = nullptr;
    uint8_t boolKeepSolid = 0;
    uint8_t boolCutPolygons = 1;
    uint8_t pivotSet = 0;
    vec3 pivot;
    bool posableOn = false;
    vec3 groupFrontDir;
    // List position of the subtool the last extractPreview added (-1 none);
    // it counts only while the subtool there is named "Extract preview".
    int32_t extractPreviewIndex = -1;

    // Strokes and curves.
    std::shared_ptr<StrokeRec> lastStroke;  // null: the default record
    std::vector<std::shared_ptr<StrokeRec>> recordedStrokes;
    uint8_t recordStrokes = 0;
    std::vector<StrokeCurve> curves;
    uint8_t curveAsLine = 0;
    uint8_t curveBend = 1;
    uint8_t curveSnapOn = 1;
    uint8_t curveLockStart = 0;
    uint8_t curveLockEnd = 0;
    uint8_t curveIntensity = 1;
    uint8_t curveSize = 0;
    float curveStep = 0.5f;
    float curveSmoothness = 0.2f;
    float curveEditRadius = 3;
    float curveEditFocal = 0;
    float curveRange = 1;
    std::array<float, 6> curveFalloff{{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}};
    // Serial of the undo step the last stroke pushed (0 none); the stroke is
    // still on top while undoStack.back()->serial equals it.
    uint64_t lastStrokeUndo = 0;

    std::vector<UndoPtr> undoStack;  // oldest first
    std::vector<UndoPtr> redoStack;
    uint64_t undoSerial = 0;  // last serial handed out; never reset

    // Gizmo drag.
    uint8_t gizmoMapUsed = 0;
    uint8_t gizmoActive = 0;
    uint8_t gizmoWhole = 0;
    std::vector<vec3> gizmoSaved;
    std::vector<vec3> gizmoSavedNormals;  // a whole-subtool drag's normals at its start
    std::vector<float> gizmoPointWeights;
    mat4 gizmoMatrix;
    SubTool* gizmoTool = nullptr;

    // Re-poses a rig-bound mesh; installed by the ball-figure feature.
    static Hook rigApplyHook;

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- document ---
    // Replaces the whole document by one subtool made from `m`.
    void reset(Mesh m);
    // Polygons of every subtool's current level, shown or hidden.
    int64_t totalFaces() const;
    // Where the document's changes stand: moves on with every edit the
    // display must reflect (each subtool's changeCount), every undo step,
    // undo and redo, and every subtool added, removed, shown, hidden or
    // made active.
    uint64_t changeStamp() const;
    // Size (max - min) of the bounds of the active subtool's current level;
    // zero without an active subtool.
    vec3 toolSize() const;
    // The active subtool, or null when `active` names no subtool.
    SubTool* activeTool();
    const SubTool* activeTool() const;
    // Index of `t` in `tools`, -1 when it is not there.
    int indexOfTool(const SubTool* t) const;
    // Runs `op` with the status emptied, then puts the status back. Returns
    // "" when `op` returned true, else the failure it wrote into the status
    // (running out of memory), or `refusal` when it wrote none: the refusals
    // a caller words never hide the failures an operation words itself.
    std::string refusalOf(const std::function<bool()>& op, const std::string& refusal);
    // Ends or forgets every state whose non-owning subtool pointer no longer
    // names a subtool in `tools` (gizmo drag, mask adjustment, Group Front,
    // rig, groom highlight, flat UV view). Run after anything that destroys or swaps
    // out subtools.
    void dropLostTools();

    // --- project file ---
    // Writes the whole document to a project file; false with a message in
    // err when it could not (the file at the path is then as it was).
    bool saveProject(const std::string& path, std::string& err);
    // Replaces the document by the project at the path; false with a message
    // in err when the file cannot be opened or is damaged (the document stays).
    bool loadProject(const std::string& path, std::string& err);
    // Next value of the program-wide change stamp of texture and UV maps
    // (1001 on the first call; never 0).
    static int nextStamp();

    // --- sculpt layers ---
    // Moves the changes made to t's current level since the recording base
    // into the recording layer and renews the base; stops the recording when
    // the layer no longer fits the level.
    void layerSync(SubTool& t);

    // --- sculpt layer operations (features/layers.cpp, features/layer_stack.cpp) ---
    // Each acts on the active subtool (one with a current level) and keeps
    // its level equal to the sum of the fitting layers at their weights. A
    // change is one whole-subtool undo step, taken after the sync; a refusal
    // (no subtool, an index that is no layer, a full stack, ...) changes
    // nothing, takes no step and answers through the result alone. Indices
    // count from 0 at the bottom of the stack.
    //
    // A new recording layer on top named `name` (empty: "Layer " and its
    // number); its index, -1 when refused.
    int32_t layerNew(const std::string& name);
    // Starts recording into layer n of the current level, or stops when n
    // records; n becomes the selected layer.
    bool layerRecord(int32_t n);
    bool layerSetVisible(int32_t n, bool on);
    // Refuses a value that is not finite.
    bool layerSetIntensity(int32_t n, float value);
    // Swaps layer n with layer n + offset; n + offset becomes selected.
    bool layerMove(int32_t n, int32_t offset);
    bool layerRename(int32_t n, const std::string& name);
    bool layerDelete(int32_t n);
    // Makes every showing layer part of the level at its intensity and
    // removes all layers; how many there were, 0 when refused.
    int32_t layerBakeAll();
    // Folds layer n into the one below (layer 0 into the level itself).
    bool layerMergeDown(int32_t n);
    // One layer per kind of change layer n holds (shape, paint, mask); the
    // number made, 0 for fewer than two kinds or when refused.
    int32_t layerSplit(int32_t n);
    // A copy of layer n right above it; its index, -1 when refused.
    int32_t layerDuplicate(int32_t n);
    // Turns layer n's change the other way round.
    bool layerInvert(int32_t n);

    // --- MDD point caches (features/layer_mdd.cpp) ---
    // Reads an MDD cache for the current level onto a new layer "MDD" showing
    // frame 0; the frame count, or 0 with `message` set and nothing changed.
    int32_t layerImportMDD(const std::string& path, std::string& message);
    // Shows frame time t of MDD layer n (wrapped into 0..F, blending the two
    // neighbouring frames); false, changing nothing, when n holds no frames
    // for the current level. No undo step.
    bool layerMDDFrame(int32_t n, float t);

    // --- posable symmetry and the pivot (features/posable.cpp) ---
    // Pairs every point of the current level with its mirror partner across
    // `axis` (0 x, 1 y, 2 z) within tolerance x the mean edge length and
    // turns posable symmetry on; the points paired, 0 (nothing changed) when
    // refused or fewer than half pair.
    int32_t posableSymmetry(int32_t axis, float tolerance);
    // Turns posable symmetry off and drops the active subtool's pairs.
    void posableSymmetryOff();
    // The pivot at the middle of the box of the active level's shown faces;
    // false, changing nothing, when none shows.
    bool setPivot();

    // --- undo steps and stacks ---
    void trimUndo();
    void pushSparse(UndoPtr step);
    void snapshotTool(const char* label);
    void snapshotList(const char* label);
    UndoPtr sparseAll(const char* label);
    void pushUndoAll(const char* label);
    UndoPtr faceStep(const char* label);
    UndoPtr liveStep(const char* label);
    // Completes a dynamic-topology step from a refinement log (any record with
    // `replaced`, `replacedCorners` and `replacedGroups` lists) and pushes it,
    // or drops it when nothing changed.
    template <class Log>
    void pushLive(UndoPtr step, const Log& log)
    {
        pushLiveLists(std::move(step), log.replaced, log.replacedCorners, log.replacedGroups);
    }
    template <class Corners>
    void pushLiveLists(UndoPtr step, const std::vector<int32_t>& replaced, const Corners& corners,
                       const std::vector<int32_t>& groups)
    {
        if (step)
            step->replacedCorners.assign(corners.begin(), corners.end());
        pushLiveCompleted(std::move(step), replaced, groups);
    }
    // Joins the points of `region` on the active subtool's only level that
    // lie closer than `edge` to a region neighbour, in up to six passes, as
    // the undo step "LiveMorv Tidy"; the points joined, 0 (no step left) when
    // none or when refused, -1 above kLiveTidyMaxFaces faces (status says so).
    static constexpr size_t kLiveTidyMaxFaces = 600000;
    int liveTidy(const std::vector<int>& region, float edge);
    // Serial of the newest undo step, 0 when the stack is empty.
    uint64_t topSerial() const { return undoStack.empty() ? 0 : undoStack.back()->serial; }

    // --- undo and redo ---
    void swapStep(UndoStep& step);
    bool undo();
    bool redo();

    // --- masking (scene/masks.cpp, scene/mask_derived.cpp) ---
    // Each acts on the active subtool's current level. The whole-level edits
    // open one undo step over every point before changing anything, even
    // when they then change nothing; a non-finite argument refuses (nothing
    // changes, no step, result 0).
    void maskClear();
    void maskAll();
    void maskInvert();
    void maskBlur();
    void maskSharpen();
    void maskGrow(bool shrink);
    // Sets the points inside the sphere (centre a, radius) or the box with
    // corners a and b (inclusive) to `value` limited to 0..1.
    void maskRegion(bool sphere, vec3 a, vec3 b, float radius, float value);
    // Sets the points inside `outline` (picture coordinates, at least three
    // points) to `value`; unless `through`, only points facing the view. One
    // step of the taken points; 0 (no step) when none is taken.
    int maskScreen(const ScreenView& view, const std::vector<vec2>& outline, float value, bool through);
    // The mask-weighted centre of the level; false when nothing is unmasked.
    bool unmaskedCenter(vec3& out) const;
    // Computed masks, put in through putMask; the count of points masked.
    int maskByCavity(float strength, int blur, const std::vector<float>& profile = {});
    int maskBySmoothness(float range, float falloff);
    int maskByColor(int kind);  // 0 intensity, 1 hue, else saturation
    int maskPeaksValleys(float range, float coverage);
    int maskByFeatures(bool borders, bool groups);
    // Blurs and remaps the mask as it was before the last adjustment while
    // the mask is still what that adjustment wrote.
    int maskAdjust(int blur, const std::vector<float>& profile);
    int maskByAO(float intensity, float scan, float aperture);

    // --- visibility (scene/visibility.cpp) ---
    // Counts are faces; an edit that changes nothing records no step.
    int showAll();
    int invertVisible();
    int hideMasked(bool masked);
    int isolateGroup(int id);
    // Hides the shown faces inside `outline` (hide) or the shown faces
    // outside it; -1 when no shown face lies inside.
    int hideScreen(const ScreenView& view, const std::vector<vec2>& outline, bool hide);
    int deleteHidden();
    int visGrow(bool shrink);
    int visGrowAll();
    int visOuterRing();
    int showUnmasked();

    // --- polygroups (scene/groups.cpp, scene/split_groups.cpp) ---
    // Edits keep every face's hidden flag; a new id is one above the largest
    // on the level, and an edit whose ids would pass kGroupMask refuses.
    int groupCount() const;
    int groupAt(int face) const;  // -1 for an index off the level
    int groupVisible();
    int groupMasked();
    int maskGroup(int id, bool others);
    int groupsAuto();
    int groupsByNormals(float angle);
    int groupsMergeSimilar();
    int groupsMergeStray(float sizeFactor);
    int groupVisibleCover(float coverage, float cluster);
    // Groups the shown faces turned toward -dir within `angle` degrees;
    // additive reuses the last Group Front's id on the same subtool.
    int groupFront(vec3 dir, float angle, bool additive);
    int groupsFromPaint(float detail);
    int groupsFromMask(float detail);
    // Every polygroup becomes a subtool; the number of groups.
    int splitGroups();

    // --- whole-subtool operators (scene/whole_tool.cpp) ---
    // Each rebuilds the active subtool's current level and installs the
    // result as the only level (Flip reverses the level in place), as one
    // whole-subtool step, and writes its sentence to the status line. Work
    // comes first: a refusal or failure records nothing and leaves the
    // subtool as it was.
    void remesh(int res);
    void decimate(float ratio);
    void closeHoles();
    void mirrorWeld(int axis);
    void flipNormals();
    // MorvMesh with the subtool's cutting groups cut out of the rest; the
    // new polygon count, 0 (nothing changed) when it cannot.
    int morvMeshSub(int res);

    // --- whole-subtool deformers (scene/deform.cpp, scene/deform_smooth.cpp,
    // scene/mirror_tool.cpp; the table is in scene/deformers.h) ---
    // Applies the deformer of row op.kind to the active subtool's current
    // level as one undo step labelled with the row's label, masked points
    // pulled back by their mask when holdMasked (the symmetry rows read the
    // mask themselves), and keeps op as lastDeform. False, with nothing
    // changed and lastDeform kept, without an active subtool or points, for
    // a kind off the table or an amount that is not finite.
    bool deform(const DeformOp& op, bool holdMasked);
    // deform on every other visible subtool in list order, each its own
    // step; the active index stays, lastDeform becomes op (unless deform
    // would refuse op on any subtool). The count of subtools deformed.
    int deformOthers(const DeformOp& op, bool holdMasked);
    // Mirrors every level of the active subtool across the world plane
    // through the origin across `axis` (0 x, 1 y, 2 z), faces reversed, as
    // the whole-subtool step "Mirror"; drops the morph target and the
    // surface-noise layer. Nothing for another axis.
    void mirrorFlip(int axis);

    // --- whole-level edits (scene/whole_level.cpp) ---
    // One sparse step of every point each; masked points keep their
    // position or colour. A non-finite argument records nothing.
    void smoothAll(float strength, int iterations);
    void inflateAll(float distance);
    // c <- colour + (c - colour) * mask for every point.
    void fillColor(vec3 colour);
    // Adds the shell of the fully masked faces as a new subtool below the
    // active one ("Append"); the status line says what happened.
    void extract(float thickness);

    // --- morph target (scene/morph.cpp) ---
    // The stored shape of one level of the active subtool. Switch, blend and
    // project are one sparse step each; the difference mesh adds a subtool.
    bool morphStore();
    bool morphDelete();
    bool morphUsable() const;
    bool morphSwitch();
    bool morphBlend(float amount);
    bool morphProject();
    // The shell between the stored and the current surface where it moved,
    // as a new subtool; its polygon count, 0 when nothing was added.
    int morphDiffMesh(float tolerance);

    // --- stamps (scene/stamp_press.cpp) ---
    // Presses the named shape into the active level at the surface point
    // nearest `position`; the points moved, -1 without an active subtool or
    // with a size not above 0 (or a non-finite argument).
    int stamp(const std::string& shape, vec3 position, float size, float depth, float turn, float edge);

    // Takes the step with this serial back (applied in reverse and dropped)
    // while it is still on top of the undo stack.
    void takeBack(uint64_t serial);

    // --- surface noise (scene/noise.cpp) ---
    // The active subtool's noise shows: its layer is on, was laid on the
    // current level and holds one offset per point of it.
    bool noiseShowing() const;
    // Takes the showing noise off the active level and, when `on`, lays
    // `set` with the given normal smoothing (0..1), as one undo step
    // "Surface Noise" or "Surface Noise Off". With `on` false and nothing
    // showing only the layer's settings change. False when no step was
    // recorded (no active subtool, nothing to take off, or a setting that is
    // not finite, when nothing changes).
    bool noiseSet(const NoiseSet& set, bool on, float smoothing);
    // Bakes the showing noise into the level, or lays and bakes `set` when
    // none shows, as one undo step "Apply Noise To Mesh".
    bool noiseApply(const NoiseSet& set, float smoothing);

    // --- dynamics (features/dynamics_start.cpp, features/dynamics_step.cpp) ---
    // Prepares a cloth run of the active subtool's current level: the moving
    // points, the distance constraints, the other subtools to bump into, the
    // floor, and the run's one whole-subtool undo step "Dynamics". The ready
    // sentence, or "error: ..." with nothing changed.
    std::string dynStart();
    // Advances the run by n steps of 1/60 s (preparing it first when nothing
    // is prepared or it belongs to another subtool); the status text,
    // "error..." when refused. Records no undo step.
    std::string dynStep(int n);
    // Ends the run; the next step or run prepares afresh.
    void dynStop()
    {
        dynReady = 0;
        dynRunning = 0;
    }
    // The simulated subtool when the prepared state still belongs to the
    // subtool at `dynTool` (the same one, not one moved into its place).
    const SubTool* dynSimulated() const;

    // --- arrays of copies (features/array_stages.cpp, features/array_file.cpp,
    // features/array_display.cpp) ---
    // Settings edits record no undo step; each marks the scene modified. The
    // texts are status lines, "error: ..." when refused (nothing changed).
    // The selected stage of the active subtool (the index clamped into the
    // list first), or null without an active subtool or stages.
    ArrayStage* arrayStage();
    // Forces the active subtool's array display to rebuild and marks the
    // scene modified.
    void arrayChanged();
    std::string arraySet(bool on);
    // A stage command: append, insert, paste, reset, copy, delete, alignpath,
    // alignaxis, or mirror and align along the axis (0, 1, 2; -1 none).
    std::string arrayStageOp(const std::string& word, int axis);
    // The stages as an array settings file, written whole or not at all.
    std::string arraySave(const std::string& path);
    std::string arrayLoad(const std::string& path);
    // The model and its copies as the only level, one undo step
    // "Array: Make Mesh".
    std::string arrayMakeMesh();

    // --- scattered parts (features/scatter_ops.cpp) ---
    // Status lines, "error: ..." when refused (nothing changed). Only To
    // Mesh records an undo step; every change marks the scene modified.
    // The selected item of the active subtool (the index clamped into the
    // list and stored first), or null without an active subtool or items.
    ScatterItem* scatterItem();
    // Makes the active subtool's next scatterSync rebuild; marks the scene
    // modified.
    void scatterChanged();
    // Adds a part (or with `replace` swaps the selected item's part): a copy
    // of subtool `index`'s current level, or with index < 0 the shape `name`.
    std::string scatterAdd(const std::string& name, int index, bool replace);
    // next, prev, copy, paste, delete, delete_all, hide_others,
    // edit_placement, mesh_color, restore_color.
    std::string scatterOp(const std::string& word);
    // The selected item's copies (or every item's) as real polygons of the
    // only level, one undo step.
    std::string scatterMakeMesh(bool all);

    // --- fibers (features/fiber_file.cpp, features/fiber_ops.cpp) ---
    // Each acts on the active subtool and answers a status text, one
    // beginning "error: " when refused. The settings file is written whole
    // or not at all; reading applies a file completely or not at all.
    // Raises the active subtool's fibers revision, so the next sync regrows.
    void fiberChanged();
    std::string fiberSave(const std::string& path);
    std::string fiberOpen(const std::string& path);
    // Turns the strands preview on or off.
    std::string fiberPreview(bool on);
    // The previewed strands, grown at full density, as a new subtool
    // "Fibers" right after the active one (the one undo step "Append").
    std::string fiberAccept();
    // The previewed strands as OBJ polylines, one "l" line a strand.
    std::string fiberExport(const std::string& path);

    // --- grooming (features/groom.cpp, features/groom_dab.cpp) ---
    // All act on the active subtool's current level. Groomable: its strand
    // layout describes the level's points.
    bool groomable() const;
    // Starts a stroke (one undo step "Groom"): "" or an error text.
    std::string groomBegin();
    // One dab of groom brush `kind` (0..8); the strands it took hold of, or
    // -1 when refused (nothing changes).
    int groomDab(int kind, vec3 centre, vec3 motion, vec3 view, float radius, float strength, bool invert,
                 vec3 colour);
    // The dab, and with `symmetry` its mirror image across x = 0.
    int groomDabSym(int kind, vec3 centre, vec3 motion, vec3 view, float radius, float strength, bool invert,
                    vec3 colour, bool symmetry);
    // Ends the stroke: "groomed N strand(s)". The highlight stays only when
    // asked and nothing was painted.
    std::string groomEnd(bool keepLight);
    // A point on the ray at the depth of the nearest strand ring within
    // `radius` of it; false with `hit` untouched when none.
    bool groomPick(const Ray& ray, float radius, vec3& hit) const;
    // Mean spine length of the strands; 0 when not groomable.
    float groomMeanLength() const;
    // The kept strand boxes of the active subtool (features/groom_reach.cpp),
    // made afresh unless current; null when it is not groomable.
    const GroomReach* groomReachNow();
    // The strands, in index order (or run after run along the roots' curve
    // with `alongRuns`), whose box a brush of `radius` at `centre` may reach:
    // every strand a dab there can take hold of. Empty when the active
    // subtool is not groomable.
    void groomReached(vec3 centre, float radius, std::vector<uint32_t>& strands, bool alongRuns = false);
    // The listed strands of the active subtool moved and its change counter
    // moved on: their boxes and their runs' boxes anew, the reach current.
    void groomReachMoved(const std::vector<uint32_t>& strands);

    // --- subtool list ---
    int32_t add(Mesh m);
    // Inserts `m` as a new subtool at `at` (clamped to the list) under one
    // "Append" step and makes it active; its index.
    int32_t insertTool(Mesh m, int32_t at);
    void remove();
    int32_t moveTool(int offset);
    void mergeDown();
    void duplicate();

    // --- rebuilt meshes and the subtool list (scene/replace_mesh.cpp,
    // scene/split_parts.cpp, scene/tool_list.cpp, scene/mesh_check.cpp) ---
    // Operations that change something record one undo step; a result of 0
    // (or false) means nothing changed and nothing was recorded. None writes
    // the status line.
    //
    // Installs `mesh` (finished by the caller: faces, attributes, derived
    // data) as the active subtool's only level, one whole-subtool step under
    // `label` that takes the old levels over. The subtool keeps its name and
    // place; its noise layer is reset and its morph target dropped. False,
    // with nothing changed, without an active subtool or when `mesh` has no
    // faces.
    bool replaceMesh(Mesh mesh, const std::string& label);
    // Adds `mesh` as a new subtool at the end of the list ("Append") and
    // makes it active; its index.
    int32_t addAtEnd(Mesh mesh);
    // Cuts the active subtool's current level into one subtool per distinct
    // part number (one per face), in ascending order: the active subtool
    // keeps the lowest part, the others follow it named after it and `word`
    // (numbered from 1 when there are three or more). One list step under
    // `label`. The number of parts; 0 (wrong count, no faces, no active
    // subtool) or 1 change nothing.
    int splitBy(const std::vector<int>& parts, const std::string& label, const std::string& word);
    int splitHidden();
    // masked: the fully masked faces (every corner above 0.5) leave;
    // otherwise the faces with an unmasked corner.
    int splitMasked(bool masked);
    // Every loose piece a subtool, or with `similar` the pieces of one point
    // count together.
    int splitParts(bool similar);
    // Subtools of equal polygon count become one (the first of them); the
    // number merged away.
    int mergeSimilar();
    // Adds the visible subtools' levels as one new subtool at the end,
    // joining coinciding points with `weld`; the number of visible subtools
    // (the merge happens at two or more).
    int mergeVisible(bool weld);
    // Most polygons first, stable; the count when the order changed, else 0.
    int autoReorder();
    // Leaves one plain sphere; always one list step.
    void delAll();
    // Keeps only the active subtool; the number deleted.
    int delOther();
    // Renames the active subtool; no undo step, sets the modified flag.
    bool renameTool(const std::string& name);
    // Steps every subtool to its highest (or lowest) level; the steps taken.
    // No undo step, the modified flag untouched, the active index kept.
    int allLevels(bool highest);
    // The faults of the active subtool's current level; zeros without one.
    MeshCheck checkMesh() const;
    // Rebuilds the current level without its faults as "Fix Mesh": the
    // polygons and points removed, 0 when nothing is mended or nothing
    // would be left.
    int fixMesh();

    // --- across subtools, extract and insert, position and size
    // (scene/across_tools.cpp, scene/extract_insert.cpp, scene/tool_box.cpp) ---
    // None writes the status line; 0 (false) means nothing changed and
    // nothing was recorded.
    //
    // Skins every visible subtool's current level as one even mesh "Remesh"
    // at the end of the list (one polygroup per source with groupsBySource);
    // the active subtool stays active. Its polygon count.
    int remeshAll(int resolution, float polish, bool groupsBySource);
    // Moves the active level's points along their normals onto the other
    // visible subtools within reach, as one step "Project All"; the points
    // that found a surface.
    int projectAll(float distance, float mean, float blur, float shell, bool farthest, bool outer, bool inner);
    // The masked part of the active level as a shell subtool "Extract
    // preview" right below it, replacing an older preview; its polygon count.
    int extractPreview(float thickness, float smooth, bool twoSided, bool triCorners, bool rimGroup);
    // Keeps the preview under the active subtool's name and " extract".
    bool extractAccept();
    // List position of the extract preview the next extraction replaces, -1
    // when there is none.
    int32_t extractPreviewShown() const;
    // Adds the named shape below the active subtool (insert) or at the end
    // of the list; the new subtool's place from 1, 0 when none was added.
    int insertPrim(const std::string& name, bool insert);
    // Middle of the bounds of the active subtool's current level; zero
    // without an active subtool.
    vec3 toolCenter() const;
    // toolCenter and toolSize from one pass over the points.
    void toolCenterAndSize(vec3& centre, vec3& size) const;
    // Moves and scales every level (and the morph target, the stored detail
    // and the frozen levels) so the current level's bounds get that centre
    // and size, as one whole-subtool step "Position and Size". False, with
    // nothing changed, without an active subtool or with a non-finite value.
    bool setToolBox(vec3 centre, vec3 size);

    // --- ball figures (scene/ball_figures.cpp, scene/ball_display.cpp) ---
    // The active subtool when it is a ball figure, else null.
    SubTool* activeFigure();
    const SubTool* activeFigure() const;
    // A new figure subtool of one ball, or the standing figure of 21 balls,
    // right below the active one and made active; the subtool-list step
    // "Append" is their only step. A status text; they never fail.
    std::string morvNew();
    std::string morvFigure();
    // The ball edits of the active figure. Each answers a status text, one
    // beginning "error: " when refused (nothing changed, no step), and on
    // success sets the selected ball and rebuilds the display. With `undo`
    // the whole-subtool step is taken first ("MorvSphere: Add", "Move",
    // "Size", "Turn"); delete and insert always take theirs.
    std::string morvAdd(int parent, vec3 center, float radius, bool undo);
    // With carry every ball hanging from n moves by the same offset.
    std::string morvMove(int n, vec3 center, bool carry, bool undo);
    std::string morvRadius(int n, float radius, bool undo);
    // The balls hanging from n then hang from its parent.
    std::string morvDelete(int n);
    // A new ball halfway along the link from n to its parent, at index n.
    std::string morvInsert(int n);
    // Turns what hangs from n about n (a leaf: n about its parent) by
    // `degrees` about `axis`; rebuild false leaves the display as it is.
    std::string morvTurn(int n, vec3 axis, float degrees, bool undo, bool rebuild);
    // The ball of the active figure the ray meets first (the lowest index on
    // a tie; a ball holding the ray's origin is skipped), -1 for none; the
    // hit distance (1e30 for none) into `distance` when given.
    int morvPick(const Ray& ray, float* distance = nullptr) const;
    // Ball n's mirror partner across x = 0, -1 for none.
    int morvTwin(int n) const;
    // The display of a record: a sphere per ball, a tapered tube per link,
    // the sketched balls and the topology as markers; named "MorvSpheres".
    Mesh morvShown(const MorvSub& sub) const;
    // The unified (or adaptive) skin of a record; empty with the reason in
    // `message` when it cannot be made.
    Mesh morvSkinMesh(const MorvSub& sub, bool adaptive, std::string& message) const;
    // Lets the bound sketched balls of a record follow its balls.
    void morvSketchFollow(MorvSub& sub) const;
    // Remakes the mesh of a figure subtool from its record (the skin while a
    // preview is on), keeping its name, and re-poses a mesh it poses; no
    // step. Nothing for null or a subtool that is not a figure.
    void morvRebuild(SubTool* tool);

    // --- ball-figure skins, rig and sketch (scene/ball_skin.cpp,
    // scene/ball_sketch.cpp, features/ball_rig.cpp) ---
    // Balls and links of a record as closed overlapping pieces (the sketched
    // balls too, shown or not): what the skins remesh.
    Mesh morvSolid(const MorvSub& sub) const;
    // The drawn topology of a record as a mesh; empty with the reason when
    // it cannot be made.
    Mesh morvTopoMesh(const MorvSub& sub, std::string& message) const;
    // Adds the unified (or adaptive) skin of the active figure as a new
    // subtool below it (step "Append"); a status text, "error: ..." when
    // refused.
    std::string morvSkin(bool adaptive);
    // The subtool the active figure will pose: index n, or the next one that
    // shows for n < 0; the figure steps into it when no ball lies in its box.
    std::string morvRigSelect(int n);
    // Binds every point of the posed subtool to the links of the figure
    // (bind), or lets it go in its pose; one sparse step "Bind Mesh".
    std::string morvRigBind(bool bind);
    // The figure poses no mesh any more; the mesh stays as it is.
    std::string morvRigDelete();
    // Strokes of sketched balls on the active figure. Begin takes the one
    // step of the stroke ("" on success); Point adds a ball (and its mirror)
    // unless too close to the stroke's last one; End tapers, drops balls
    // lying inside others when asked and rebuilds.
    // Builds the missing BVHs of the other subtools a stroke can land on.
    void morvSketchReach();
    bool morvSketchHit(const Ray& ray, vec3& point) const;
    std::string morvSketchBegin();
    bool morvSketchPoint(vec3 p, float radius, bool mirror);
    std::string morvSketchEnd();
    std::string morvSketchStroke(const std::vector<vec3>& points, float radius, bool mirror);
    int morvSketchErase(const Ray& ray, float radius, bool undo, bool mirror);
    int morvSketchEraseNear(vec3 p, float radius);
    std::string morvSketchClear();
    std::string morvSketchBind();
    std::string morvSketchReset();

    // --- drawn topology of ball figures (scene/ball_topology.cpp,
    // features/ball_topology_draw.cpp) ---
    // The drawing surfaces are the other shown subtools with faces that are
    // no figures. Ready builds their missing BVHs and normals; Hit and
    // Nearest skip surfaces without a BVH and never build anything (Nearest
    // is safe from many threads).
    void morvTopoReady();
    bool morvTopoHit(const Ray& ray, vec3& point, vec3& normal) const;
    bool morvTopoNearest(vec3 p, float maxDist, vec3& point, vec3& normal) const;
    // The triangles and quads of the record's chord-free loops of 3 to
    // topoMaxStrip edges, each once, wound to face along the point normals;
    // five- and six-point loops go to `loops` when given.
    std::vector<Face> morvTopoFaces(const MorvSub& sub, std::vector<std::vector<int>>* loops = nullptr) const;
    // The drawn point of the active figure within `radius` of the ray and
    // nearest its origin, -1 for none.
    int morvTopoPick(const Ray& ray, float radius) const;
    // Adds a point (n < 0) or picks point n, joins it to the selected point,
    // mirrors across x = 0 when asked and selects it; a status text.
    std::string morvTopoClick(int n, vec3 point, vec3 normal, bool mirror, bool undo);
    std::string morvTopoDeletePoint(int n, bool mirror);
    std::string morvTopoClear();
    // The polygons of subtool n (the next suitable shown one for n < 0)
    // become the active figure's topology.
    std::string morvTopoTake(int n);

    // --- own insert brush ---
    // Makes the insert brush from the active subtool (set false) or from
    // every subtool that shows (set true); a status text, "error: ..." when
    // refused (the brush is then unchanged).
    std::string insertCreate(bool set);
    // Adds the insert brush's current part as a new subtool; a status text,
    // "error: ..." when refused.
    std::string insertMeshFromBrush();
    // One copy of the current own part of that size standing along the unit
    // normal n at p on `surface`, into out (named after the part); false when
    // it cannot be made.
    bool ownInsertPart(float size, vec3 p, vec3 n, const Mesh& surface, Mesh& out);
    // A row of own parts along the smooth path through `points` (on `surface`
    // when given) into out; the number of parts with the path length in
    // `length`, or 0 with the reason in `error`.
    int ownInsertAlong(const std::vector<vec3>& points, float size, bool closed, const Mesh* surface, Mesh& out,
                       float& length, std::string& error);

    // --- generated parts ---
    // Adds a base body of the given height and build ("neutral", "male",
    // "female") with its feet at foot as a new subtool; its place from 1, or
    // 0 with the reason in message (the scene is then unchanged).
    int addMannequin(float height, const std::string& build, int detail, std::string& message, vec3 foot);
    // Sweeps a strap, rope, chain or tube (or a row of own parts: "own") of
    // `size` along the smooth path through `points`, on the active subtool's
    // surface or free, as a new subtool right below the active one, which
    // stays active. Its place from 1, or 0 with the reason in message. count
    // receives the links or parts (0 otherwise), length the path length.
    int addCurve(const std::string& kind, const std::vector<vec3>& points, float size, float thickness, bool closed,
                 bool onSurface, std::string& message, int* count = nullptr, float* length = nullptr);
    // Sets a named insert part (or "own") of `size` on the active subtool's
    // surface nearest `point` as a new subtool right below the active one,
    // which stays active. Its place from 1, or 0 with the reason in message.
    int addInsert(const std::string& name, vec3 point, float size, std::string& message);
    // Rebuilds the active subtool as MorvMesh at the resolution, each
    // polygroup on its own (group), the old detail brought back (project,
    // with a blur 0..1) and Morv Polish after (polish); the new polygon
    // count, 0 when nothing was rebuilt (the scene is then unchanged).
    int morvMeshOpts(int resolution, bool group, bool project, float blur, bool polish, const MorvPolishSet& set);

    // --- exact booleans (scene/boolean_exact.cpp) ---
    // Cuts the active subtool with the one right below it as two closed
    // solids (op 0 union, 1 active minus lower, other intersection) and
    // installs the result as the active subtool's only level; the lower one
    // is hidden (boolKeepSolid) or removed. One subtool-list step "Boolean
    // Add", "Boolean Sub" or "Boolean And". The new polygon count, or 0 with
    // `message` replaced by the reason (the scene is then unchanged).
    int exactBoolean(int op, std::string& message);

    // --- solid builders on cells (scene/cell_solids.cpp; Morv Polish in
    // scene/whole_level.cpp, the cutting groups in scene/groups.cpp) ---
    // Morv Polish of the active level in place, one sparse step "Morv
    // Polish"; false (nothing changed) without a level with points or with a
    // value of the set that is not finite.
    bool morvPolish(const MorvPolishSet& set);
    // Makes the shown faces one new polygroup (largest id + 1) that MorvMesh
    // cuts out of the rest, appended to morvSubIds; when every shown group
    // already cuts, they become plain groups again. One whole-subtool step
    // "Group as MorvMesh Sub". The shown faces when marked, minus the number
    // of shown groups when unmarked; 0 (no step) when nothing shows or the
    // new id would not fit below kHiddenBit.
    int groupAsMorvSub();
    // Rebuilds the active subtool on cells as its union (op 0), difference
    // (1, minus the one below) or intersection (2) with the subtool right
    // below it; that one is hidden (boolKeepSolid) or removed. One list step
    // "MorvMesh Add", "MorvMesh Sub" or "MorvMesh And". The new polygon
    // count, 0 when nothing was done (the scene is then unchanged).
    int morvBoolean(int op, int resolution);
    // Hollows the active subtool, leaving a wall `thickness` (0.005..0.45)
    // of its bounding diagonal thick inside it; one whole-subtool step
    // "Create Shell". The new polygon count, 0 when nothing was done (the
    // wall would fill the model, or a value is not finite).
    int morvShell(float thickness, int resolution);

    // --- unified skin (scene/unified_skin.cpp) ---
    // Adds the closed skin of the active subtool's inside cells (resolution
    // cells along its longest side, 8..400), evened by `smooth` (0..30)
    // smoothing rounds and divided min(density, 3) - 1 times, as a new
    // subtool named after it plus " skin" right below it, made active; one
    // list step "Append". The skin's polygon count, 0 (nothing changed) with
    // no active subtool, no faces or nothing closed.
    int makeUnifiedSkin(int resolution, int smooth, int density);

    // --- Silhouette Box (scene/silhouette_box.cpp) ---
    // Rebuilds the active subtool as the solid whose outlines along x, y and
    // z are those of its current level (resolution cells along the longest
    // side, 8..400), its edges rounded by `polish` (0 sharp .. 1): one closed
    // mesh of quads, a few triangles where a quad bends, white, unmasked,
    // group 0, installed as one step "Silhouette Box". The new polygon count,
    // or 0 with nothing changed (no active subtool, no polygons, a flat
    // outline, no cell inside, a polish that is not finite).
    int silhouetteBox(int resolution, float polish);

    // --- subdivision levels ---
    // Empty when the active subtool may be divided, else the reason; `count`
    // receives the polygon count the division would make.
    std::string divideCheck(uint64_t* count) const;
    void divide(bool smooth);
    bool lower();
    bool higher();
    void deleteLower();
    void deleteHigher();

    // --- rebuilding levels (scene/reconstruct.cpp, scene/freeze.cpp) ---
    // Inserts below the lowest level the mesh it could have been divided
    // from (one smooth step), the given level and those above laid out as
    // that division; one whole-subtool step "Reconstruct Subdiv". False, with
    // nothing changed, when there is no active subtool or the lowest level
    // is not the division of a lower one.
    bool reconstructSubdiv();
    // freeze: puts the finest level aside and keeps the lowest one only
    // ("Freeze Subdivision Levels"); false with one level or when frozen.
    // !freeze: divides back to the frozen level count and brings the frozen
    // detail onto the finest level ("Unfreeze Subdivision Levels", one undo
    // step with its divisions); false when not frozen or when a division is
    // refused (the reason in the status, the frozen state kept).
    bool freezeLevels(bool freeze);
    // Empty when a division making `polygons` polygons is within the
    // limits (polygon count, free memory), else the reason.
    std::string divideLimit(uint64_t polygons) const;
    // The most polygons one division may make.
    uint64_t divideMaxPolygons = 64000000;
    // The most points Equalize Surface Area adds.
    int64_t equalizeMaxAdded = 8000000;

    // --- topology repairs of the current level (scene/topology_tools.cpp) ---
    // Each installs its result with replaceMesh under its label and returns
    // what it did; 0 with nothing changed and no undo step otherwise.
    // Pairs of nearly flat neighbouring triangles become quads ("Merge
    // Tris"); the pairs merged.
    int topoMergeTris();
    // Numbers the points in the order the faces first use them, dropping the
    // unused ones ("Optimize Points Order"); points moved plus dropped.
    int topoOptimizeOrder();
    // Deletes the faces whose centre lies below -1e-6 on `axis` (0..2)
    // ("Delete By Symmetry"); the faces deleted, never all of them.
    int topoDeleteSide(int axis);
    // Splits edges longer than 1.6 times the median side, up to six rounds
    // ("Equalize Surface Area"), on a subtool of one level; points added.
    int topoEqualize();
    // Gives every polygroup its own points along its border ("Unweld Group
    // Border"); the point copies added.
    int topoUnweldGroups();
    // Joins the points that share a grid cell of `tolerance` times the
    // bounding diagonal ("Weld Points"); the points joined.
    int topoWeld(float tolerance);

    // --- VazedEzar and live subdivision (scene/previews.cpp) ---
    // Both previews show at most this many polygons.
    static constexpr uint64_t kPreviewMaxPolygons = 24000000;
    // Switch a preview of the active subtool on (with its settings) or off;
    // no undo step. The status text, "error: ..." when refused (nothing then
    // changes).
    std::string vazedEzar(bool on, int kind, float size);
    std::string liveSubdivision(bool on, int smooth, int flat);
    // The polygons live subdivision would show on F polygons (P1 after one
    // division, q the grid level), giving up divisions, smooth ones first,
    // while more than the limit would show; smooth and flat are updated.
    static uint64_t liveEstimate(uint64_t F, uint64_t P1, int q, int& smooth, int& flat);
    // Make what the preview shows real geometry as one undo step; false with
    // the reason in `msg` when refused (nothing then changes).
    bool applyVazedEzar(std::string& msg);
    bool applyLiveSubdivision(std::string& msg);

    // --- DuriVozi (scene/durivozi.cpp) ---
    // Rebuilds the active subtool's current level as quads that follow its
    // shape and installs them as its only level, one undo step "DuriVozi";
    // false with the reason in err when nothing changed.
    bool duriVozi(const flow::Settings& settings, flow::Report* report, std::string& err);

    // --- gizmo transform ---
    // What a gizmo drag moves; a point is masked when its mask is above 0.
    enum GizmoTarget : int
    {
        kGizmoUnmasked = 0,  // everything when no point is masked
        kGizmoMasked = 1,
        kGizmoWhole = 2,
    };
    bool gizmoWeights(GizmoTarget target, std::vector<float>& weights, bool& whole);
    vec3 gizmoPivot(GizmoTarget target);
    bool gizmoBegin(GizmoTarget target);
    void gizmoPreview(const mat4& m);
    // f(point index, saved position) -> new position; called from several
    // threads at once.
    void gizmoPreviewMap(const std::function<vec3(uint64_t, vec3)>& f);
    void gizmoCancel();
    int gizmoEnd(const char* label);
    // Applies m to every level and the stored detail as one undo step.
    void transform(const mat4& m, const char* label);

    // --- replay and stroke curves (the stroke library builds these) ---
    // Lays the record on the active subtool (one undo step); false when
    // nothing was laid.
    bool replay(const StrokeRec& rec);
    // Lays every recorded stroke moved by `offset`; returns how many were laid.
    int replayAll(vec3 offset);
    // Lays `rec` as the new last stroke, first taking the last stroke back
    // while its step is still on top of the undo stack.
    bool transformLast(const StrokeRec& rec);
    // Makes a curve from drawn points (resampled, smoothed, snapped) and
    // appends it, laying the brush along it with `apply`; the curve count,
    // 0 when no curve was made.
    int curveAdd(const std::vector<vec3>& drawn, const BrushSettings& settings, bool apply);
    // Lays the brush along curve i, replacing its previous application while
    // that is still on top of the undo stack; true when laid.
    bool curveApply(int i, const BrushSettings& settings);
    // Moves point j of curve i by d and drags the curve along (unit radius r).
    void curveMove(int i, int j, vec3 d, float r);
    // One smoothing pass over curve i, or over every curve when i < 0.
    void curveSmooth(int i);
    void curvesDelete();
    // Forgets every curve's application: the next one keeps what was laid.
    void curvesSnapshot();
    // Adds curves along the open borders, polygroup borders and creased
    // sides of the active level; returns how many were added.
    int curveFrame(bool border, bool groups, bool creases);

    // --- contact points and Sculpt HD (features/) ---
    // Ties contact slot k (0..2) of the active subtool at the surface point
    // nearest p to the nearest point of another shown subtool (one undo step
    // "Contact Point"); false when refused, nothing then changes.
    bool contactSet(int k, vec3 p);
    // Empties the three contact slots of the active subtool (one undo step
    // "Delete Contacts" when one was set).
    void contactDelete();
    // Moves the active subtool as one piece (every level, the morph target,
    // the contact points) so its contact points come the strength's fraction
    // of the way to their places on the other subtools (one undo step "Apply
    // Contacts"); the contacts that took part, 0 when nothing changed.
    int contactApply();
    // Divides the faces round p finer by `levels` HD levels (at most the
    // subtool's own count) in a round region (else a cube round p) within
    // `budget` points, one undo step "Sculpt HD"; the points added, 0 when
    // nothing changed.
    int sculptHD(vec3 p, int levels, bool round, uint64_t budget);

    // --- crease tags and edge loops (scene/creases.cpp, scene/edge_loops.cpp,
    // scene/masked_border.cpp) ---
    // Tags sides of the active level's faces as creased: mode 0 the shown side
    // of the border of what shows, 1 every side of a shown face, 2 sides where
    // the surface turns by at least `degrees`, 3 polygroup borders. One
    // "Crease" step; the number of side bits newly set (0: nothing changed).
    int creaseEdges(int mode, float degrees);
    // Takes tags off: mode 0 on shown faces, 1 all, 2 on polygroup borders.
    // One "Uncrease" step; the number of bits cleared.
    int uncreaseEdges(int mode);
    // The number of tagged sides on the active level (both sides of an edge
    // count).
    int creaseCount() const;
    // Loops of polygons on both sides of every polygroup border (1 to 8 on
    // each side), after `polish` (0..1, negative: none) evens the borders.
    // Only on a subtool with one level. The new polygon count.
    int groupsLoops(int loops, float polish, bool triangles);
    // A ring of polygons on the shown side of the border of what shows; what
    // shows is pushed along its normals by displace x 5% of the box
    // diagonal. The new polygon count.
    int edgeLoopBorder(bool crisp, float displace);
    // Cuts every creased edge off with 1 to 12 strips, round above 1, of
    // width 0..1 (a fraction of the box diagonal / 10 with `constant`, else
    // of the shortest side). The new polygon count.
    int bevelCreases(float width, int resolution, bool constant);
    // Cuts the polygons where the mask passes 0.5 and moves the masked side
    // into a new polygroup. The number of new points.
    int edgeloopMaskedBorder();

    // --- panels, loop deletion and clipping (scene/panel_loops.cpp,
    // scene/loop_delete.cpp, scene/clip_screen.cpp) ---
    // Turns every shown polygroup into a bevelled panel; installs the result
    // as the only level ("Panel Loops"). The shown polygons used, 0 when
    // nothing shows or a setting is not finite.
    int panelLoops(const PanelSet& set);
    // Takes out (or with `align` lines up) the loops across which the surface
    // turns by at most `angle` degrees and whose merged polygons stay within
    // `aspect`, in passes; one step "Delete Loops" or "Align Loops". Delete
    // needs a subtool with one level. The loops done, 0 when none.
    int deleteLoops(float angle, float aspect, bool partial, bool groups, bool align);
    // Presses the shown points past a screen shape (0 line a-b, 1 box with
    // corners a and b, 2 circle round a of `radius` heights) onto it, parallel
    // to the screen; `flip` the other side; `band` > 0 limits a line to that
    // distance; `polygroup` puts the faces pressed flat in a new polygroup.
    // One step "Clip"; the points moved, kept for unclip.
    int clipScreen(const ScreenView& view, float aspect, int shape, vec2 a, vec2 b, float radius, bool flip,
                   float band, bool polygroup);
    // Takes the last clip back while its step is done and the subtool's level
    // keeps its topology; one step "Unclip". The points taken back, 0 none.
    int unclip();

    // --- UV maps (features/uv_create.cpp, features/uv_adjust.cpp,
    // features/uv_morph.cpp; uvMorphBack in scene/uv_flat.cpp) ---
    // Operations on the active subtool's current level answer with a status
    // sentence ("error: ..." when refused: nothing then changes and no undo
    // step is taken). A change is one whole-subtool undo step and a new
    // uvStamp.
    // The current level holds one UV record per polygon.
    bool uvHas() const;
    // A new map of one kind: auv, guv, puv, tile, cylinder, planar, sphere,
    // box, boxtiles or fiber.
    std::string uvCreate(const std::string& kind);
    std::string uvDelete();
    // flipu, flipv, switch, cycle or adjust (by uvAdjU, uvAdjV).
    std::string uvAdjust(const std::string& word);
    std::string uvInfo() const;
    // Summed UV area of the polygons (overlaps count twice); 0 without a map.
    float uvCoverage() const;
    // The map's polygon sides drawn into a size x size RGB picture (size
    // clamped to 64..8192, row 0 at the top); false with `message` set and
    // `pixels` untouched without a map.
    bool uvLayoutImage(int size, std::vector<uint8_t>& pixels, std::string& message) const;
    // Lays the active subtool out flat as its map (on) or brings it back
    // (off); no undo step.
    std::string uvMorph(bool on);
    // Brings the flat subtool back into its own shape and drops the undo steps
    // taken on the flat layout; false when nothing is flat.
    bool uvMorphBack();
    // The subtool the project file stores for t: the saved shape of a flat one.
    const SubTool& storedTool(const SubTool& t) const;

    // --- texture maps (features/texmap.cpp, features/texmap_files.cpp,
    // features/paint_from.cpp) ---
    // Operations on the active subtool answer with a status sentence
    // ("error: ..." when refused: nothing then changes and no undo step is
    // taken). A new picture is one whole-subtool undo step that shares,
    // never copies, the pixels, and gets a new stamp.
    // The map's colour at (u, v), repeating, nearest pixel; white without a
    // map; u or v that is no finite number reads as 0.
    static vec3 texAt(const TexMap& map, float u, float v);
    // A new UV Map Size square map: blank, morvpaint, mask, uvmap, uvcheck,
    // vertexorder or polyorder.
    std::string texNew(const std::string& kind);
    std::string texDelete();
    // color, material (main everywhere) or gradient (second at the bottom to
    // main at the top).
    std::string texFill(const std::string& kind, vec3 main, vec3 second);
    // Carries the colours of the UV polygons 16 pixels outward.
    std::string texFixSeam();
    // A picture file (at most 8192 pixels on a side) becomes the map.
    std::string texImport(const std::string& path);
    // Writes the map as an RGB PNG, the top row of the picture first.
    std::string texExport(const std::string& path) const;
    // MorvPaint of the current level from the polygroups or from the map;
    // one sparse undo step each.
    std::string groupsToPaint();
    std::string texToPaint();

    // --- services used by undo ---
    // Puts back the colours of strands lit by the groom stroke and forgets
    // the groomed subtool.
    void groomUnlight();
    // Re-poses the rig-bound mesh, or unbinds when figure or mesh are gone.
    void morvRigApply();

private:
    // Installs m as the only level of the step's subtool and pushes the step.
    void installOwned(UndoPtr step, Mesh m);
    // Installs a boolean's solid as the active subtool's only level after a
    // list step under `label`, and uses up (or hides) the subtool below; the
    // new polygon count.
    int installCombined(Mesh m, const char* label);
    void pushStep(UndoPtr step);
    void pushLiveCompleted(UndoPtr step, const std::vector<int32_t>& replaced, const std::vector<int32_t>& groups);
    void endRig();
    // Ends the states naming a subtool outside `tools` (all: any subtool).
    void forgetTools(bool all);
};

// Renews t's recording base: copies of its current level's positions,
// colours and mask.
void startRec(SubTool& t);

