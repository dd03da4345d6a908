// The Dynamics commands on an app without a window: the 24 rows as
// registered and filed, their getters, setters and stops, Set Direction, Run
// Simulation, and the frame step of a running simulation.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/test_meshes.h"
#include "tests/test_ui.h"

namespace
{
// Exercises the Dynamics palette through its registered commands and checks the scene's settings,
// run state, undo stack and status line after them. The table of rows feeds several tests: one
// compares it with the registered commands, others use its kinds and ranges to pick what to read,
// set or fire. A run begins by firing Run Simulation, after which the tests call dynamicsStep by
// hand in place of the frame loop. Most tests build a new Session for each case, because settings
// and a running simulation would carry over to the next.
struct Session : apptest::Windowless
{
    // Takes the mesh by value and moves it into the scene, so a caller's mesh stays as it was. The
    // default plane is small enough for the point cap and for two steps a frame.
    explicit Session(Mesh m = prim::plane(2, 8))
    {
        app.runMode = true;
        app.buildCommands();
        app.scene.reset(std::move(m));
        // Emptied so that a stack of one step after a start can only be the step of that run.
        app.scene.undoStack.clear();
    }
    Scene& scene() { return app.scene; }
};

struct Row
{
    const char* label;
    const char* id;
    // Kinds 0 and 2 are both registered as kButton; what sets a toggle apart is that its command
    // has a checked function.
    int kind;  // 0 button, 1 slider, 2 toggle
    const char* icon;
    // The range, format and whole flag are compared for sliders only. Rows of the other kinds hold
    // zeros, an empty text and false as fillers.
    float min, max;
    const char* format;
    bool whole;
    const char* help;
};

// The order counts: row k must be the command k places after the first one, so a new command has
// to be entered here at the place where it is registered.
const Row kRows[] = {
    {"Simulation Iterations", "dynamics.simulation_iterations", 1, "slider", 1, 64, "%.0f", true,
     "How carefully each step keeps the cloth's polygons their own size. More is stiffer and slower"},
    {"Dynamics Strength", "dynamics.dynamics_strength", 1, "slider", 0, 4, "%.2f", false,
     "How strongly gravity, Inflate and Deflate act"},
    {"Firmness", "dynamics.firmness", 1, "slider", 0, 1, "%.2f", false,
     "How much the cloth resists bending: 0 is silk, 1 is stiff card"},
    {"On Masked", "dynamics.on_masked", 2, "toggle", 0, 0, "", false,
     "Only the masked points move. Off: the masked points are held and the rest moves"},
    {"Self Collision", "dynamics.self_collision", 2, "toggle", 0, 0, "", false,
     "The cloth bumps into itself instead of passing through (slower)"},
    {"Floor Collision", "dynamics.floor_collision", 2, "toggle", 0, 0, "", false, "The cloth lands on the floor"},
    {"Allow Shrink", "dynamics.allow_shrink", 2, "toggle", 0, 0, "", false,
     "Edges may get shorter, so the cloth can wrinkle and gather"},
    {"Allow Expand", "dynamics.allow_expand", 2, "toggle", 0, 0, "", false,
     "Edges may get longer, so the cloth can stretch"},
    {"Gravity", "dynamics.gravity", 2, "toggle", 0, 0, "", false, "The cloth falls"},
    {"Gravity Strength", "dynamics.gravity_strength", 1, "slider", 0, 10, "%.2f", false, "How fast the cloth falls"},
    {"Liquify", "dynamics.liquify", 2, "toggle", 0, 0, "", false,
     "The cloth hardly keeps its polygons' sizes, so it flows like something soft"},
    {"Set Direction", "dynamics.set_direction", 0, "move", 0, 0, "", false,
     "Gravity pulls the way the view looks now (look down on the model for the usual fall)"},
    {"Dynamics Inflate", "dynamics.dynamics_inflate", 2, "inflate", 0, 0, "", false,
     "While the simulation runs it blows the surface out, like a balloon"},
    {"Dynamics Inflate Amount", "dynamics.dynamics_inflate_amount", 1, "slider", 0, 10, "%.2f", false, "How strongly"},
    {"Dynamics Deflate", "dynamics.dynamics_deflate", 2, "inflate", 0, 0, "", false,
     "While the simulation runs it sucks the surface in"},
    {"Dynamics Deflate Amount", "dynamics.dynamics_deflate_amount", 1, "slider", 0, 10, "%.2f", false, "How strongly"},
    {"Dynamics Expand", "dynamics.dynamics_expand", 2, "scale", 0, 0, "", false,
     "While the simulation runs it makes every polygon grow, so the cloth gets larger and wrinkles"},
    {"Dynamics Expand Amount", "dynamics.dynamics_expand_amount", 1, "slider", 0, 10, "%.2f", false, "How strongly"},
    {"Dynamics Contract", "dynamics.dynamics_contract", 2, "scale", 0, 0, "", false,
     "While the simulation runs it makes every polygon shrink, so the cloth pulls tight"},
    {"Dynamics Contract Amount", "dynamics.dynamics_contract_amount", 1, "slider", 0, 10, "%.2f", false,
     "How strongly"},
    {"Collision Volume", "dynamics.collision_volume", 2, "toggle", 0, 0, "", false,
     "The cloth bumps into the other subtools that show"},
    {"Recalc", "dynamics.recalc", 0, "undo", 0, 0, "", false,
     "Takes up changes to the model and the other subtools: the next run starts afresh"},
    {"Max Simulation Points", "dynamics.max_simulation_points", 1, "slider", 1, 5000, "%.0f", true,
     "The most points, in thousands, a model may have and still be simulated"},
    {"Run Simulation", "dynamics.run_simulation", 2, "play", 0, 0, "", false,
     "The subtool in hand behaves like cloth until you click this again (or press Space or Esc). One undo step takes "
     "it all back"},
};

// Expected both right after a start and after later frame steps, which must leave the sentence
// standing.
const char* const kRunning = "Simulating: click Run Simulation again, or press Space or Esc, to stop";
}  // namespace

