// The array commands: switching the array, its settings file, the locks,
// the stage picker and stage buttons, the per-axis mirror and align
// buttons, the stage sliders, chaining, the transform mode with its three
// amount sliders, and Make Mesh.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"

namespace
{

const char kArrayOpen[] = "Daskolin Array (*.dskarray)\0*.dskarray\0All Files\0*.*\0";
const char kArraySave[] = "Daskolin Array (*.dskarray)\0*.dskarray\0";

struct StageButton
{
    const char* label;
    const char* word;
    const char* icon;
    const char* help;
};

const StageButton kStageButtons[] = {
    {"Array Append New", "append", "add", "Adds a new stage after the last one"},
    {"Array Insert New", "insert", "add", "Adds a new stage right after the selected one"},
    {"Array Reset", "reset", "undo", "Puts the selected stage back to its starting values"},
    {"Array Delete", "delete", "delete", "Deletes the selected stage. Deleting the only stage removes the array"},
    {"Array Copy", "copy", "duplicate", "Copies the selected stage's settings"},
    {"Array Paste", "paste", "duplicate", "Pastes the copied settings into the selected stage"},
    {"Array Align to Path", "alignpath", "rotate", "Every copy faces along the line of copies"},
    {"Array Align to Axis", "alignaxis", "rotate", "Every copy keeps the model's own facing"},
};

struct StageSlider
{
    const char* label;
    int32_t ArrayStage::*field;
    float min, max;
    const char* help;
};

const StageSlider kStageSliders[] = {
    {"Array Repeat", &ArrayStage::repeat, 1, 100,
     "How many copies this stage lays out. The model itself counts as one, so 2 makes one copy"},
    {"Array Pattern Start", &ArrayStage::patternStart, 0, 100, "The copy the on and off pattern starts at"},
    {"Array Pattern Length", &ArrayStage::patternLength, 0, 100,
     "How many copies the pattern runs over (0 = to the end)"},
    {"Array Pattern On", &ArrayStage::patternOn, 1, 50, "How many copies in a row show"},
    {"Array Pattern Off", &ArrayStage::patternOff, 0, 50,
     "How many copies in a row are then left out (0 = every copy shows)"},
};

struct Mode
{
    const char* label;
    const char* icon;
    const char* help;
};

const Mode kModes[] = {
    {"Array Offset", "move", "X, Y and Z Amount set how far the last copy is from the model"},
    {"Array Scale", "scale", "X, Y and Z Amount set how much larger the last copy is (1 = the same size)"},
    {"Array Rotate", "rotate", "X, Y and Z Amount set how many degrees the last copy is turned"},
    {"Array Pivot", "pivot",
     "X, Y and Z Amount set the point the copies turn and grow about, in model sizes from the model's middle"},
};

const char* const kAxisLetters[] = {"X", "Y", "Z"};

Command& button(App& app, const std::string& label, const char* icon, const char* help,
                std::function<void()> action, std::function<bool()> checked = nullptr)
{
    Command& c = app.add("Tool", label.c_str(), "", 0, std::move(action), std::move(checked));
    c.icon = icon;
    c.help = help;
    return c;
}

// The vector of the stage that the transform mode (0..3) picks.
vec3& amountOf(ArrayStage& s, int mode)
{
    switch (mode) {
    case 1: return s.scale;
    case 2: return s.rotate;
    case 3: return s.pivot;
    default: return s.offset;
    }
}

}  // namespace

