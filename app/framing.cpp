// View framing and tool selection: the model's size and centre, the floor
// grid, framing the camera, the fixed views and the tool in hand.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/catalogue.h"
#include "features/groom.h"
#include "render/view_nav.h"

// Measures the visible subtools as one box and keeps its middle and half its largest side as
// modelCentre and modelRadius, from which the grid, the floor and the camera distance follow.
// frameView refreshes these itself, then widens the box by array copies and fibres for the camera
// alone. The tool setters write a group of fields in which 0 or -1 means "not in hand", and
// toolName reads them back in a fixed order, so a new kind of tool has to be cleared in the
// setters and placed in that order.
const char* const kCurveLabels[kCurveLabelCount] = {"", "Strap", "Rope", "Chain", "Tube", "Own Mesh"};
const float kCurveSize[kCurveLabelCount] = {0, 1.0f, 0.3f, 0.6f, 0.4f, 0.5f};
const char* const kInsertLabels[kInsertLabelCount] = {"Stud", "Spike", "Ring", "Buckle", "Plate", "Tassel", "Own Mesh"};
const char* const kStampNames[kStampNameCount] = {"Spiral", "Swirl",   "Ring",   "Disc",
                                                  "Rivet",  "Diamond", "Square", "Cross"};
const char* const kStampShapes[kStampNameCount] = {"spiral", "swirl",   "ring",   "disc",
                                                   "rivet",  "diamond", "square", "cross"};

namespace
{
template <size_t N>
std::string labelOf(const char* const (&table)[N], int i)
{
    // The sign is tested before the cast, since a negative index would turn into a huge size_t. An
    // index outside the table gives an empty label.
    return i >= 0 && size_t(i) < N ? table[i] : "";
}

// Grows lo and hi in place. a must be the lower corner and b the upper one, because a is compared
// with lo alone and b with hi alone.
void unite(vec3& lo, vec3& hi, vec3 a, vec3 b)
{
    lo = vec3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
    hi = vec3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
}

// Half the longest side, not the diagonal: a box of 4 x 2 x 1 gives 2. The lower limit keeps a
// flat or single-point model from giving a radius of 0, by which holdGroom divides.
float halfLargest(vec3 lo, vec3 hi)
{
    return std::max(1e-5f, 0.5f * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}));
}

// The box of the visible subtools but the one at `skip` (one without a
// level counts as the box from -1 to 1); false when none shows.
bool shownBox(const Scene& scene, int32_t skip, vec3& lo, vec3& hi)
{
    bool any = false;
    for (size_t i = 0; i < scene.tools.size(); ++i) {
        const SubTool* t = scene.tools[i].get();
        if (!t || !t->visible || int32_t(i) == skip) continue;
        vec3 a(-1, -1, -1), b(1, 1, 1);
        if (t->hasLevel()) t->mesh().bounds(a, b);
        // The first box is copied, as lo and hi hold nothing useful yet. When no subtool shows
        // they stay untouched, so callers must look at the result first.
        if (!any) {
            lo = a;
            hi = b;
            any = true;
        } else {
            unite(lo, hi, a, b);
        }
    }
    return any;
}
}  // namespace

float App::radiusWithout(int32_t skip) const
{
    vec3 lo, hi;
    return shownBox(scene, skip, lo, hi) ? halfLargest(lo, hi) : 1.0f;
}

void App::updateScale()
{
    vec3 lo, hi;
    // No index equals -1, so no visible subtool is skipped.
    const bool any = shownBox(scene, -1, lo, hi);
    float floor = -1;
    if (any) {
        modelCentre = (lo + hi) * 0.5f;
        modelRadius = halfLargest(lo, hi);
        floor = lo.y;
    } else {
        modelCentre = vec3(0, 0, 0);
        modelRadius = 1;
    }
    view.gridUnit = nav::gridUnit(modelRadius);
    view.floorY = floor;
}