TEST(DynamicsCommands, TwentyFourRowsInOrderAndFiled)
{
    Session s;
    const App& app = s.app;
    // The base for the pointer comparison below, which holds only while the rows lie side by side
    // in one array.
    const Command* first = s.app.item(kRows[0].id);
    ASSERT_NE(first, nullptr);
    for (size_t k = 0; k < std::size(kRows); ++k) {
        const Row& r = kRows[k];
        SCOPED_TRACE(r.label);
        const Command* c = s.app.item(r.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c, first + k);  // registered one after the other
        EXPECT_EQ(c->label, r.label);
        EXPECT_EQ(c->icon, r.icon);
        EXPECT_EQ(c->help, r.help);
        EXPECT_EQ(c->keyText, "");
        EXPECT_EQ(c->chord, 0);
        EXPECT_EQ(c->section, "");
        EXPECT_FALSE(c->keepOpen);
        EXPECT_FALSE(c->placeholder);
        EXPECT_EQ(c->menu, "Dynamics");
        EXPECT_EQ(c->kind, r.kind == 1 ? kSlider : kButton);
        // Asks whether the function is set, without calling it.
        EXPECT_EQ(bool(c->checked), r.kind == 2);
        if (r.kind == 1) {
            EXPECT_EQ(c->min, r.min);
            EXPECT_EQ(c->max, r.max);
            EXPECT_EQ(c->format, r.format);
            EXPECT_EQ(c->whole, r.whole);
            EXPECT_FALSE(c->logScale);
        }
    }
    // Every Dynamics row of the palette is built but the three no
    // command registers.
    const std::set<std::string> later = {"On Brushed", "Fade Border", "Resolution"};
    // Looks from the palette's side, so a command that is registered but not filed under Dynamics
    // shows up in the count.
    const auto& rows = app.palRows.at("Dynamics");
    size_t built = 0;
    for (const App::PalRow& row : rows) {
        // A negative index means the row has no command; it must be skipped before the index is
        // cast to size_t.
        if (row.command < 0) continue;
        const Command& c = app.commands[size_t(row.command)];
        EXPECT_EQ(c.placeholder, later.count(row.label) == 1) << row.label;
        built += !c.placeholder;
    }
    // With the three placeholders left out, the filed rows must number the same as the table, 24.
    EXPECT_EQ(built, std::size(kRows));
}

TEST(DynamicsCommands, ANewSceneShowsTheDefaults)
{
    Session s;
    // Max Simulation Points reads in thousands, so 300 stands for 300000 points.
    const std::vector<std::pair<const char*, float>> values = {
        {"dynamics.simulation_iterations", 6},     {"dynamics.dynamics_strength", 1},
        {"dynamics.firmness", 0.4f},               {"dynamics.gravity_strength", 1},
        {"dynamics.dynamics_inflate_amount", 1},   {"dynamics.dynamics_deflate_amount", 1},
        {"dynamics.dynamics_expand_amount", 1},    {"dynamics.dynamics_contract_amount", 1},
        {"dynamics.max_simulation_points", 300},
    };
    for (const auto& [id, v] : values) EXPECT_FLOAT_EQ(s.cmd(id).get(), v) << id;
    // The toggles that start lit. Any other toggle must be off, Run Simulation among them.
    const std::set<std::string> lit = {"dynamics.floor_collision", "dynamics.collision_volume",
                                       "dynamics.allow_shrink", "dynamics.gravity"};
    for (const Row& r : kRows)
        if (r.kind == 2) {
            EXPECT_EQ(s.cmd(r.id).checked(), lit.count(r.id) == 1) << r.id;
        }
}

