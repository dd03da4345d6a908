// The sample patch of each brush kind: a relief or a preparatory stroke where
// the brush needs ground to act on, then the brush's own strokes.
#include "sculpt/brush_sample.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "sculpt/alpha_mods.h"
#include "sculpt/brush.h"
#include "sculpt/stroke.h"

namespace
{
// One sine stroke across the patch: centre line z = a, amplitude b, n steps.
void wave(Scene& scene, const BrushSettings& settings, float a, float b, int n)
{
    if (n < 1) n = 1;
    Stroke s;
    if (!s.beginAt(scene, settings, vec3(-0.7f, 0, a), 1)) return;
    for (int k = 1; k <= n; ++k) {
        const float t = float(k) / float(n);
        s.moveTo(vec3(t * 1.4f - 0.7f, 0, std::sin(t * 6.2f) * b + a), 1);
    }
    s.end();
}

// A stroke from `from` through the points step(1) .. step(steps).
template <class Step>
void path(Scene& scene, const BrushSettings& settings, vec3 from, int steps, Step step)
{
    Stroke s;
    if (!s.beginAt(scene, settings, from, 1)) return;
    for (int k = 1; k <= steps; ++k) s.moveTo(step(float(k)), 1);
    s.end();
}

// The sample settings with the defaults the relief and the preparatory
// stroke share: Standard, LiveMorv off.
BrushSettings standardCopy(const BrushSettings& sample)
{
    BrushSettings b = sample;
    b.kind = kBrushStandard;
    b.liveMorv = 0;
    return b;
}

// One Drag Out dab of the Noise alpha over the middle of the patch.
void relief(Scene& scene, const BrushSettings& sample)
{
    BrushSettings b = standardCopy(sample);
    b.radius = 0.9f;
    b.intensity = 0.35f;
    b.strokeKind = kStrokeDragOut;
    setBrushAlpha(b, builtinAlpha("Noise", 256));
    path(scene, b, vec3(0, 0, 0), 1, [](float) { return vec3(0, 0, 0.95f); });
}

// A Standard stroke along the centre line z = 0.
void prepare(Scene& scene, const BrushSettings& sample, float radius)
{
    BrushSettings b = standardCopy(sample);
    b.intensity = 0.5f;
    b.radius = radius;
    wave(scene, b, 0, 0, 20);
}

void lift(Scene& scene, const BrushSettings& b)
{
    path(scene, b, vec3(-0.15f, 0, 0.1f), 10,
         [](float k) { return vec3(0.04f * k - 0.15f, 0.06f * k, 0.1f - 0.02f * k); });
}

// Raises the part of the patch inside the circle of radius 0.55 by 0.264,
// with a wall of four rows of points on the circle.
void plateau(Mesh& m)
{
    constexpr float kRim = 0.55f, kRise = 0.264f;
    const std::vector<vec3> p = m.positions;
    const size_t n = p.size();
    auto dist = [&](size_t i) { return std::sqrt(p[i].x * p[i].x + p[i].z * p[i].z); };
    std::vector<uint8_t> code(n);
    for (size_t i = 0; i < n; ++i) {
        const bool inside = dist(i) < kRim;
        bool across = false;
        const IdxSpan nb = m.neighbours(int(i));
        for (const int* j = nb.begin; j != nb.end && !across; ++j) across = (dist(size_t(*j)) < kRim) != inside;
        code[i] = inside ? (across ? 2 : 3) : (across ? 1 : 0);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = code[i];
        bool onRim = c == 1 || c == 2;
        const IdxSpan nb = m.neighbours(int(i));
        for (const int* j = nb.begin; j != nb.end && !onRim; ++j)
            onRim = (c == 0 && code[size_t(*j)] == 1) || (c == 3 && code[size_t(*j)] == 2);
        vec3 q = p[i];
        const float d = dist(i);
        if (onRim && d > 1e-9f) {
            q.x *= kRim / d;
            q.z *= kRim / d;
        }
        q.y = p[i].y + float(c) / 3 * kRise;
        m.positions[i] = q;
    }
    for (Face& f : m.faces) {
        if (f[3] < 0) continue;
        if (code[size_t(f[0])] != code[size_t(f[2])] && code[size_t(f[1])] == code[size_t(f[3])])
            f = Face{{f[1], f[2], f[3], f[0]}};
    }
    m.topologyChanged();
}
}  // namespace

