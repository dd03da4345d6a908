// Script words that ask about the model, point the camera and set how the
// model is drawn: info, probe, raycast; view, camera, look_at, zoom, frame,
// ortho; the display switches, material and studio; check_display.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ops/ops.h"
#include "ops/vazedezar.h"
#include "ops/volume.h"
#include "script/words.h"

namespace {

// These words answer questions about the scene's meshes or write camera and display settings that
// the environment lends them. camera and display turn a null pointer in the environment into a
// failure message, so words that use them also work as a check of the mode the script runs in.
// Probe, raycast and studio get their meshes through queried, which makes sure a BVH exists first.
// Studio goes furthest: it bakes light into the meshes that are drawn, so its result holds only
// until the model changes.
constexpr float kDegree = 3.1415927f / 180.0f;

Camera& camera(ScriptEnv& env)
{
    if (!env.camera)
        throw Fail("there is no camera in this mode");
    return *env.camera;
}

RenderSettings& display(ScriptEnv& env)
{
    if (!env.view)
        throw Fail("there is no display in this mode");
    return *env.view;
}

// The mesh with its BVH built, for the queries.
Mesh& queried(Mesh& m)
{
    // The BVH is built on first use and stays in the mesh, which is why the mesh can't be const
    // here. A mesh without faces comes back without one, so callers can't count on it.
    if (!m.hasBVH() && !m.faces.empty())
        m.buildBVH();
    return m;
}

// Ties a script word to the field it sets, so a new switch takes one more row in the table below.
// The field must be a uint8_t of RenderSettings.
struct Switch
{
    const char* word;
    uint8_t RenderSettings::*field;
};

const Switch kSwitches[] = {
    {"wire", &RenderSettings::polyframe},      {"grid", &RenderSettings::grid},
    {"showpaint", &RenderSettings::paint},     {"showmask", &RenderSettings::mask},
    {"background", &RenderSettings::background}, {"solo", &RenderSettings::solo},
    {"ghost", &RenderSettings::ghost},         {"transparency", &RenderSettings::seeThrough},
    {"showgroups", &RenderSettings::groups},
};

// The position in this list is the value stored as the material and the index into kMaterialNames,
// so the orders must agree.
const char* const kMaterialWords[6] = {"redwax", "graymorv", "white", "metal", "flat", "stone"};

}  // namespace

// The mesh that is drawn: the last Live Subdivision preview when there is one, else the current
// level. liveSync runs before the preview is looked at. The reference points into the subtool and
// lasts only as long as that preview or level does.
Mesh& shownMesh(SubTool& t)
{
    t.liveSync();
    if (t.live.on && !t.live.preview.empty())
        return t.live.preview.back();
    return t.mesh();
}

std::string wordInfo(ScriptEnv& env, const Args&)
{
    const Scene& s = *env.scene;
    std::string out = fmt("%zu subtool(s), active %d%s", s.tools.size(), s.active + 1,
                          s.modified ? ", unsaved changes" : "");
    if (!env.graphics.empty())
        out += fmt("\n  graphics: %s", env.graphics.c_str());
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const SubTool* t = s.tools[i].get();
        // Skipped slots still use up a number, so the numbers printed match the ones that select
        // takes.
        if (!t || !t->hasLevel())
            continue;
        const Mesh& m = t->mesh();
        vec3 lo, hi;
        m.bounds(lo, hi);
        // Each boundary loop counts as one hole, so a closed mesh shows 0.
        const size_t holes = m.boundaryLoops().size();
        const float volume = ops::signedVolume(m);
        out += fmt("\n  %zu%s \"%s\"%s: %zu points, %zu polygons, level %d of %zu, min %.4g %.4g %.4g, "
                   "max %.4g %.4g %.4g, holes %zu, volume %.5g",
                   i + 1, int(i) == s.active ? "*" : "", t->name.c_str(), t->visible ? "" : " (hidden)",
                   m.positions.size(), m.faces.size(), t->level + 1, t->levels.size(), double(lo.x), double(lo.y),
                   double(lo.z), double(hi.x), double(hi.y), double(hi.z), holes, double(volume));
        if (t->micro.on)
            out += fmt(", VazedEzar %s (size %.2f)", micro::tileName(t->micro.kind), double(t->micro.size));
        if (t->live.on || t->micro.on) {
            // The count starts from the level itself. A Live Subdivision preview takes precedence
            // over the VazedEzar mesh, and either is used only if it has been made. Nothing is
            // synced here, so this reports the preview as it stands.
            size_t shown = m.faces.size();
            if (t->live.on && !t->live.preview.empty())
                shown = t->live.preview.back().faces.size();
            else if (t->micro.on && !t->micro.mesh.faces.empty())
                shown = t->micro.mesh.faces.size();
            out += fmt(", showing %zu polygons", shown);
        }
        if (t->live.on)
            out += fmt(", Live Subdivision %d flat + %d smooth", t->live.flat, t->live.smooth);
    }
    return out;
}

