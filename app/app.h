// The application object: one instance for the whole run, holding every
// piece of state that outlives a frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/dir_watch.h"
#include "app/file_browser.h"
#include "app/layout.h"
#include "core/camera.h"
#include "core/math.h"
#include "core/sysmem.h"
#include "ops/durivozi.h"
#include "render/render.h"
#include "scene/deformers.h"
#include "scene/scene.h"
#include "script/script.h"
#include "sculpt/brush.h"
#include "sculpt/stroke.h"
#include "update/release.h"

struct GLFWwindow;
struct ImDrawList;
struct ImVec2;
typedef unsigned int ImU32;

struct App
{
    // One row of a palette as filed from the menu table.
    struct PalRow
    {
        int command = -1;      // index in commands
        std::string group;     // section
        std::string subgroup;  // subsection
        std::string path;      // the row's name, unique within its palette
        std::string label;     // the menu-table row's label; empty for list cells
        int row = -1;          // line of its cell within the section; -1 no cell
        float x = 0, width = 0, height = 0;  // the cell, in palette units
    };

    // One frame of pointer input as the viewport reads it from the
    // interface library; buttons 0 left, 1 right, 2 middle.
    struct PointerInput
    {
        float x = 0, y = 0;    // window pixels
        float dx = 0, dy = 0;  // movement this frame
        std::array<bool, 3> down{};
        std::array<bool, 3> pressed{};  // went down this frame
        float wheel = 0;
        bool ctrl = false, shift = false, alt = false;
        bool uiWantsMouse = false;
    };

    // One queued synthetic input event.
    struct FakeMouse
    {
        float x = 0, y = 0;   // fractions of the viewport, when no target
        int state = -1;       // -1 move, 1 press, 0 release
        std::string target;
        int waited = 0;
        int mods = 0;         // Ctrl 0x1000, Shift 0x2000, Alt 0x4000
        int key = 0;
        std::string text;
        float fx = 0.5f, fy = 0.5f;
    };

    // A registered item rectangle in interface pixels; visible 1 or 0.
    struct ItemRect
    {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float visible = 0;
    };

    // The one interface drag in progress; none while kind is 0.
    struct DragState
    {
        int kind = 0;  // 0 none, 1 item, 2 palette
        std::string id;
        int shelf = -1;
        int place = -1;
        std::string from;
        bool moved = false;
        std::array<float, 2> start{0, 0};
        std::array<float, 2> grab{0, 0};
    };

    // One inbox file as a scan lists it.
    struct ControlFile
    {
        std::string name;
        int64_t size = -1;  // bytes; -1 when it cannot be read
        int64_t time = 0;   // modification time, nanoseconds
        bool watched = false;  // a plain file whose every change the inbox's notices report
        bool operator==(const ControlFile& o) const { return size == o.size && time == o.time && name == o.name; }
    };