TEST(DynamicsCommands, WholeSettersRoundAndHold)
{
    struct Case
    {
        const char* id;
        float given;
        int32_t stored;
    };
    // Values are rounded to the nearest whole, halves upward, and held to the slider's range: 2.5
    // gives 3 and 7.49 gives 7. For the cap, 0.4 ends at the minimum 1 and is stored as 1000
    // points. The value 1e30 does not fit an int32_t, so it has to be limited before it is
    // converted.
    const Case cases[] = {
        {"dynamics.simulation_iterations", 0, 1},      {"dynamics.simulation_iterations", -3, 1},
        {"dynamics.simulation_iterations", 100, 64},   {"dynamics.simulation_iterations", 2.5f, 3},
        {"dynamics.simulation_iterations", 7.49f, 7},  {"dynamics.max_simulation_points", 0.4f, 1000},
        {"dynamics.max_simulation_points", 6000, 5000000}, {"dynamics.max_simulation_points", 2.5f, 3000},
        {"dynamics.max_simulation_points", 1e30f, 5000000},
    };
    for (const Case& c : cases) {
        Session s;
        s.cmd(c.id).set(c.given);
        const DynSettings& d = s.scene().dyn;
        // The cap is stored in points although the slider works in thousands, hence 5000000 for
        // the slider's 5000.
        EXPECT_EQ(std::string(c.id) == "dynamics.simulation_iterations" ? d.iterations : d.maxPoints, c.stored)
            << c.id << " " << c.given;
    }
    Session s;
    s.cmd("dynamics.max_simulation_points").set(2.5f);
    // The getter gives back the rounded 3, not the 2.5 that was set.
    EXPECT_FLOAT_EQ(s.cmd("dynamics.max_simulation_points").get(), 3);
    s.cmd("dynamics.gravity_strength").set(7.25f);
    // Gravity Strength is not a whole slider, so the fraction stays. A float holds 7.25 exactly,
    // which allows an exact comparison.
    EXPECT_EQ(s.scene().dyn.gravityStrength, 7.25f);
}

TEST(DynamicsCommands, OneModeAtATime)
{
    Session s;
    s.fire("dynamics.dynamics_inflate");
    EXPECT_EQ(s.scene().dyn.mode, 1);
    // Switching straight from Inflate to Deflate replaces the mode; no step through 0 is needed.
    s.fire("dynamics.dynamics_deflate");
    EXPECT_EQ(s.scene().dyn.mode, 2);
    for (const char* id : {"dynamics.dynamics_inflate", "dynamics.dynamics_expand", "dynamics.dynamics_contract"})
        EXPECT_FALSE(s.cmd(id).checked()) << id;
    EXPECT_TRUE(s.cmd("dynamics.dynamics_deflate").checked());
    // Firing the mode that is already lit turns it off, back to 0.
    s.fire("dynamics.dynamics_deflate");
    EXPECT_EQ(s.scene().dyn.mode, 0);
    // Each amount slider writes its own mode's amount.
    const char* amounts[4] = {"dynamics.dynamics_inflate_amount", "dynamics.dynamics_deflate_amount",
                              "dynamics.dynamics_expand_amount", "dynamics.dynamics_contract_amount"};
    // Writes 2, 3, 4 and 5, which differ from each other and from the default 1, so a slider wired
    // to another mode's amount would show.
    for (int j = 0; j < 4; ++j) s.cmd(amounts[j]).set(float(j + 2));
    const DynSettings& d = s.scene().dyn;
    EXPECT_EQ(d.inflateAmount, 2);
    EXPECT_EQ(d.deflateAmount, 3);
    EXPECT_EQ(d.expandAmount, 4);
    EXPECT_EQ(d.contractAmount, 5);
}