void brushSample(Scene& scene, int kind, int resolution, bool liveMorv)
{
    scene.reset(prim::plane(2, resolution));
    scene.tools[0]->name = std::string(brushName(kind)) + " sample";

    BrushSettings b;
    // Only the brush kinds of the table reach the stroke engine.
    b.kind = kind >= 0 && kind < kBrushKindCount ? kind : kBrushStandard;
    b.radius = 0.2f;
    b.intensity = 0.8f;
    b.symX = 0;
    b.backface = 0;
    b.penIntensity = 0;
    b.color = vec3(0.93f, 0.45f, 0.12f);
    b.liveMorv = liveMorv ? 1 : 0;

    switch (b.kind) {
    case kBrushMorv:
    case kBrushInflate:
    case kBrushDisplace:
    case kBrushBlob:
        if (b.kind == kBrushMorv)
            b.intensity = 1;
        else
            b.radius = 0.16f;
        wave(scene, b, 0, 0.14f, 40);
        wave(scene, b, 0, 0.14f, 40);
        break;
    case kBrushMorvBuildup:
        b.radius = 0.16f;
        wave(scene, b, 0, 0.12f, 40);
        wave(scene, b, 0.03f, 0.12f, 40);
        wave(scene, b, -0.03f, 0.12f, 40);
        break;
    case kBrushCrease:
    case kBrushChisel:
        b.radius = 0.12f;
        b.intensity = 1;
        wave(scene, b, 0, 0.14f, 40);
        break;
    case kBrushPinch: {
        prepare(scene, b, 0.22f);
        b.radius = 0.26f;
        wave(scene, b, 0, 0, 20);
        wave(scene, b, 0, 0, 20);
        break;
    }
    case kBrushFlatten:
    case kBrushPolish:
    case kBrushTrim:
    case kBrushPlanar:
    case kBrushSmooth: {
        relief(scene, b);  // from the settings before the row's own changes
        b.radius = 0.24f;
        if (b.kind == kBrushPlanar) b.planarDepth = 0.2f;
        const int times = b.kind == kBrushSmooth ? 3 : 1;
        for (int i = 0; i < times; ++i) wave(scene, b, 0, 0.12f, 40);
        break;
    }
    case kBrushLayer:
        b.intensity = 1;
        wave(scene, b, 0, 0.14f, 40);
        break;
    case kBrushMagnify:
        b.radius = 0.2f;
        prepare(scene, b, 0.18f);
        wave(scene, b, 0, 0, 20);
        break;
    case kBrushMove:
    case kBrushElastic:
        b.radius = 0.4f;
        lift(scene, b);
        break;
    case kBrushSnakeHook:
        b.radius = 0.22f;
        lift(scene, b);
        break;
    case kBrushNudge:
        prepare(scene, b, 0.22f);
        b.radius = 0.3f;
        path(scene, b, vec3(0, 0, -0.05f), 10, [](float k) { return vec3(0.02f * k, 0, 0.05f * k - 0.05f); });
        break;
    case kBrushMorph:
        b.radius = 0.16f;
        b.intensity = 1;
        scene.morphStore();
        if (scene.tools[0]->hasLevel()) {
            plateau(scene.tools[0]->mesh());
            scene.tools[0]->markAllChanged();
        }
        wave(scene, b, 0, 0.2f, 40);
        wave(scene, b, 0, 0.2f, 40);
        break;
    case kBrushProject: {
        b.radius = 0.5f;
        b.intensity = 1;
        Mesh ball = prim::sphere(0.45f, 32);
        for (vec3& q : ball.positions) q.y -= 0.25f;
        ball.topologyChanged();
        // The sphere is part of the sample, not a step to undo.
        const size_t steps = scene.undoStack.size();
        scene.add(std::move(ball));
        scene.undoStack.resize(steps);
        scene.active = 0;
        for (int i = 0; i < 5; ++i) path(scene, b, vec3(0, 0, 0), 0, [](float) { return vec3(); });
        break;
    }
    default:  // Standard, Mask, Paint
        b.radius = 0.18f;
        wave(scene, b, 0, 0.14f, 40);
        break;
    }
}
