// The dynamics commands: sliders and toggles bound to the scene's dynamics
// settings, the push modes, Set Direction, Recalc, the point cap and Run
// Simulation; and the frame step of a running simulation.
#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "app/app.h"

namespace
{
const char* const kCategory = "Dynamics";
const char* const kStopped = "The simulation is stopped";
// Above this many points the frame loop takes one step a frame, else two.
constexpr size_t kTwoStepPoints = 20000;

void toggle(App& app, const char* label, bool DynSettings::*field, const char* help)
{
    Command& c = app.add(
        kCategory, label, "", 0,
        [&app, field] {
            app.scene.dyn.*field = !(app.scene.dyn.*field);
            app.scene.dynStop();
        },
        [&app, field] { return app.scene.dyn.*field; });
    c.icon = "toggle";
    c.help = help;
}

Command& slider(App& app, const char* label, float DynSettings::*field, float max, const char* help)
{
    Command& c = app.addSlider(
        kCategory, label, [&app, field] { return app.scene.dyn.*field; },
        [&app, field](float v) {
            app.scene.dyn.*field = v;
            app.scene.dynStop();
        },
        0, max, "%.2f", false, false);
    c.help = help;
    return c;
}

struct PushMode
{
    const char* label;
    const char* amountLabel;
    const char* helpEnd;
};

const PushMode kModes[4] = {
    {"Dynamics Inflate", "Dynamics Inflate Amount", "blows the surface out, like a balloon"},
    {"Dynamics Deflate", "Dynamics Deflate Amount", "sucks the surface in"},
    {"Dynamics Expand", "Dynamics Expand Amount", "makes every polygon grow, so the cloth gets larger and wrinkles"},
    {"Dynamics Contract", "Dynamics Contract Amount", "makes every polygon shrink, so the cloth pulls tight"},
};

float DynSettings::*const kAmounts[4] = {&DynSettings::inflateAmount, &DynSettings::deflateAmount,
                                         &DynSettings::expandAmount, &DynSettings::contractAmount};

void runSimulation(App& app)
{
    Scene& s = app.scene;
    if (s.dynRunning) {
        s.dynStop();
        app.setStatus(kStopped);
        return;
    }
    const std::string answer = s.dynStart();
    if (answer.compare(0, 7, "error: ") == 0) {
        app.reportStatus(answer);
        return;
    }
    s.dynRunning = 1;
    app.setStatus("Simulating: click Run Simulation again, or press Space or Esc, to stop");
}
}  // namespace

void App::addDynamicsCommands()
{
    Command& iterations = addSlider(
        kCategory, "Simulation Iterations", [this] { return float(scene.dyn.iterations); },
        [this](float v) {
            if (std::isnan(v)) return;
            scene.dyn.iterations = int32_t(std::clamp(std::round(double(v)), 1.0, 64.0));
            scene.dynStop();
        },
        1, 64, "%.0f", false, true);
    iterations.help = "How carefully each step keeps the cloth's polygons their own size. More is stiffer and slower";
    slider(*this, "Dynamics Strength", &DynSettings::strength, 4, "How strongly gravity, Inflate and Deflate act");
    slider(*this, "Firmness", &DynSettings::firmness, 1, "How much the cloth resists bending: 0 is silk, 1 is stiff card");
    toggle(*this, "On Masked", &DynSettings::onMasked,
           "Only the masked points move. Off: the masked points are held and the rest moves");
    toggle(*this, "Self Collision", &DynSettings::selfCollision,
           "The cloth bumps into itself instead of passing through (slower)");
    toggle(*this, "Floor Collision", &DynSettings::floorCollision, "The cloth lands on the floor");
    toggle(*this, "Allow Shrink", &DynSettings::allowShrink, "Edges may get shorter, so the cloth can wrinkle and gather");
    toggle(*this, "Allow Expand", &DynSettings::allowExpand, "Edges may get longer, so the cloth can stretch");
    toggle(*this, "Gravity", &DynSettings::gravity, "The cloth falls");
    slider(*this, "Gravity Strength", &DynSettings::gravityStrength, 10, "How fast the cloth falls");
    toggle(*this, "Liquify", &DynSettings::liquify,
           "The cloth hardly keeps its polygons' sizes, so it flows like something soft");

    Command& direction = add(
        kCategory, "Set Direction", "", 0,
        [this] {
            const vec3 d = camera.forward();
            const float len = length(d);
            scene.dyn.direction = len > 1e-20f ? d / len : vec3(0, 0, 1);
            scene.dynStop();
            setStatus("Things now fall the way you are looking");
        },
        nullptr);
    direction.icon = "move";
    direction.help = "Gravity pulls the way the view looks now (look down on the model for the usual fall)";

    for (int j = 0; j < 4; ++j) {
        const PushMode& row = kModes[j];
        Command& mode = add(
            kCategory, row.label, "", 0,
            [this, j] {
                scene.dyn.mode = scene.dyn.mode == j + 1 ? 0 : j + 1;
                scene.dynStop();
            },
            [this, j] { return scene.dyn.mode == j + 1; });
        mode.icon = j < 2 ? "inflate" : "scale";
        mode.help = std::string("While the simulation runs it ") + row.helpEnd;
        slider(*this, row.amountLabel, kAmounts[j], 10, "How strongly");
    }

    toggle(*this, "Collision Volume", &DynSettings::collide, "The cloth bumps into the other subtools that show");

    Command& recalc = add(
        kCategory, "Recalc", "", 0,
        [this] {
            scene.dynStop();
            setStatus("The simulation starts afresh on the next run, from the model and the other subtools as they "
                      "are now");
        },
        nullptr);
    recalc.icon = "undo";
    recalc.help = "Takes up changes to the model and the other subtools: the next run starts afresh";

    Command& cap = addSlider(
        kCategory, "Max Simulation Points", [this] { return float(scene.dyn.maxPoints) / 1000; },
        [this](float v) {
            if (std::isnan(v)) return;
            scene.dyn.maxPoints = int32_t(std::clamp(std::round(double(v)) * 1000, 1000.0, 5000000.0));
        },
        1, 5000, "%.0f", false, true);
    cap.help = "The most points, in thousands, a model may have and still be simulated";

    Command& run = add(
        kCategory, "Run Simulation", "", 0, [this] { runSimulation(*this); },
        [this] { return scene.dynRunning != 0; });
    run.icon = "play";
    run.help = "The subtool in hand behaves like cloth until you click this again (or press Space or Esc). One undo "
               "step takes it all back";
}

void App::dynamicsStep()
{
    if (!scene.dynRunning) return;
    const bool key = ImGui::GetCurrentContext() &&
                     (ImGui::IsKeyPressed(ImGuiKey_Space, true) || ImGui::IsKeyPressed(ImGuiKey_Escape, true));
    const SubTool* simulated = scene.dynSimulated();
    if (key || !simulated || scene.active != scene.dynTool) {
        scene.dynStop();
        setStatus(kStopped);
        return;
    }
    const size_t points = simulated->hasLevel() ? simulated->mesh().positions.size() : 0;
    const std::string answer = scene.dynStep(points <= kTwoStepPoints ? 2 : 1);
    if (answer.compare(0, 5, "error") != 0) return;
    scene.dynStop();
    // The message follows "error: " when the answer has it.
    const std::string shown = answer.compare(0, 7, "error: ") == 0 ? answer.substr(7) : answer;
    errorText = shown;
    openError = true;
    setStatus(shown);
}