std::string wordProbe(ScriptEnv& env, const Args& a)
{
    a.need(3, 3, "probe x y z");
    SubTool& t = tool(env);
    const vec3 p = a.v3(1);
    // The query runs on the current level, not on the preview that shownMesh would give.
    const Mesh& m = queried(t.mesh());
    vec3 normal;
    // The distance in the reply is a plain length, so a point inside the shape gives a positive
    // number too. For a ball of radius 1 at the origin, probing 0 0 3 gives about 2.
    const vec3 q = m.closestPoint(p, &normal);
    return fmt("surface %.5g %.5g %.5g normal %.3f %.3f %.3f distance %.5g", double(q.x), double(q.y), double(q.z),
               double(normal.x), double(normal.y), double(normal.z), double(length(q - p)));
}

std::string wordRaycast(ScriptEnv& env, const Args& a)
{
    a.need(6, 6, "raycast ox oy oz dx dy dz");
    SubTool& t = tool(env);
    Ray ray;
    ray.origin = a.v3(1);
    ray.dir = a.v3(4);
    const Mesh& m = queried(t.mesh());
    const float len = length(ray.dir);
    // With a direction of length 1, hit.t is a true distance: 0 0 -5 is cast as 0 0 -1. A
    // direction of almost no length can't be divided by its length, so +z stands in for it.
    ray.dir = len > 1e-20f ? ray.dir / len : vec3(0, 0, 1);
    // A mesh without faces has no BVH from queried, so the cast is skipped and the reply is "no
    // hit".
    const MeshHit hit = m.faces.empty() ? MeshHit() : m.raycast(ray);
    if (!hit.hit)
        return "no hit";
    return fmt("hit %.5g %.5g %.5g normal %.3f %.3f %.3f distance %.5g", double(hit.point.x), double(hit.point.y),
               double(hit.point.z), double(hit.normal.x), double(hit.normal.y), double(hit.normal.z),
               double(hit.t));
}

std::string wordView(ScriptEnv& env, const Args& a)
{
    Camera& c = camera(env);
    a.need(1, 1, "view front|back|left|right|top|bottom");
    c.roll = 0;
    struct Side
    {
        const char* word;
        float yaw, pitch;
    };
    // Angles are yaw and pitch in radians. Top and bottom stop at 1.5607, just short of a quarter
    // turn (1.5708), much like the 89.4 degree limit of wordCamera.
    static const Side sides[] = {
        {"front", 0, 0},           {"right", 1.5707964f, 0}, {"back", 3.1415927f, 0},
        {"left", -1.5707964f, 0}, {"top", 0, 1.5607f},      {"bottom", 0, -1.5607f},
    };
    const std::string word = lower(a[1]);
    for (const Side& s : sides)
        if (word == s.word) {
            c.yaw = s.yaw;
            c.pitch = s.pitch;
            return "view " + word;
        }
    throw Fail("unknown view '" + a[1] + "'");
}

std::string wordCamera(ScriptEnv& env, const Args& a)
{
    Camera& c = camera(env);
    a.need(2, 3, "camera yaw pitch [distance]");
    c.roll = 0;
    c.yaw = a.num(1) * kDegree;
    // Clamped while still in degrees, then converted: 120 becomes 89.4, which is about 1.5603
    // radians.
    c.pitch = std::clamp(a.num(2), -89.4f, 89.4f) * kDegree;
    if (a.count() == 3) {
        const float d = a.num(3);
        if (!(d > 0))
            throw Fail("distance must be above 0");
        c.distance = d;
    }
    return "camera set";
}