void App::addArrayCommands()
{
    auto array = [this]() -> ArraySub* {
        SubTool* t = scene.activeTool();
        return t ? &t->array : nullptr;
    };
    // A stage operation's answer, when there is a subtool to act on.
    auto stageOp = [this, array](const std::string& word, int axis) {
        if (array()) reportLine(scene.arrayStageOp(word, axis));
    };

    Command& onOff = button(
        *this, "Array", "duplicate",
        "Shows copies of this subtool laid out in stages. Turn it off to work on the model alone: the settings are "
        "kept",
        [this, array] {
            if (ArraySub* a = array()) reportLine(scene.arraySet(!a->on));
        },
        [array] {
            const ArraySub* a = array();
            return a && a->on;
        });
    onOff.noteText = [array]() -> std::string {
        const ArraySub* a = array();
        if (!a || !a->on) return "";
        if (a->tooMany) return "Too many polygons to show: lower Repeat";
        return std::to_string(a->copies) + " copies, " + std::to_string(a->display.faces.size()) + " polygons";
    };

    button(*this, "Array Open", "open", "Loads saved array settings (the stages, not a model) onto this subtool",
           [this] {
               askPath(false, "Open Array Settings", kArrayOpen, "dskarray",
                       [this](const std::string& path) { reportLine(scene.arrayLoad(path)); });
           });
    button(*this, "Array Save", "save", "Saves this array's stages to a file (the settings only, not the model)",
           [this] {
               askPath(true, "Save Array Settings", kArraySave, "dskarray",
                       [this](const std::string& path) { reportLine(scene.arraySave(path)); });
           });

    // The locks are stored with the project: a flip marks it modified.
    for (bool ArraySub::*lock : {&ArraySub::lockPosition, &ArraySub::lockSize}) {
        const bool position = lock == &ArraySub::lockPosition;
        button(
            *this, position ? "Array Lock Position" : "Array Lock Size", "lock",
            position ? "The copies' places cannot be changed while this is on"
                     : "The copies' sizes cannot be changed while this is on",
            [this, array, lock] {
                if (ArraySub* a = array()) {
                    a->*lock = !(a->*lock);
                    scene.modified = 1;
                }
            },
            [array, lock] {
                const ArraySub* a = array();
                return a && a->*lock;
            });
    }

    Command& pick = addSlider(
        "Tool", "Array Transform Stage",
        [array] {
            const ArraySub* a = array();
            return a ? float(a->selected + 1) : 1.0f;
        },
        [array](float v) {
            ArraySub* a = array();
            if (!a || a->stages.empty() || !std::isfinite(v)) return;
            a->selected = std::clamp(int(std::lround(v)) - 1, 0, int(a->stages.size()) - 1);
        },
        1, 8, "%.0f", false, true);
    pick.icon = "list";
    pick.help = "Which stage the controls below change. A stage repeats everything the stages before it made";

    for (const StageButton& b : kStageButtons) {
        const std::string word = b.word;
        button(*this, b.label, b.icon, b.help, [stageOp, word] { stageOp(word, -1); });
    }

    for (int axis = 0; axis < 3; ++axis) {
        const std::string letter = kAxisLetters[axis];
        button(*this, "Array " + letter + " Mirror", "symmetry",
               "Lays this stage's copies out the other way along this axis",
               [stageOp, axis] { stageOp("mirror", axis); });
        button(*this, "Array " + letter + " Align", "move",
               "Lays this stage's copies side by side along this axis, touching",
               [stageOp, axis] { stageOp("align", axis); });
    }

    for (const StageSlider& s : kStageSliders) {
        const auto field = s.field;
        Command& c = addSlider(
            "Tool", s.label,
            [this, field] {
                const ArrayStage* st = scene.arrayStage();
                return st ? float(st->*field) : 0.0f;
            },
            [this, field](float v) {
                ArrayStage* st = scene.arrayStage();
                if (!st || !std::isfinite(v)) return;
                st->*field = int32_t(std::lround(v));
                scene.arrayChanged();
            },
            s.min, s.max, "%.0f", false, true);
        c.help = s.help;
    }

    button(
        *this, "Array Chain", "chain",
        "This stage carries on from the last copy of the stage before, instead of repeating everything that stage "
        "made. Patterns are off for a chained stage",
        [this] {
            if (ArrayStage* st = scene.arrayStage()) {
                st->chain = !st->chain;
                scene.arrayChanged();
            }
        },
        [this] {
            const ArrayStage* st = scene.arrayStage();
            return st && st->chain;
        });

    for (int mode = 0; mode < 4; ++mode)
        button(
            *this, kModes[mode].label, kModes[mode].icon, kModes[mode].help,
            [array, mode] {
                if (ArraySub* a = array()) a->amountTarget = mode;
            },
            [array, mode] {
                const ArraySub* a = array();
                return a && a->amountTarget == mode;
            });

    for (int axis = 0; axis < 3; ++axis) {
        Command& c = addSlider(
            "Tool", ("Array " + std::string(kAxisLetters[axis]) + " Amount").c_str(),
            [this, array, axis] {
                ArrayStage* st = scene.arrayStage();
                return st ? amountOf(*st, array()->amountTarget)[axis] : 0.0f;
            },
            [this, array, axis](float v) {
                ArrayStage* st = scene.arrayStage();
                if (!st || !std::isfinite(v)) return;
                const ArraySub& a = *array();
                switch (a.amountTarget) {
                case 1:
                    if (a.lockSize) return;
                    st->scale[axis] = std::max(v, 0.05f);
                    break;
                case 2: st->rotate[axis] = std::round(36 * v) * 10; break;
                case 3:
                    if (a.lockPosition) return;
                    st->pivot[axis] = v;
                    break;
                default:
                    if (a.lockPosition) return;
                    st->offset[axis] = v * 0.5f * modelRadius;
                    break;
                }
                scene.arrayChanged();
            },
            -10, 10, "%.2f", false, false);
        c.help = "The selected stage's Offset, Scale, Rotate or Pivot along this axis (whichever of the four is lit "
                 "above). Rotate goes in steps of 10 degrees, up to 3600";
    }

    button(*this, "Array Make Mesh", "morvmesh",
           "Turns the model and all its copies into real polygons, one mesh you can sculpt", [this, array] {
               if (array()) reportLine(scene.arrayMakeMesh());
               frameView();
           });
}
