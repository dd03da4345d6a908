// The morph-target commands of both group-2 builders: store, switch, delete
// and blend toward the stored shape, the difference mesh and Project Morph.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Registers buttons and one slider whose callbacks act on the active subtool through the scene,
// then turn the scene's answer into a status line. When a call reports that nothing was done, the
// callback looks at the stored target again to choose between possible reasons. The closures hold
// the App by reference, so it must outlive the commands it registers. The helper returns the new
// command so that a caller can go on setting it up, as Store does with its lit state.
Command& morphButton(App& app, const char* label, std::function<void()> action, const char* icon,
                     const char* shortLabel, const char* help)
{
    Command& c = app.add("Tool", label, nullptr, 0, std::move(action), nullptr);
    c.icon = icon;
    c.shortLabel = shortLabel;
    c.help = help;
    c.keepOpen = true;
    return c;
}
}  // namespace

void addMorphCommands(App& app)
{
    Command& store = morphButton(
        app, "Store Morph Target",
        [&app] {
            if (app.scene.morphStore())
                app.setStatus("Stored this shape as the morph target. Sculpt on, then Switch, Morph or the Morph "
                              "brush bring it back");
        },
        "save", "Store MT", "Remembers the shape as it is now");
    // Lit while the active subtool holds a stored shape. The pointer is tested first because there
    // may be no active subtool.
    store.checked = [&app] {
        const SubTool* t = app.scene.activeTool();
        return t && !t->morphTarget.empty();
    };

    morphButton(
        app, "Switch Morph Target",
        [&app] {
            if (app.scene.morphSwitch()) {
                app.setStatus("Switched: the model has the stored shape; the shape it had is stored");
                return;
            }
            // A refused switch has two causes, told apart here: nothing stored (or no subtool at
            // all), or a target that is there but does not fit the present level.
            const SubTool* t = app.scene.activeTool();
            app.setStatus(!t || t->morphTarget.empty()
                              ? "Store a morph target first"
                              : "The morph target belongs to another subdivision level: go to that level");
        },
        "swap", "Switch", "Swaps the model's shape with the stored one");

    morphButton(
        app, "Delete Morph Target",
        [&app] { app.setStatus(app.scene.morphDelete() ? "Morph target deleted" : "There is no morph target"); },
        "delete", "Del MT", "");

    morphButton(
        app, "Morph",
        [&app] {
            // The slider counts in percent and the blend takes a fraction: 100 becomes 1, -50
            // becomes -0.5, which moves away from the target.
            if (!app.scene.morphBlend(app.morphAmount / 100)) {
                app.setStatus("Store a morph target first (on this subdivision level)");
                return;
            }
            // The amount is truncated toward zero, not rounded.
            const long shown = std::isfinite(app.morphAmount) ? long(app.morphAmount) : 0;
            // The finite test above matters because converting NaN or infinity to long is
            // undefined. An amount of -37.9 reads as -37%.
            app.setStatus("Moved " + std::to_string(shown) + "% of the way to the morph target");
        },
        "apply", "", "Moves the model toward the stored shape by the Morph Amount. Masked points stay");

    Command& amount = app.addSlider(
        "Tool", "Morph Amount", [&app] { return app.morphAmount; },
        [&app](float v) {
            // A NaN or infinity is dropped and the earlier amount stays.
            if (std::isfinite(v)) app.morphAmount = v;
        },
        -100, 100, "%.0f%%", false, false);
    amount.help = "How far Morph goes: 100 is all the way to the stored shape, below 0 away from it";
}

void addMorphLastCommands(App& app)
{
    morphButton(
        app, "Create Difference Mesh",
        [&app] {
            // The result is the polygon count of the new subtool. Zero means none was made, and
            // morphUsable then tells an unmoved surface from a missing target.
            const int n = app.scene.morphDiffMesh(0);
            app.updateScale();
            if (n != 0)
                app.setStatus("The difference from the morph target is a new subtool of " + std::to_string(n) +
                              " polygons");
            else
                app.setStatus(app.scene.morphUsable() ? "Nothing has moved since the morph target was stored"
                                                      : "Store a morph target first");
        },
        "extract", "",
        "Makes a new subtool from everything that moved since the morph target was stored: a closed shell between "
        "the old surface and the new");

    morphButton(
        app, "Project Morph",
        [&app] {
            app.setStatus(app.scene.morphProject()
                              ? "Every point is brought onto the stored shape (masked points stay). The form is the "
                                "morph target's; the point layout is the one you made"
                              : "Store a morph target first");
            app.updateScale();
        },
        "morvmesh", "",
        "Brings every point onto the stored shape while keeping where you slid the points to: tidy the polygons, "
        "then get the form back");
}