std::string wordLookAt(ScriptEnv& env, const Args& a)
{
    Camera& c = camera(env);
    a.need(3, 3, "look_at x y z");
    // Only the target moves; yaw, pitch and distance keep their values.
    c.target = a.v3(1);
    return "camera target set";
}

std::string wordZoom(ScriptEnv& env, const Args& a)
{
    Camera& c = camera(env);
    a.need(1, 1, "zoom factor");
    const float f = a.num(1);
    if (!(f > 0))
        throw Fail("factor must be above 0");
    // A factor above 1 brings the camera nearer: at distance 10, factor 2 gives 5 and factor 0.5
    // gives 20.
    const float d = c.distance / f;
    // A tiny factor can make the quotient infinite and a huge one can make it 0. Both are refused
    // while c.distance still holds the old value.
    if (!std::isfinite(d) || !(d > 0))
        throw Fail("that zoom would put the camera at a distance too far or too near to hold; nothing changed");
    c.distance = d;
    return "zoomed";
}

std::string wordFrame(ScriptEnv& env, const Args&)
{
    // Framing is done by the refresh hook and not through env.camera, so it is the hook that is
    // tested here.
    if (!env.refresh)
        throw Fail("there is no camera in this mode");
    env.refresh();
    return "framed";
}

std::string wordOrtho(ScriptEnv& env, const Args& a)
{
    Camera& c = camera(env);
    a.need(1, 1, "ortho on|off");
    c.ortho = a.onoff(1);
    return c.ortho ? "orthographic view" : "perspective view";
}

std::string wordSwitch(ScriptEnv& env, const Args& a)
{
    RenderSettings& v = display(env);
    a.need(1, 1, "on|off");
    const bool on = a.onoff(1);
    // One function serves all words of the table; the command word itself says which field to set.
    const std::string word = squash(a.words[0]);
    for (const Switch& s : kSwitches)
        if (word == s.word)
            v.*s.field = on ? 1 : 0;
    return a.words[0] + (on ? " on" : " off");
}

std::string wordMaterial(ScriptEnv& env, const Args& a)
{
    RenderSettings& v = display(env);
    a.need(1, 1, "material redwax|graymorv|white|metal|flat");
    const std::string word = squash(a[1]);
    // A material can be given by name or by its index, so "metal" and "3" choose the same one.
    for (int i = 0; i < 6; ++i)
        if (word == kMaterialWords[i] || word == std::to_string(i)) {
            v.material = i;
            return std::string("material ") + kMaterialNames[i];
        }
    throw Fail("unknown material '" + a[1] + "'");
}

std::string wordStudio(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "studio on|off");
    RenderSettings& v = display(env);
    const bool on = a.onoff(1);
    v.studio = on ? 1 : 0;
    if (!on)
        return "studio look off";
    // The two lists run in step: entry i of both belongs to the same subtool. Hidden subtools are
    // left out, so they neither receive light nor cast shadows.
    std::vector<SubTool*> shownTools;
    std::vector<Mesh*> shown;
    for (const auto& t : env.scene->tools)
        if (t && t->visible && t->hasLevel()) {
            // All meshes are gathered and have their BVH before the first bake, since each bake
            // gets the whole list as occluders. The stored pointers reach into the subtools, so no
            // preview may be rebuilt until the second loop is done.
            Mesh& m = queried(shownMesh(*t));
            shownTools.push_back(t.get());
            shown.push_back(&m);
        }
    // A vector of Mesh* doesn't convert to a vector of const Mesh*, so the pointers are copied.
    // The list includes the mesh being baked, which lets it shade itself.
    const std::vector<const Mesh*> occluders(shown.begin(), shown.end());
    for (size_t i = 0; i < shown.size(); ++i) {
        ops::bakeLight(*shown[i], occluders, vec3(-0.45f, 0.8f, 0.55f), 24);
        SubTool& t = *shownTools[i];
        // Marked after its bake, so the change flags cover the new light values.
        t.markAllChanged();
        t.live.refreshAll = 1;
    }
    return "studio look on: shadows and occlusion baked. Run it again after you change the model";
}

std::string wordCheckDisplay(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "check_display");
    if (!env.checkDisplay)
        throw Fail("check_display needs a display");
    return statusReply(env.checkDisplay());
}