TEST(DynamicsCommands, EveryChangeButTheCapStopsARun)
{
    for (const Row& r : kRows) {
        // Left out because firing it again is itself the ordinary way to stop.
        if (std::string(r.id) == "dynamics.run_simulation") continue;
        SCOPED_TRACE(r.label);
        Session s;
        s.fire("dynamics.run_simulation");
        ASSERT_EQ(s.scene().dynRunning, 1);
        s.app.setStatus("last sentence");
        // The middle of each range differs from the default, for example 32.5 against 6
        // iterations, so every slider really changes. The cap's middle, 2500.5 thousand, stays far
        // above the plane's points.
        if (r.kind == 1)
            s.cmd(r.id).set(r.min + 0.5f * (r.max - r.min));
        else
            s.fire(r.id);
        // The cap alone leaves the run going and its prepared state in place.
        const bool cap = std::string(r.id) == "dynamics.max_simulation_points";
        EXPECT_EQ(s.scene().dynRunning, cap ? 1 : 0);
        EXPECT_EQ(s.scene().dynReady, cap ? 1 : 0);
        EXPECT_EQ(s.cmd("dynamics.run_simulation").checked(), cap);
        // Set Direction and Recalc are plain buttons with sentences of their own; a slider or
        // toggle must stop the run without touching the status line.
        if (r.kind != 0) {
            EXPECT_EQ(s.app.status(), "last sentence");
        }
        // Settings record no undo step: only the start's stays.
        EXPECT_EQ(s.scene().undoStack.size(), 1u);
    }
    // Recalc is also allowed when nothing runs, and still gives its sentence.
    Session s;
    s.fire("dynamics.recalc");
    EXPECT_EQ(s.app.status(),
              "The simulation starts afresh on the next run, from the model and the other subtools as they are now");
}

TEST(DynamicsCommands, SetDirectionTakesTheView)
{
    struct Case
    {
        float yaw, pitch;
        vec3 direction;
    };
    const float quarter = 1.5707963f;
    // Pitch of a quarter turn looks straight down and its negative straight up, whatever the yaw;
    // the odd yaws 0.3 and -1.2 are there to prove that. The third case looks level along negative
    // x.
    for (const Case& c : {Case{0.3f, quarter, {0, -1, 0}}, Case{-1.2f, -quarter, {0, 1, 0}},
                          Case{quarter, 0, {-1, 0, 0}}}) {
        Session s;
        s.app.camera.yaw = c.yaw;
        s.app.camera.pitch = c.pitch;
        s.fire("dynamics.set_direction");
        const vec3 d = s.scene().dyn.direction;
        // A quarter turn rounded to float leaves a tiny remainder in the cosine, so the parts are
        // compared within a tolerance.
        EXPECT_NEAR(d.x, c.direction.x, 1e-6f);
        EXPECT_NEAR(d.y, c.direction.y, 1e-6f);
        EXPECT_NEAR(d.z, c.direction.z, 1e-6f);
        EXPECT_NEAR(length(d), 1, 1e-6f);
        EXPECT_EQ(s.app.status(), "Things now fall the way you are looking");
    }
}

TEST(DynamicsCommands, RunSimulationStartsRefusesAndStops)
{
    Session s;
    s.fire("dynamics.run_simulation");
    EXPECT_EQ(s.scene().dynRunning, 1);
    EXPECT_TRUE(s.cmd("dynamics.run_simulation").checked());
    EXPECT_EQ(s.app.status(), kRunning);
    ASSERT_EQ(s.scene().undoStack.size(), 1u);
    // The step is recorded when the run starts, so it is there before any simulation step is
    // taken.
    EXPECT_EQ(s.scene().undoStack.back()->label, "Dynamics");
    s.fire("dynamics.run_simulation");
    EXPECT_EQ(s.scene().dynRunning, 0);
    // Stopping drops the prepared state as well as the running flag, so the next start has to
    // prepare again.
    EXPECT_EQ(s.scene().dynReady, 0);
    EXPECT_EQ(s.app.status(), "The simulation is stopped");
    EXPECT_FALSE(s.app.openError);

    // More points than the cap: the error box, the same text on the status
    // line, and nothing running or recorded.
    Session big;
    // Slider value 1 means 1000 points. It is set before the reset and must outlive it, since the
    // refusal names 1000.
    big.cmd("dynamics.max_simulation_points").set(1);
    // 40 divisions give 41 x 41 points, which is 1681.
    big.app.scene.reset(prim::plane(2, 40));  // 1681 points
    big.app.scene.undoStack.clear();
    big.fire("dynamics.run_simulation");
    const std::string refusal =
        "The subtool has 1681 points, more than Max Simulation Points (1000): raise it, or simulate a lighter model.";
    EXPECT_TRUE(big.app.openError);
    EXPECT_EQ(big.app.errorText, refusal);
    EXPECT_EQ(big.app.status(), refusal);
    EXPECT_EQ(big.scene().dynRunning, 0);
    EXPECT_FALSE(big.cmd("dynamics.run_simulation").checked());
    // A refused start must not leave an undo step that would take back nothing.
    EXPECT_TRUE(big.scene().undoStack.empty());
}

