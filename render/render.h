// The OpenGL 3.3 core renderer: four shader programs, a per-mesh GPU cache
// that sends only what changed, the floor grid, the frame passes and
// off-screen rendering to RGBA pixels.
//
// Every call needs the window's GL context current on the calling (main)
// thread. GL ids are held as plain 32-bit names so that this header does not
// pull in the GL loader.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/camera.h"
#include "core/crease_split.h"
#include "core/mesh.h"

struct Scene;
struct SubTool;
struct GroomSub;

// The display switches of one draw.
struct RenderSettings
{
    int32_t material = 0;     // 0..5
    uint8_t polyframe = 0;    // lines and crease marks on the active subtool
    uint8_t paint = 1;
    uint8_t mask = 1;
    uint8_t grid = 1;
    uint8_t ghost = 0;        // the other subtools pale
    uint8_t flat = 0;
    uint8_t groups = 0;       // polygroup colours
    uint8_t polySize = 0;     // polygon-size colours
    float pixelSize = 0;      // world size of one pixel of the view
    uint8_t solo = 0;         // only the active subtool
    uint8_t textures = 1;
    uint8_t strands = 1;
    uint8_t seeThrough = 0;   // the other subtools see-through
    uint8_t studio = 0;       // vignette, baked light, no grid, no per-face colours
    uint8_t background = 1;   // background pass; otherwise transparent black
    float gridUnit = 1.0f;
    float floorY = 0.0f;
};

// Material names as the pickers and the script offer them, by number 0..5.
extern const char* const kMaterialNames[6];

struct Renderer
{
    // One upload request; the pointers name the drawable owner's refresh set.
    struct Src
    {
        const Mesh* mesh = nullptr;
        uint8_t* fullRefresh = nullptr;
        uint8_t* pointsMoved = nullptr;
        uint8_t* topologyChanged = nullptr;
        uint8_t* changesNoted = nullptr;
        std::vector<int32_t>* pendingPoints = nullptr;
        std::vector<int32_t>* pendingFaces = nullptr;
        bool growable = false;
        const std::vector<uint8_t>* sideMask = nullptr;
        const GroomSub* groom = nullptr;
    };

    // GPU state of one drawable.
    struct Gpu
    {
        uint32_t vao = 0;
        uint32_t vbo[5] = {0, 0, 0, 0, 0};  // position, normal, colour, mask, light
        uint32_t triIbo = 0;
        uint32_t lineIbo = 0;
        uint32_t triCount = 0, lineCount = 0;
        uint64_t pointCount = 0, faceCount = 0;
        uint64_t pointCap = 0, faceCap = 0;
        uint8_t hasLines = 0;
        uint8_t hasLight = 0;
        uint8_t strand = 0;
        uint32_t uvBuf = 0, uvTex = 0;
        uint32_t mapTex = 0;
        uint32_t uvStamp = 0, mapStamp = 0;
        uint64_t uvFaces = 0;
        uint32_t groupBuf = 0, groupTex = 0;
        uint8_t groupsReady = 0;
        int32_t groupMode = 0;  // 0 polygroups, 1 polygon size
        float groupPixel = 0;
        CreaseSplit split;
        uint64_t extraBase = 0;
        uint8_t splitOn = 0;
    };

    std::string gpuName;
    uint64_t uploadBytes = 0;
    int32_t fullUploads = 0;
    int32_t partialUploads = 0;
    std::unordered_map<const void*, Gpu> cache;
    std::vector<vec3> strandDirs;
    std::vector<float> strandLight;
    uint32_t meshProg = 0;
    uint32_t texProg = 0;
    uint32_t backProg = 0;
    uint32_t flatProg = 0;
    uint32_t emptyVao = 0;
    uint32_t gridVao = 0, gridVbo = 0;
    int32_t gridCount = 0;
    uint32_t dashVao = 0, dashVbo = 0;

    // Matrices of the frame being drawn (projection x view, and view).
    mat4 frameMvp;
    mat4 frameView;

    // Loads GL, compiles the programs, makes the grid. True when `error`
    // stays empty.
    bool init(std::string& error);
    // Deletes every GL object the renderer made, cache entries included.
    void shutdown();

    void upload(const Src& src, Gpu& gpu, bool wantLines);
    void uploadGroups(const Mesh& mesh, Gpu& gpu, float pixelSize);
    void drop(Gpu& gpu);
    void forget(const Scene& scene);
    void forceFullUpload(const Scene& scene);

    // Draws the scene into the rectangle (x, y, w, h) of the bound
    // framebuffer, y from the top; targetHeight is the framebuffer's height.
    void draw(Scene& scene, const Camera& camera, int x, int y, int w, int h, int targetHeight,
              const RenderSettings& settings);
    // Renders w x h pixels off-screen into `pixels` (RGBA, top row first).
    bool renderImage(Scene& scene, const Camera& camera, int w, int h, const RenderSettings& settings,
                     std::vector<uint8_t>& pixels, std::string& error);

    // One subtool of a frame (index i), opaque or see-through.
    void drawSubtool(Scene& scene, int i, bool seeThrough, const RenderSettings& settings);
};

// Compiles and links one program; failures append the driver's logs to
// `error`. Returns the program id, linked or not.
uint32_t compile(const char* vertex, const char* fragment, std::string& error, const char* geometry);

namespace render {

// The shader texts of the four programs.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kTexGeometry;
extern const char* const kBackVertex;
extern const char* const kBackFragment;
extern const char* const kFlatVertex;
extern const char* const kFlatFragment;

// The texture-map variants of the mesh stages.
std::string texVertexSource(const std::string& meshVertex);
std::string texFragmentSource(const std::string& meshFragment);

// The 84 points of the floor grid lines.
std::vector<vec3> gridPoints();

// Per-face colour bytes: polygroup colours (pixelSize <= 0) or polygon-size
// colours.
std::vector<uint8_t> faceColors(const Mesh& mesh, float pixelSize);
// The colour of one polygroup id.
void groupColor(int g, uint8_t out[4]);

}  // namespace render