void App::frameView()
{
    // Must come first: the starting cube is built from the centre and radius it sets.
    updateScale();
    const vec3 half(modelRadius, modelRadius, modelRadius);
    // With radius 2 at the origin and a copy reaching x = 6, the box runs from -2 to 6 in x, so
    // the camera aims at x = 4 / 2 = 2 with radius 4. modelRadius itself stays 2.
    vec3 lo = modelCentre - half, hi = modelCentre + half;
    bool grew = false;
    for (const auto& t : scene.tools) {
        if (!t || !t->visible) continue;
        // Array copies and the fibre preview brought up to date.
        if (t->arraySync()) {
            vec3 a, b;
            t->array.display.bounds(a, b);
            unite(lo, hi, a, b);
            grew = true;
        }
    }
    for (const auto& t : scene.tools) {
        if (!t || !t->visible) continue;
        if (t->fiberSync()) {
            vec3 a, b;
            t->fibers.mesh.bounds(a, b);
            unite(lo, hi, a, b);
            grew = true;
        }
    }
    float r = modelRadius;
    vec3 c = modelCentre;
    if (grew) {
        r = halfLargest(lo, hi);
        c = (lo + hi) * 0.5f;
    }
    camera.target = c;
    camera.distance = nav::frameDistance(r, camera.fov);
}

void App::setView(float yaw, float pitch)
{
    camera.yaw = yaw;
    camera.pitch = pitch;
    camera.roll = 0;
}

// A negative brushKind keeps the present brush. Resetting gizmoKey makes the next gizmoRefresh
// place the gizmo anew.
void App::setTool(int brushKind, int stamp, int mask, int gizmo)
{
    if (brushKind >= 0) brush.kind = brushKind;
    stampTool = stamp;
    maskTool = mask;
    gizmoMode = gizmo;
    curveTool = 0;
    insertTool = -1;
    groomTool = -1;
    showTool = 0;
    clipTool = 0;
    gizmoKey = -1;
}

void App::holdGroom(int groom)
{
    stampTool = -1;
    gizmoMode = 0;
    gizmoKey = -1;
    curveTool = 0;
    insertTool = -1;
    maskTool = 0;
    showTool = 0;
    clipTool = 0;
    groomTool = groom;

    const bool strands = scene.groomable();
    std::string suffix;
    if (strands && modelRadius > 0) {
        // Draw Size is a share of modelRadius, and the brush should reach half a mean strand. With
        // a mean length of 0.4 and a radius of 2 the share is 0.1, so a Draw Size of 0.05 becomes
        // 0.1 and the brush radius 0.2.
        const float d = scene.groomMeanLength() * 0.5f / modelRadius;
        if (drawSize < d) {
            drawSize = std::min(d, 1.0f);
            brush.radius = modelRadius * drawSize;
            suffix = ". Draw Size is raised to suit the length of the strands";
        }
    }
    if (strands)
        setStatus(std::string("Groom ") + groomLabel(groom) +
                  ": drag across the strands; the ones the brush takes hold of light up. Draw Size and Intensity "
                  "set how wide and how strong" +
                  suffix);
    else
        setStatus(std::string("Groom ") + groomLabel(groom) +
                  ": for the strands of a Fibers subtool (Tool > Fibers > Accept makes one). Select it, then drag "
                  "across the strands");
}

std::string App::toolName() const
{
    // The order decides when several fields are set, as setTool takes stamp, mask and gizmo
    // together: the gizmo is named before the mask, and the mask before the stamp. The brush is
    // what remains.
    if (curveTool != 0) return "Curve: " + labelOf(kCurveLabels, curveTool);
    if (groomTool >= 0) return std::string("Groom: ") + groomLabel(groomTool);
    if (insertTool >= 0) return "Insert: " + labelOf(kInsertLabels, insertTool);
    if (gizmoMode != 0) return gizmoMode == 1 ? "Move" : gizmoMode == 2 ? "Rotate" : "Scale";
    if (showTool != 0) return showTool == 1 ? "Show Only: Lasso" : "Show Only: Box";
    if (maskTool != 0) return maskTool == 1 ? "Lasso Mask" : "Box Mask";
    if (stampTool >= 0) return "Stamp: " + labelOf(kStampNames, stampTool);
    return brushName(brush.kind);
}