TEST(DynamicsCommands, FrameStepTakesTwoStepsUpToTwentyThousandPoints)
{
    // 100 x 200 points, and the same with one point more (not on a face).
    Mesh rows;
    // Each row of 100 points follows the one before, so the point in column i of row j has index j
    // * 100 + i.
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 100; ++i) rows.addVertex(vec3(float(i) * 0.01f, 1, float(j) * 0.01f));
    for (int j = 0; j < 199; ++j)
        for (int i = 0; i < 99; ++i) {
            const int a = j * 100 + i;
            // The corners are the point, its neighbour in the next row, the one diagonally across
            // and its neighbour in the same row. For j = 1 and i = 2 that is 102, 202, 203, 103.
            // The loops stop one short in both directions, so the largest index is 19999, the last
            // point.
            rows.addFace(a, a + 100, a + 101, a + 1, 0);
        }
    rows.topologyChanged();
    Mesh more = rows;
    more.addVertex(vec3(0, 2, 0));
    more.topologyChanged();
    ASSERT_EQ(rows.positions.size(), 20000u);
    ASSERT_EQ(more.positions.size(), 20001u);
    // Twenty thousand points still get two steps a frame, and a single point more brings it down
    // to one. Both meshes are below the default cap of 300000, so the start is not refused.
    for (const auto& [m, steps] : {std::pair<const Mesh*, int>{&rows, 2}, {&more, 1}}) {
        Session s(*m);
        s.fire("dynamics.run_simulation");
        s.app.dynamicsStep();
        EXPECT_EQ(s.scene().dynSteps, steps) << m->positions.size();
        s.app.dynamicsStep();
        // dynSteps adds up over the run, so a second frame must double it: 4 for the smaller mesh,
        // 2 for the larger.
        EXPECT_EQ(s.scene().dynSteps, 2 * steps);
        EXPECT_EQ(s.app.status(), kRunning);
    }
}

TEST(DynamicsCommands, FrameStepStops)
{
    struct Case
    {
        const char* name;
        // Run between two frames, to bring about the condition that the second frame step must
        // notice.
        std::function<void(Session&)> act;
        std::string status;
        bool error;
    };
    // Builds an action that queues a key press. ImGui takes queued events in at NewFrame, so the
    // key counts as down in the frame that follows.
    auto key = [](ImGuiKey k) {
        return [k](Session&) { ImGui::GetIO().AddKeyEvent(k, true); };
    };
    const std::vector<Case> cases = {
        {"Space", key(ImGuiKey_Space), "The simulation is stopped", false},
        {"Escape", key(ImGuiKey_Escape), "The simulation is stopped", false},
        {"another subtool", [](Session& s) { s.scene().active = 1; }, "The simulation is stopped", false},
        {"the simulated subtool moved down the list",
         [](Session& s) { std::swap(s.scene().tools[0], s.scene().tools[1]); }, "The simulation is stopped", false},
        {"a failing step",
         [](Session& s) {
             // Changes the point count under the running simulation, so the next step fails. This
             // is the one case that must open the error box, with the same text on the status
             // line.
             s.scene().tools[0]->mesh().addVertex(vec3(0, 0, 0));
             s.scene().tools[0]->mesh().ensureAttributes();
         },
         "the subtool's points changed: run the simulation again", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case keeps a key that was pressed and never released out of the
        // next one. Declared before the Session, it is also destroyed after it.
        testui::Context ui;
        Session s;
        // The second subtool gives the cases something to select or to swap with. The plane is
        // then made active again, so it is the one simulated.
        s.app.scene.add(prim::sphere(0.5f, 4));
        s.scene().active = 0;
        s.fire("dynamics.run_simulation");
        ImGui::NewFrame();
        s.app.dynamicsStep();
        ImGui::EndFrame();
        // The first frame shows that the run was going: a small mesh takes two steps.
        ASSERT_EQ(s.scene().dynSteps, 2);
        c.act(s);
        ImGui::NewFrame();
        s.app.dynamicsStep();
        ImGui::EndFrame();
        EXPECT_EQ(s.scene().dynRunning, 0);
        // Still 2, so the stop is noticed before any step is taken in that frame, and a failing
        // step is not counted.
        EXPECT_EQ(s.scene().dynSteps, 2);
        EXPECT_EQ(s.app.status(), c.status);
        EXPECT_EQ(s.app.openError, c.error);
        if (c.error) {
            EXPECT_EQ(s.app.errorText, c.status);
        }
        EXPECT_FALSE(s.cmd("dynamics.run_simulation").checked());
    }
}