    // program state
    bool quit = false;
    std::string selftestPath;
    int exitCode = 0;
    bool runMode = false;
    // control folder
    std::string controlDir;
    bool controlOn = false;
    double nextControlPoll = 0;          // glfwGetTime seconds of the next inbox scan
    std::vector<ControlFile> controlSeen;  // the previous scan, sorted
    std::vector<ControlFile> controlStuck; // taken scripts that could be neither deleted nor renamed
    bool controlRunning = false;
    // The running script whole; its lines are cut from it as they run.
    std::string controlText;
    size_t controlPos = 0;        // byte where the next line starts; past the end when every line ran
    size_t controlNextLine = 0;   // lines run so far
    ScriptResult controlResult;
    std::string controlLogPath, controlName;
    DirWatch controlWatch;     // change notices of the inbox
    // configuration
    std::string configDir;
    // file from the command line
    std::string fileToOpen;
    // update address
    std::string updateFeed;
    // information windows
    bool configGiven = false;
    bool openAbout = false;
    bool openWelcome = false;
    bool openUpdates = false;
    bool aboutShown = false;
    bool startDone = false;
    // The texts of the information window drawn this frame, in order.
    std::vector<std::string> infoTexts;
    // update check and installation
    // One check or download shared with its detached thread: the thread
    // writes ok, found, error and setupPath, then sets done to 1.
    struct UpdateJob
    {
        std::atomic<int> done{0};
        bool ok = false;
        upd::FoundRelease found;
        std::string error;
        std::string setupPath;
    };
    int updateState = 0;  // 0 idle, 1 checking, 2 newer found, 3 downloading, 4 message shown
    bool updateAuto = false;
    std::string updateText;
    std::shared_ptr<UpdateJob> updateJob;
    double lastUpdateCheck = 0;  // program clock of the last check or six-hourly test
    // Set by tests only: the public key the checks trust instead of the
    // built-in one, and the receiver of what openInWindows hands over.
    static const char* releaseKeySeam;
    static std::function<void(const std::string&)> openerSeam;
    // The update steps with the clocks passed in: the program clock and the
    // seconds since 1970.
    void checkForUpdatesAt(bool automatic, double clock, int64_t now);
    void automaticChecks(double clock, int64_t now);
    void updateTick();
    void startUpdateDownload();
    // sizes and scales
    std::array<int, 2> virtualSize{0, 0};
    float contentScale = 1;
    float contentScaleOption = 0;
    float uiSize = 1;
    bool uiSizeSet = false;
    // window
    GLFWwindow* window = nullptr;
    // document
    Scene scene;
    // renderer, started by init
    Renderer renderer;
    // camera
    Camera camera = startCamera();
    // display settings copied into every draw
    RenderSettings view;
    // the brush in hand
    BrushSettings brush;
    // interface metrics
    float uiScale = 1;
    const float titleBarH = 24;
    const float menuRowH = 24;
    const float menuButtonH = 22;
    const float noteLineH = 22;
    const float shelfThick = 54;
    const float leftShelfW = 100;
    const float rightShelfW = 52;
    const float trayEdgeW = 14;
    const float paletteW = 250;
    const float bottomStripH = 12;
    const float trayTitleH = 29;
    const float bodyInset = 29;
    const float bodyW = 190;
    const float libraryStripH = 178;
    const float libraryItemH = 22;
    bool ownTitleBar = false;
    // size and model frame
    float drawSize = 0.15f;
    float modelRadius = 1;
    vec3 modelCentre;
    // Scatter Replace's turn through its shapes; 0 at start, never saved.
    int scatterReplaceTurn = 0;
    // operation parameters of the base commands
    int liveSmoothLevels = 2;
    int liveFlatLevels = 0;
    flow::Settings duriVozi;  // DuriVozi Polygons, Follow Bends, Symmetry X, Quads Only, smooth passes
    int vazedTile = 0;
    float vazedHeight = 1;
    int morvMeshResolution = 128;
    float decimateKeep = 25;  // per cent
    float extractThickness = 0.04f;
    float deformAmount = 0.25f;
    bool smoothWhenDividing = true;
    // Divide's note and the subtool, level, level count and polygon count it
    // was made for; made again when one of them differs.
    struct DivideNote
    {
        const SubTool* tool = nullptr;
        int level = -1;
        size_t levels = 0;
        size_t faces = 0;
        std::string text;
    };
    DivideNote divideNote;
    // The 3D Print Check panel's last count: the subtool, the polygons of its
    // level then, and its open holes.
    const SubTool* printTool = nullptr;
    size_t printFaces = 0;
    int printHoles = 0;
    // viewport tools
    int curveTool = 0;    // curve kind 1..5, 0 none
    int insertTool = -1;  // insert part, -1 none
    int groomTool = -1;   // groom brush 0..8, -1 none
    int stampTool = -1;   // stamp shape 0..7, -1 none
    int maskTool = 0;     // 1 lasso, 2 box, 0 none
    int showTool = 0;     // show-only: 1 lasso, 2 box, 0 none
    int clipTool = 0;     // 0 none
    int gizmoMode = 0;    // 1 move, 2 rotate, 3 scale, 0 none
    bool gizmoMasked = false;  // the Gizmo acts on the masked part
    int64_t gizmoKey = -1;  // -1: the gizmo places itself again
    // The gizmo's placement and its running drag.
    vec3 gizmoCentre;  // pivot: the fixed point of turns and scales
    vec3 gizmoDrawn;   // where it is drawn and picked; follows a Move drag
    std::array<vec3, 3> gizmoAxes{{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)}};
    int gizmoHandle = -1;  // 0, 1, 2 axis X, Y, Z; 3 middle; -1 none
    vec2 gizmoPress;       // view pixels where the drag began
    int gizmoKind = 0;     // 0 move, turn or scale; 1 mask along; 2 inflate; 3 trim; -1 ended early
    std::vector<float> gizmoMask;  // the mask when a mask-along drag began
    vec3 gizmoAxis;                // axis of a mask-along drag
    // Gizmo and unit preferences (with the sizes, steps and mask passes below):
    // the Preferences commands and `ui pref` set them; they start at these
    // values every run.
    bool gizmoPerspective = false;
    bool gizmoDial = false;
    bool gizmoAlign = true;
    bool gizmoInflate = false;
    bool gizmoTrim = false;
    int units = 0;  // 0 mm, 1 cm, 2 m, 3 in, 4 ft
    int minorTicks = 0;
    int majorTicks = 0;
    int pickTool = -1;    // armed one-click point tool, -1 none
    int lastTool = 0;     // last-stroke transform: 1 move, 2 scale, 3 turn
    int trackKind = 2;    // the track Backtrack turns on: 1 plane, 2 line, 3 spline, 4 path
    bool addToRecording = false;  // Record Strokes keeps the strokes recorded before
    // What Frame Mesh lays curves along.
    bool frameBorder = true;
    bool frameGroups = false;
    bool frameCreasedEdges = false;
    bool editMode = true;
    bool ctrlShiftLasso = false;
    bool curveMode = false;
    bool subtract = false;
    vec3 secondColor{1, 1, 1};
    // Screen shapes and curves in progress, drawn by the cursor overlays.
    std::vector<vec2> shapePoints;  // window pixels
    bool showDrag = false;
    bool showLasso = false;
    bool clipDrag = false;
    bool clipBrushRadius = false;  // a curve clip presses only within the brush radius of the line
    bool clipPolygroup = false;    // every clip groups the polygons it pressed flat
    std::vector<vec3> curvePoints;             // the curve being drawn
    std::array<int, 2> curveGrab{{-1, -1}};    // curve and point of a curve-point drag
    // Curve-point and last-stroke drags, and the Sculpt HD click's region.
    bool curveMoved = false;  // the grabbed curve point moved in this drag
    StrokeRec lastCopy;       // the last stroke as it was at the press
    vec3 lastGrab;            // the surface point of the press
    vec3 lastAxis;            // normal of the active level's face nearest the stroke's first point
    vec2 lastPress;           // pointer at the press, window pixels
    vec2 lastMouse;           // pointer in the drag's previous frame
    bool hdRound = true;      // "RadialRgn": Sculpt HD divides a round region
    double groomUnlight = 0;  // window-system time to put the groomed strands back; 0 none
    vec3 groomAnchor;         // where the groom drag laid its last dab
    bool groomAlt = false;    // Alt was held at the groom press
    // viewport drag state
    int dragMode = 0;    // 0 none, 1 stroke, 2 orbit, 3 pan, 4 zoom, 5..13 tool drags
    int dragButton = 0;  // 0 left, 1 right, 2 middle
    bool pressTaken = false;
    // The running ball drag of a figure (state 11), from the press on.
    struct BallDrag
    {
        int ball = -1;  // the ball dragged, -1 none
        int twin = -1;  // its mirror partner or mirror copy, -1 none
        int kind = 0;   // 0 add (size by dragging), 1 move, 2 turn, 3 size
        float pressX = 0;
        vec3 centre;      // the ball's centre at the press
        float radius = 0; // its radius at the press
        std::vector<vec3> start;  // every ball's centre at the press
    };
    BallDrag ballDrag;
    // A clicked ball's radius as a part of the figure's box diagonal
    // (Preferences "MorvSphere Min Draw Radius").
    float minDrawRadius = 0.03f;
    bool hoverHit = false;
    MeshHit hover;
    int hoverGroup = 0;
    // camera drags
    int orbitAxis = 2;  // 0 Rot XYZ, 1 Rot X, 2 Rot Y, 3 Rot Z
    bool localOrbit = false;
    bool orbitPivoted = false;
    // the interactive stroke and Mouse Average
    Stroke stroke;
    int mouseAverage = 1;
    std::array<vec2, 16> averageRing{};
    int averageCount = 0;
    // item rectangles
    std::map<std::string, ItemRect> itemRects;
    // synthetic input
    std::string fakeError;
    std::vector<FakeMouse> fakeQueue;
    int fakeMods = 0;
    // frame statistics, first part
    std::array<double, 60> frameGaps{};
    std::array<double, 60> frameWork{};
    int statFrames = 0;
    double lastFrameStart = 0;
    double dragSlowest = 0;
    double lastDragSlowest = 0;
    bool dragTiming = false;
    double viewportMs = 0;
    double drawMs = 0;
    std::array<double, 2> dragSlowestParts{};
    std::array<double, 2> lastDragSlowestParts{};
    // Transform preferences read while the view moves
    bool prefDots = false;
    bool prefDynamic = false;
    // tool-command values
    float normalsAngle = 30;
    bool alignMaskLineToAxis = true;
    // Make Unified Skin's settings and the level Sculpt HD divides to; the
    // sliders keep them whole.
    float skinResolution = 128;
    float skinSmooth = 4;
    float skinDensity = 1;
    float sculptHdSubdiv = 1;
    float gizmoHandleSize = 1;
    float gizmoAxisLength = 1;
    float gizmoSnapDistance = 13;
    int rotationSteps = 10;
    int maskBlurStrength = 1;
    int maskSharpenStrength = 1;
    float unitsScale = 1;
    int pickedGroup = 0;  // the polygroup the polygroup commands act on
    float poseSymmetryAmount = 0.5f;
    float layerIntensity = 1;
    // Set while a Layer Intensity value waits in layerIntensity for the
    // left button to be let go (layerPendTick applies it).
    bool layerPend = false;
    // Frames a second at which MDD layers play; 0 keeps them still.
    float mddSpeed = 0;
    float creaseTolerance = 30;
    int bevelResolution = 1;
    float bevelWidth = 20;
    float groupCoverage = 1;
    float groupCluster = 1;
    float frontAngle = 60;
    float paintTolerance = 0.3f;
    // Remesh All, Project All and Extract settings (fractions stored 0..1).
    float remeshResolution = 128;
    float remeshPolish = 0.2f;
    bool remeshGroups = true;
    float projectDistance = 0.2f;
    float projectMean = 0;
    float projectBlur = 0.1f;
    float projectShell = 0;
    bool projectFarthest = false;
    bool projectOuter = false;
    bool projectInner = false;
    // Extract New Subtool from Mask: its smoothing, the piece as thick
    // inward as outward, triangles at its corners, its rim a polygroup.
    float extractSmooth = 0.1f;
    bool extractDouble = false;
    bool extractTCorner = false;
    bool extractTBorder = false;
    // Solid builders: Morv Polish, the MorvMesh options, shell and
    // Silhouette Box (fractions stored 0..1).
    MorvPolishSet polishSet;
    bool morvMeshGroup = false;
    bool morvMeshPolish = false;
    bool morvMeshProject = false;
    float morvMeshBlur = 0.1f;
    float shellThickness = 0.08f;
    float silhouetteRes = 64;
    float silhouettePolish = 0.3f;
    // Edge-loop, panel and loop-deleting settings, as the sliders show them.
    bool edgeLoopCrisp = false;
    float edgeLoopDisplace = 0;
    float groupsLoopsCount = 1;
    float groupsLoopsPolish = 0;
    bool groupsLoopsTriangles = true;
    PanelSet panelSet;
    float loopsAngle = 15;
    float loopsAspect = 4;
    bool loopsPartial = false;
    bool loopsGroups = false;
    // The position and size sliders' pending box, applied by boxTick when
    // the left button is up, and the cache of toolBox.
    bool boxPending = false;
    vec3 boxCenter;
    vec3 boxSize;
    struct ToolBoxCache
    {
        const void* points = nullptr;
        uint64_t count = 0;
        uint64_t undoSteps = 0;
        uint64_t undoTop = 0;
        int64_t frame = 0;
        bool valid = false;
        vec3 center, size;
    };
    ToolBoxCache toolBoxCache;
    // Set by tests: 0 or 1 stands for the left mouse button; -1 asks Dear
    // ImGui.
    int heldLeft = -1;
    // Crease, polygroup and subtool-list command settings.
    bool bevelConstant = false;
    bool frontAdditive = false;
    float maskTolerance = 0;
    std::array<std::vector<bool>, 4> visibilitySets;  // visible flags by list position
    bool listIcons = false;
    bool listAll = false;
    int appendShape = 0;  // 0..12, the shape Append and Insert add
    bool mergeWeld = true;
    int heldShift = -1;
    float noiseScale = 0.15f;
    float noiseStrength = 0.02f;
    float meshDepth = 0.5f;
    float grabDepth = 1;
    float maskAdjustBlur = 2;
    float occlusionIntensity = 1;
    float aoScanDistance = 0.3f;
    float aoAperture = 0.6f;
    // Mask-by settings in their shown units (smoothness falloff stored as a
    // fraction); empty profiles are not drawn.
    float cavityIntensity = 50;
    float cavityBlur = 1;
    std::vector<float> cavityProfile;
    float smoothnessRange = 30;
    float smoothnessFalloff = 0;
    float peaksRange = 20;
    float peaksCoverage = 15;
    bool featuresBorder = true;
    bool featuresGroups = true;
    std::vector<float> maskAdjustProfile;
    // Morph Amount, a percentage from -100 to 100.
    float morphAmount = 100;
    // The lasso and box mask drags reach the far side of the model too.
    bool maskThrough = false;
    int newAlphaWidth = 256;
    int newAlphaHeight = 256;
    int meshResolution = 64;
    int meshSmooth = 2;
    // The alpha-making commands: Export Alpha writes the working alpha (else
    // the one picked); Make 3D Mesh mirrors the front at the back. grabDepth
    // is Grab Depth's depth factor.
    bool exportProcessed = false;
    bool meshDoubleSided = false;
    // The Noise Editor: the set its commands edit, the copied set, whether a
    // finished change waits for the noise tick, and whether the editor
    // speaks for the brush in hand (else for the active subtool). noiseSNorm
    // is the normal smoothing (0..1) the noise is laid with.
    NoiseSet noiseEdit;
    NoiseSet noiseClip;
    bool noiseClipFilled = false;
    bool noiseDirty = false;
    bool noiseForBrush = false;
    float noiseSNorm = 0;
    // Tool > Deformation: the axes the deformers and Mirror Subtool act
    // along (x, y, z), Keep Form of the slider deformations, whether the
    // repeats hold masked points, each slider's value (non-zero only between
    // a drag and the tick that applies it) and the row waiting for that tick
    // (-1 none). quickRes: the cells of a quick mesh along x, y, z (1..128).
    std::array<uint8_t, 3> deformAxes{{0, 1, 0}};
    bool deformKeepForm = true;
    bool repeatUsesMask = true;
    std::vector<float> deformValues = std::vector<float>(deformList().size(), 0.0f);
    int deformPending = -1;
    std::array<int, 3> quickRes{{8, 8, 8}};
    float liveMorvDetail = 0.7f;
    float liveMorvDetailOwn = 0.7f;  // the brush's own; liveMorvDetail is the shared one
    // The falloff editor: six handles from the brush's middle (0) to its rim
    // (1), and whether the brush's falloff curve holds them (else the
    // falloff follows the hardness and the handles only picture it).
    std::array<float, 6> falloffPoints{{1, 0.9216f, 0.7056f, 0.4096f, 0.1296f, 0}};
    bool falloffCustom = false;
    bool curveFalloffDrag = false;  // the curve falloff editor is being dragged
    float curveSnapDistance = 20;
    vec3 mainColor{1, 1, 1};
    // synthetic pointer
    std::array<float, 2> fakePointer{0, 0};
    // viewport rectangle: x, y, width, height in interface pixels
    std::array<float, 4> viewRect{0, 0, 1, 1};
    // interface arrangement
    Layout layout;
    // commands
    std::vector<Command> commands;
    std::map<std::string, int> commandIndex;
    size_t builtinKeysKept = 0;  // commands whose built-in keys finishCommands has copied
    // prompts and popups
    bool openAsk = false;              // request to open the ask prompt
    std::array<char, 1024> askBuffer{};  // the text typed into it
    std::string askTitle;
    std::string askHint;
    std::function<void(const std::string&)> askDone;  // called with the typed text
    browse::Browser browser;  // the file browser of the file prompts
    std::string errorText;
    bool openError = false;
    std::function<void()> unsavedAction;
    bool openUnsaved = false;
    // Set while "Discard changes" runs the kept action: its own unsaved
    // check lets it through, the modified flag stays.
    bool unsavedDiscarded = false;
    // Quick Search, the script windows, What's New and the shortcuts
    bool openQuickSearch = false;
    std::array<char, 128> quickQuery{};
    int quickPick = 0;
    bool openScriptOutput = false;
    bool openScriptCommands = false;
    bool openWhatsNew = false;
    bool openShortcuts = false;
    // Raised by a file or text prompt that refused to open for want of a
    // window; the menu hook reads and clears it.
    bool promptRefused = false;
    bool whatsNewShown = false;
    // window title
    std::string lastTitle;
    // screenshots
    std::string viewShotPath;
    int frameNo = 0;
    std::string windowShotPath;
    int windowShotWait = 0;
    bool takingWindowShot = false;
    // Earlier paths of window screenshots asked for while one was pending;
    // they are saved from the same frame.
    std::vector<std::string> windowShotMore;
    // script environment: pointers set by init, hooks filled by the window
    ScriptEnv env;
    // script runs
    std::string lastTranscript;
    // virtual-size target
    unsigned msFbo = 0, msColor = 0, msDepth = 0, resolveFbo = 0, resolveColor = 0;
    // interface shell state
    std::string section;
    std::string openMenu;      // the palette open from the menu bar
    std::string hotkeyTarget;  // id of the command whose key is being captured
    int hotkeyDoneFrame = -1;  // frame in which the last capture or picker choice ended
    std::vector<int> fireQueue;
    std::array<bool, 2> trayScrollReset{};  // per tray: scroll back to the top at the next draw
    std::map<std::string, std::vector<PalRow>> palRows;
    // The map a later filing replaced, kept until the next one so that rows
    // a caller or a palette being drawn still holds stay valid.
    std::map<std::string, std::vector<PalRow>> palRowsRetired;
    std::map<std::string, unsigned> thumbs;  // thumbnail key -> texture, 0 none
    DragState drag;
    // interface frame
    bool cleanTitle = false;  // no version, frame rate or control label
    bool customizing = false;
    std::array<char, 64> customizeFilter{};  // the customize list's find text
    bool customizeShown = false;  // the customize window was placed since customize mode went on
    bool libraryOpen = false;
    // --- Library lists and thumbnails (app/library.cpp, app/thumbs.cpp) ---
    // One picture of the Library: built-in (no file) or read from a file.
    struct LibImage
    {
        std::string name;  // the built-in name, or the file name without extension
        std::string file;  // the picture file's path; empty for a built-in
        BrushImagePtr image;
    };
    // One brush preset file of the Library.
    struct Preset
    {
        std::string name;  // the file name without extension
        std::string path;
    };
    std::vector<LibImage> libAlphas;    // built-ins, then the Alphas folder, then added
    std::vector<LibImage> libTextures;  // built-ins, then the Textures folder, then added
    std::vector<Preset> libPresets;
    int libraryTab = 0;  // 0 Projects, 1 Brushes, 2 Alphas, 3 Textures, 4 Materials
    // The Projects folder's project files as the strip last listed them, and
    // its change notices.
    std::vector<std::string> libProjects;
    DirWatch projectsWatch;
    // configDir/Library/sub (the Library folder itself for an empty sub).
    std::string libraryDir(const std::string& sub) const;
    // Copies a picture file into the Library's Alphas or Textures, lists it
    // and puts it on the brush: the success sentence or "error: ...".
    std::string importImage(const std::string& path, bool texture);
    // Registers the item command of one Library alpha or texture, which finds
    // its picture by name when it runs.
    Command& addLibraryItem(bool texture, const std::string& name);
    // Uploads width x height RGBA pixels (top row first) as a texture: its
    // name, 0 without a current OpenGL context.
    unsigned makeTexture(const uint8_t* pixels, int width, int height);
    // --- Brush presets and the brush file commands (app/brush_preset.cpp,
    // app/cmd_brush_file.cpp, app/library_command.cpp) ---
    // The preset file the brush in hand was last loaded from, saved to or
    // cloned to; who made the brush in hand (written as its credit line).
    std::string brushFile;
    std::string brushCredit;
    // The brush in hand, the draw size and the credit as preset text.
    std::string brushPresetText() const;
    // Puts preset text onto the brush in hand; false with "this is not an
    // Daskolin brush" in error (and nothing changed) without the header line.
    bool applyBrushPreset(const std::string& text, std::string& error);
    // Forgets the thumbnail under key, freeing its texture.
    void dropThumb(const std::string& key);
    Renderer thumbRenderer;  // makes the rendered thumbnails only
    unsigned markTexture = 0;
    float menuLines = 1;
    float menuBottom = 0;
    std::vector<std::string> faults;  // layout faults of this frame, at most 400
    std::vector<std::pair<std::string, std::array<float, 4>>> dropTargets;
    bool drawAll = false;  // draw every palette row, on screen or not
    // popped item: the slider or widget shown at the mouse
    std::string popId;
    std::array<float, 2> popPos{0, 0};
    int popFrames = 0;
    // shelves: each side's rectangle (x0, y0, x1, y1) and drawn entries of
    // the last frame, and its scroll offset in pixels
    struct ShelfSlot
    {
        int place = -1;  // the entry's position in the shelf's list
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::array<std::array<float, 4>, 4> shelfRects{};
    std::array<std::vector<ShelfSlot>, 4> shelfSlots;
    std::array<float, 4> shelfScroll{};
    // trays: drop zones and docked palettes' slots (left, top, right of the
    // title row, bottom of the body) of the last frame
    std::array<std::array<float, 4>, 2> trayZones{};
    std::array<std::vector<std::array<float, 4>>, 2> traySlots;
    bool scrollRequest = false;  // scroll the opened palette by scrollBy
    float scrollBy = 0;
    // A row `ui top` asked for before the opened palette drew it (its
    // section was folded, or it lay out of view): the palette scrolls to it
    // once it has.
    std::string scrollTarget;
    double scrollPages = 0;
    bool swallowClick = false;   // the viewport ignores the left press in progress
    bool paletteRan = false;     // a command ran from the palette open under the menu bar
    // palette bodies: a widget row's height when last drawn in full, and the
    // prefix a widget registers its own parts under
    std::map<std::string, float> widgetHeights;
    std::string widgetPrefix;
    // frame statistics, second part
    double frameMs = 0;
    double frameWorkMedian = 0;
    double frameStart = 0;
    double uiMs = 0;
    // rest between frames
    double lastBusy = 0;    // GLFW time of the last frame that was not quiet
    int quietFrames = 0;    // quiet frames since then
    uint64_t frameStampSeen = 0;
    std::array<int, 4> windowSizeSeen{};  // window and framebuffer size
    double refreshPeriod = 1.0 / 60.0;
    double refreshAsked = -1;  // when refreshPeriod was last read
    double uiMsSmooth = 0;
    // target wait
    std::string fakeWaitName;
    bool fakeWaited = false;
    // library and pickers
    std::string pickerKind;  // the open picker, empty when none
    std::string pickerTyped;  // what was typed into the open picker
    bool quickOpen = false;
    // --- pickers and the quick menu (app/picker.cpp, app/quick_menu.cpp) ---
    std::array<float, 2> pickerPos{0, 0};  // the pointer when the picker opened
    int pickerFrames = 0;                  // frames the picker was drawn; 0 on the opening frame
    std::array<float, 2> quickPos{0, 0};   // the pointer when the quick menu opened
    int quickFrames = 0;                   // frames the quick menu was drawn; 0 on the opening frame
    // A picker's titled run of commands, pointing into the command vector.
    struct PickSection
    {
        std::string title;
        std::vector<Command*> items;
    };
    // What the picker of that kind lists, rebuilt from the command vector
    // at every call; an unknown kind and "color" list nothing.
    std::vector<PickSection> pickerItems(const std::string& kind);
    // The pointer now: the interface library's when it knows one, else the
    // synthetic pointer.
    std::array<float, 2> pointerNow() const;

    // The script environment always acts on the app's own document, camera
    // and display.
    App()
    {
        env.scene = &scene;
        env.camera = &camera;
        env.view = &view;
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static Camera startCamera();

    // start-up and shutdown
    bool init(GLFWwindow* window, std::string& error);
    void shutdown();
    void startScale();

    // frame
    void frame();
    void idle();
    // Rest between frames (app/frame_rest.cpp). A frame is quiet when it had
    // no input, no work under way and changed neither the document, the
    // camera nor the interface's draw lists; after a few quiet frames, and a
    // while for the interface's hover delays, the loop may rest.
    bool workUnderWay() const;
    void noteFrame(bool input);
    bool mayRest() const;
    // Waits for an event or work due: the control folder's scans run in the
    // wait; returns when a frame is due.
    void rest();
    // Something for a frame arrived while resting.
    bool woken();
    // The next frame is drawn, whatever it brings (after the window was
    // iconified).
    void wake();
    // Sleeps what is left of the display's refresh period since the frame
    // began, where the swap did not wait for the display.
    void pace();
    // An exposed window wakes the rest.
    void watchRefresh();
    bool liveRoomStep();  // liveMorvRoom between strokes and drags; true when it grew
    bool virtualTarget();
    void playFake();
    void playRecord(const FakeMouse& r);
    void failFake();
    void drawScene(float scale, int targetHeight);
    // The copy of the display settings for this frame's scene draw.
    RenderSettings drawSettings() const;
    bool hasUnsavedChanges() const;

    // interface scale
    void fitScale(float width);
    void setUiSize(float size);

    // configuration and version
    static std::string defaultConfigDir();
    static std::string defaultControlDir();
    static std::string exeDir();
    static const std::string& versionLine();
    std::string titleText() const;
    void title();

    // command registry
    Command& add(const char* category, const char* label, const char* keyText, int chord,
                 std::function<void()> action, std::function<bool()> checked);
    Command& addSlider(const char* category, const char* label, std::function<float()> get,
                       std::function<void(float)> set, float min, float max, const char* format,
                       bool logScale, bool whole);
    Command& addWidget(const char* category, const char* label, std::function<void(float)> draw);
    void finishCommands();
    Command* item(const std::string& id);
    const PalRow* rowOf(const Command& command) const;
    void fire(Command& command);
    void activate(const Command& command);
    void run(const Command& command);
    void fireQueued();
    // The command catalogue: the base groups, then every builder in its
    // fixed order, then the palette filing.
    void buildFileCommands();
    void buildEditCommands();
    void buildSubtoolCommands();
    void buildGeometryCommands();
    void buildModifyCommands();
    void buildMaskCommands();
    void buildBrushCommands();
    void buildBrushSettings();
    void buildMeshFromBrush();
    void buildGroomCommands();
    void buildColorCommands();
    void buildViewCommands();
    void buildLayoutCommands();
    void buildClaudeCommands();
    void buildHelpCommands();
    void buildUiSizeCommands();
    void buildUpdateCommands();
    void buildVisCommands();
    void loadLibrary();
    void buildPickCommands();
    void buildGroup2Commands();
    void buildGroup2Options();
    void buildGroup2Last();
    void buildGroup3A();
    void buildGroup3B();
    void buildGroup3C();
    void buildGroup3D();
    void buildGroup3E();
    void buildGroup3F();
    void buildGroup3G();
    // The two halves of buildGroup3B, and the actions its commands share.
    void buildPolygroupCommands();
    void buildSubtoolListCommands();
    void visibilitySet(int k);  // k = 1..4
    void askRename();
    // Whether Shift is held now: heldShift when a test sets it (0 or 1), else
    // the interface library's keyboard state (up without a window).
    bool shiftHeld() const;
    // The Remesh All, Project All and extract commands that end buildGroup3B.
    void buildAcrossCommands();
    // The solid-building commands of buildGroup3C, between Reconstruct
    // Subdiv and Optimize Points Order.
    void buildSolidCommands();
    // The active subtool's current box for the position and size sliders:
    // its centre, else its size; cached until its points, their count or
    // the undo stack change, or 31 frames pass.
    vec3 toolBox(bool center);
    // Whether the left mouse button is down: heldLeft when a test sets it,
    // else the interface library's state (up without a window).
    bool leftHeld() const;
    void buildGroup4A();
    void buildGroup4B();
    void buildGroup4C();
    // The groups of buildGroup4C, called in this order; each lives in the
    // command file of its feature.
    void addContactSkinSettings();
    void addMorvSphereCommands();
    void addTexMapCommands();
    void addUvCommands();
    void addFiberCommands();
    void addDynamicsCommands();
    void addScatterCommands();
    void addArrayCommands();
    void addSkinHdCommands();
    void addGizmoUnitCommands();
    // Shows a feature operation's answer: a text beginning "error: " goes,
    // capitalised and with a full stop, to the error box and the status
    // line; any other text to the status line, reportStatus capitalising
    // its first letter and reportLine leaving it as it is.
    void reportStatus(const std::string& text);
    void reportLine(const std::string& text);
    void buildGroup2Brushes();
    void buildGroup2Stroke();
    void buildGroup2Curve();
    // The six-handle curve editor at the cursor, width pixels wide, editing
    // samples in place; true when they changed this frame. A curve that is
    // not drawn shows the rising line, or shape at the six handles.
    bool curveBox(const std::string& id, std::vector<float>& samples, float width, const std::string& left,
                  const std::string& right, const std::string& help);
    bool curveBox(const std::string& id, std::vector<float>& samples, float width, const std::string& left,
                  const std::string& right, const std::string& help, const std::function<float(float)>& shape);
    // Fills the falloff handles from the hardness and gives the brush back
    // its hardness falloff.
    void curveFromHardness();
    // Lays the most recent curve stroke again with the brush in hand.
    void curveRelay();
    // Lays the last stroke (all: every recorded stroke) again, starting on
    // the model under the pointer.
    void replayAtCursor(bool all);
    // Opens the picker of that kind, or closes it when it is the open one.
    void openPicker(const std::string& kind);
    // Files every command under its palette from the menu table.
    void applyMenuSpec();
    // Answers a menu query (palettes, sections, controls, built) from the
    // filed palettes.
    std::string menuReport(const std::string& query, const std::string& name) const;

    // key chords and hotkeys
    static std::string chordText(int chord);
    static int chordFromText(const std::string& text);
    void setHotkey(const std::string& id, const std::string& text, bool toDefault);
    void startHotkey(const Command& command);

    // layouts
    std::string startupLayoutPath() const;
    bool loadLayout(const std::string& path, std::string& error);
    bool saveLayout(const std::string& path, std::string& error);
    // The standard layout, then the start-up layout file when it reads.
    void startLayout();

    // the scene's status line
    void setStatus(const std::string& text);
    std::string status() const;
    // settings.txt of the configuration folder
    std::string readSetting(const std::string& key, const std::string& fallback) const;
    void storeSetting(const std::string& key, const std::string& value);

    // steps of start-up and frame whose subsystems come later
    void writeControlReadme();
    void buildCommands();
    void applyHotkeys();
    void makeThumbs();
    void updateScale();
    // The model radius updateScale finds with the subtool at `skip` left out.
    float radiusWithout(int32_t skip) const;
    void frameView();
    void setView(float yaw, float pitch);
    void setTool(int brushKind, int stamp, int mask, int gizmo);
    void holdGroom(int groom);
    std::string toolName() const;
    void ifSaved(std::function<void()> action);
    // File prompts and document actions. askPath asks for a path (the file
    // browser in the window, else the typed prompt) and calls done with it
    // in the frame the choice is made; filter is the dialogs' list of label
    // and pattern pairs, each ended by a zero byte, then one more zero byte.
    void askPath(bool save, const std::string& title, const char* filter, const std::string& defaultExt,
                 std::function<void(const std::string&)> done);
    // Opens the file browser for askPath: it starts in the most recent
    // folder, else the project folder, else the home folder.
    void openBrowser(bool save, const std::string& title, const char* filter, const std::string& defaultExt,
                     std::function<void(const std::string&)> done);
    // The folder of the scene's project file, else the Library's Projects.
    std::string projectFolder() const;
    // The browser's recent folders, newest first, kept in the settings.
    std::vector<std::string> recentFolders() const;
    void rememberFolder(const std::string& folder);
    void uiBrowser();
    void doOpen();
    void doSave(bool saveAs);
    void doImport();
    void doExport(bool forPrint);
    // Hands a file, folder or address to the desktop's opener; reports nothing.
    static void openInWindows(const std::string& target);
    // Starts an update check unless one or a download runs; automatic checks
    // open no window.
    void checkForUpdates(bool automatic);
    void interfaceFrame();
    // The own title bar, the menu bar and the note line; noteItem and
    // cutCheck register and check the item drawn last.
    void uiTitleBar(float height);
    std::vector<std::string> barMenus() const;
    void uiMenuBar(float x, float y, float width);
    void uiNoteLine(float x, float y, float w, float h);
    void noteItem(const std::string& name);
    void cutCheck(const std::string& name);
    // The title bar's title and status readout (fps in the normal form).
    std::string barTitle() const;
    std::string barReadout(float fps) const;
    float shelfSize(int side) const;
    void drawIcon(ImDrawList* list, const Command& command, ImVec2 pos, float size, ImU32 col);
    // Bands and windows drawn by later parts of the interface.
    void uiShelf(int side, float x, float y, float w, float h);
    void uiTray(int side, float x, float y, float w, float h, float edge);
    void uiFloating(float top, float screenH);
    void uiPalette(float top, float maxHeight);
    void uiCustomize();
    void uiPopItem();
    // The Library strip's arrow bar just under the line arrowY and, while
    // the strip is open, the strip in the band (x, y, w, h).
    void uiLibrary(float x, float y, float w, float h, float arrowY);
    // Command items: a button, toggle or picker in one of four styles (0 row,
    // 1 tile, 2 picker tile, 3 thumbnail), true when clicked; a slider; the
    // common tooltip of the item drawn last. srcA, srcB and srcName say where
    // a drag started here comes from.
    bool itemButton(Command& c, ImVec2 size, int style, const std::string& name, int srcA, int srcB,
                    const std::string& srcName);
    void sliderItem(Command& c, ImVec2 size, const std::string& name, int srcA, int srcB,
                    const std::string& srcName);
    void itemTooltip(const Command& c);
    // The rows of a palette or custom menu at the cursor, width pixels wide,
    // registered under prefix.
    void paletteBody(const std::string& palette, float width, const std::string& prefix);
    // Asks for a line of text; done gets the typed text.
    void askText(const std::string& title, const std::string& hint, std::function<void(const std::string&)> done);
    void uiPicker();
    void uiQuick();
    unsigned mark();
    void uiPopups();
    // The welcome, About and Updates windows, drawn by the popups.
    void legalWindows(float scale, ImVec2 centre);
    void uiDragUpdate();
    void uiHotkeyCapture();
    void selftest();
    void dynamicsStep();
    void pollControl();
    void controlFakeFailed(const std::string& message);
    // The inbox runner at a time on the glfwGetTime clock; pollControl
    // passes the clock.
    void pollControlAt(double now);
    // A control run, a synthetic event or a drag holds the next line.
    bool controlBusy() const;
    // Finishes a control run the program closes in the middle of (its last
    // line clicked Quit): the transcript is written as after its last line.
    void endControlRun();
    // Synthetic input and the interface text commands.
    void queueClick(const std::string& target, int mods, float fx, float fy);
    Command* itemByName(const std::string& menu, const std::string& item, std::string* list);
    std::string uiCommand(const std::vector<std::string>& words);
    std::string uiQuery(const std::string& query) const;
    // The scroll of the opened palette, whose window is `window`, that brings
    // `item` just under its header, plus `pages` pages.
    float topScroll(const ItemRect& item, const ItemRect& window, double pages) const;
    // Text commands of later subsystems, reached through uiCommand.
    std::string updateCommand(const std::vector<std::string>& words);
    std::string libraryCommand(const std::vector<std::string>& words);
    std::string layoutCommand(const std::vector<std::string>& words);  // layout, customize, hotkey
    void handleKeys();
    void handleViewport();
    // The viewport's frame for one pointer input (handleViewport reads the
    // interface library into it).
    void viewportInput(const PointerInput& in);
    void pressDispatch(const PointerInput& in, float x, float y);
    void carryDrag(const PointerInput& in, float x, float y);
    void releaseDrag(bool alt);  // alt: held in the release frame
    void strokePress(const PointerInput& in, float x, float y);
    void strokeStep(float x, float y);
    // A view drag off the model: orbit, or pan with Alt.
    void viewDrag(bool alt);
    // Status or error box for a scene operation's answer.
    void report(const std::string& answer);
    // Tool presses and drags of the dispatch rows; those whose tools come
    // later keep their place in the dispatch and do nothing yet.
    bool topologyClick(const Ray& ray, bool alt);
    bool sketchPress(const Ray& ray, bool alt);
    // Frames and release of a sketch drag (8 draw, 9 erase in ballDrag.kind).
    void sketchDragStep(float x, float y);
    void sketchDragRelease();
    // The figure's ball under the ray, -1 none; the hit distance into t.
    int morvPick(const Ray& ray, float* t);
    // A press on ball b of the active figure, met at distance t along the
    // ray, at view x: Alt deletes it, else an add, move, turn or size drag.
    void ballPress(const Ray& ray, int ball, float t, bool alt, float x);
    void ballDragStep(float x, float y);
    void ballDragRelease();
    // The groom drag (state 12, app/viewport_groom.cpp): the press takes
    // hold of the strands under the brush (or turns the view beside them),
    // each frame lays a dab along the pointer's move, the release ends the
    // one undo step.
    void groomPress(const Ray& ray, bool alt);
    void groomDragStep(float x, float y);
    void groomDragRelease();
    void curvePress(const MeshHit& hit);
    void insertClick(const MeshHit& hit);
    // The gizmo: a left press in view pixels answers whether it took the
    // press; the drag runs every frame of drag state 6 until the release.
    bool gizmoStart(float x, float y, bool ctrl, bool alt);
    void gizmoDrag(float x, float y, bool shift = false);
    void gizmoRelease();
    void gizmoRefresh();
    int gizmoPick(float x, float y);
    void drawGizmo();
    float gizmoLen() const;
    vec3 gizmoAxisVec(int i) const;
    // A model length in the chosen unit.
    std::string unitText(float length) const;
    void pickClick(const MeshHit& hit);
    void shapePress(int owner, int kind, float x, float y);  // owner 0 show-only, 1 clip, 2 mask
    // Drag state 5 (window pixels): the shape follows the pointer; at the
    // release (Alt as held in that frame) the clip, show-only or mask
    // finish runs. A view without width or height drops the gesture.
    void shapeStep(float x, float y);
    void shapeRelease(bool alt);
    void maskFinish(bool alt);
    void visFinish(bool alt);
    void clipFinish(bool alt);
    // "%zu of %zu polygons show" for the active level; empty without one.
    std::string shownSentence() const;
    void stampClick(const MeshHit& hit, bool alt);
    int curveModePress(const MeshHit& hit, float x, float y);
    void lastStrokePress(const MeshHit& hit, float x, float y);
    void toolDragStep(float x, float y);
    void toolDragRelease(bool alt);
    // Drag states 7 to 10 (view pixels): drawing a curve (7 a curve tool,
    // 9 a new Curve Mode curve), a curve point (10), the last stroke (8).
    void curveDrawStep(float x, float y);
    void curvePointStep(float x, float y);
    void lastStrokeStep(float x, float y);
    void curveToolRelease();
    void curveModeRelease();
    void curvePointRelease();
    void lastStrokeRelease();
    // One fixed self-test stroke between two points given as fractions of the
    // viewport.
    void selftestStroke(int kind, float x0, float y0, float x1, float y1);
    void drawCursor();
    // Per-frame steps of tools that act while time passes; drawCursor runs them.
    void noiseTick();
    // Marks the Noise Editor's set changed; the noise tick carries it on.
    void noiseChanged();
    // Rebuilds the working alpha of the brush in hand from its source (or
    // its working alpha when it has none) and its modifications.
    void alphaChanged();
    // Keeps a picture made in the program in the Library (a texture or an
    // alpha) and puts it on the brush: the name used, or "error: ...".
    std::string keepImage(const BrushImage& image, const std::string& name, bool texture);
    // Makes or renews the thumbnail under key from a picture.
    void imageThumb(const std::string& key, const BrushImage& image);
    void deformTick();
    void boxTick();
    void layerTick();
    void layerPendTick();
    // The "Unsaved changes" window of the popups.
    void unsavedPopup();
    // Saves the viewport, or the whole window in self-test mode or while a
    // window screenshot is taken; reports in the status line or the error
    // box and answers whether the picture was written.
    bool saveShot(const std::string& path);
    // The window screenshot step of the frame: counts the wait down and saves
    // the pending pictures; a failure is reported to a running control script.
    void windowShotStep();
    // The script hooks, filled by init as the mode allows.
    void fillHooks();
    // Renders the scene off-screen with the display settings and writes a
    // PNG: RGB with the background pass, RGBA (see-through) without.
    bool renderToFile(const std::string& path, int width, int height, std::string& error);
    // Asks for a whole-window screenshot in two frames; false with "Could not
    // write <path>" when the picture's folder cannot take the file.
    bool requestShot(const std::string& path, std::string& error);
    // Compares the graphics card's copy of the scene with a full upload.
    std::string displayCheck();
    // Minimizes, maximizes or restores the window; reports its state, size
    // and frame times.
    std::string windowAction(const std::string& action);
    // The tool, drag and menu hooks: a tool in the window's hand, a drag
    // across the view and a click in the menus, as synthetic input.
    std::string toolHook(const std::string& word, const std::string& option);
    void dragHook(const std::vector<vec2>& points, const std::string& mods);
    std::string menuHook(const std::string& menu, const std::string& item);
    void openGiven();
    bool runScriptFile(const std::string& path, const std::string& transcriptPath, std::string& error);
    // Runs a whole script now, relative paths against baseDir; keeps the
    // transcript and reports the counts in the status line.
    ScriptResult runScriptText(const std::string& text, const std::string& baseDir);
};

// Reads the command line into the app; the run-mode script and transcript
// paths stay with the caller.
void readCommandLine(App& app, int argc, const char* const* argv, std::string& runPath,
                     std::string& logPath);

// The brush a left press sculpts with: the brush in hand changed by the
// modifier keys (Ctrl masks, Shift smooths, Alt reverses), with the second
// colour.
BrushSettings pressBrush(const BrushSettings& hand, bool ctrl, bool shift, bool alt, bool subtract,
                         vec3 secondColor);


// Start-up failure: "Daskolin: <message>" on standard error, then, with box,
// the error box, dismissed before this returns. Unattended runs (run mode,
// the self-test) show no box: nobody would dismiss it.
void fatal(const std::string& message, bool box = true);

// Seconds between refreshes of a display of that rate in hertz; 60 Hz when
// the rate is unknown (0) or makes no sense.
double refreshPeriodFor(int refreshRate);

// A shelf or menu entry's command id: the entry up to its first '@'.
std::string entryId(const std::string& entry);
// The read-me at the top of HOW_TO_USE.txt in the control folder.
const char* controlReadme();

// Polygon counts: plain up to 9999, then thousands "%.1fk", then "%.2fM".
std::string countText(uint64_t n);


// The interface-scale rounding: down to a multiple of 0.05, except that a
// value up to 0.02 below one goes up to it.
float scaleStep(float v);
// The interface scale for a drawing width (pixels) and the content scale,
// with the user's size factor when one was chosen.
float fittedScale(float width, float contentScale, bool sizeSet, float size);
// Interface scale at start: the content scale fitted to the width, clamped.
float startScaleFor(float width, float contentScale);
// Content scale in use: a given option clamped to 0.5..3, else the screen's
// clamped to 1..3.
float contentScaleFor(float option, float screen);
// A stored interface size: a finite number from 0.8 to 1.6, else false.
bool parseUiSize(const std::string& text, float& size);
// Resets the interface library's style for a scale.
void applyStyle(float scale);
