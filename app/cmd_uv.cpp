// The UV map commands: the ten kinds of map, deletion, the flat UV view, the
// map settings and the adjustments of a map.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"

namespace
{

// One shape for both tables: label and help are for the user, while word is handed to the scene to
// say which map or change is meant.
struct Row
{
    const char* label;
    const char* word;
    const char* help;
};

// The words are arguments of scene.uvCreate, so a changed spelling here must be matched there.
// Labels and help can be reworded freely as far as that call goes.
const Row kKinds[] = {
    {"UV Create AUVTiles", "auv",
     "Every polygon gets a square tile of its own on the picture, bigger polygons bigger tiles (AUVRatio says how "
     "much). No stretching, but neighbours are not next to each other: for baking and for painting on the model, "
     "not for painting on the flat picture"},
    {"UV Create GUVTiles", "guv", "Every polygon gets a square tile of its own, all the same size"},
    {"UV Create PUVTiles", "puv",
     "Every polygon gets a tile in its own proportions, packed tightly: the least stretching and the best use of "
     "the picture"},
    {"UV Create UVTile", "tile", "Every polygon covers the whole picture: a pattern repeated on each polygon"},
    {"UV Create Uvc", "cylinder",
     "The picture is wrapped round the model like a label round a tin (the seam at the back)"},
    {"UV Create Uvp", "planar", "The picture is thrown onto the model from the front"},
    {"UV Create Uvs", "sphere", "The picture is wrapped round the model like a map round a globe"},
    {"UV Create Uvb", "box", "The picture is thrown onto the model from six sides, the same picture on each"},
    {"UV Create Uvbt", "boxtiles",
     "The picture is thrown on from six sides, and each side has a part of the picture of its own"},
    {"UV Create FiberUV", "fiber",
     "For the strands of a Fibers subtool: every strand has the whole picture, root at the bottom and tip at the "
     "top, so one painted strand colours them all"},
};

// These words go to scene.uvAdjust. "adjust" is also compared by text further down to pick its
// icon.
const Row kAdjusts[] = {
    {"UV ApplyAdj", "adjust", "Moves the map by AdjU and AdjV"},
    {"UV Switch U<>V", "switch",
     "Across and up change places in the map (the picture is turned on its side and mirrored)"},
    {"UV Cycle UV", "cycle", "Turns every polygon's corners one on in the map: the picture on each tile turns a quarter"},
    {"UV Flip U", "flipu", "Flips the map left to right"},
    {"UV Flip V", "flipv", "Flips the map top to bottom"},
};

// Each is a multiple of 256 between 256 and 8192, so the size slider can land on it exactly and
// the matching button lights up then too.
const int kSizes[] = {512, 1024, 2048, 4096};

// A typed or dragged value, limited before it is rounded to an integer.
float limited(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

}  // namespace

void App::addUvCommands()
{
    auto button = [this](const char* label, const char* icon, const char* help, std::function<void()> action,
                         std::function<bool()> checked = nullptr) -> Command& {
        Command& c = add("Tool", label, "", 0, std::move(action), std::move(checked));
        c.icon = icon;
        c.help = help;
        return c;
    };
    auto slider = [this](const char* label, const char* help, std::function<float()> get,
                         std::function<void(float)> set, float lo, float hi, bool whole) {
        // A value that is no number leaves the setting as it is.
        auto finite = [set = std::move(set)](float v) {
            // Infinity is dropped as well as NaN, not pulled to the nearest limit. The setters
            // below count on this: clamp lets NaN through, and lround has no defined result for
            // it.
            if (std::isfinite(v))
                set(v);
        };
        Command& c = addSlider("Tool", label, std::move(get), std::move(finite), lo, hi, "%.0f", false, whole);
        c.icon = "slider";
        c.help = help;
    };
    // Bound to the member scene, so lambdas that capture s by reference reach the Scene itself.
    // They stay good after this function returns, for as long as the App does.
    Scene& s = scene;

    for (const Row& r : kKinds)
    {
        // A copy of its own for each command, made as a string and captured by value.
        const std::string word = r.word;
        button(r.label, "uvmap", r.help, [this, word] { reportStatus(scene.uvCreate(word)); });
    }
    button("Delete UV", "delete", "Takes the UV map of this subtool away", [this] { reportStatus(scene.uvDelete()); });
    // The light needs a non-null uvMorphTool as well as a match; without that test, a null saved
    // tool and no active subtool would count as equal.
    button(
        "Morph UV", "uvmap",
        "Shows the subtool laid out flat as its UV map, every polygon where the map puts it. Click again to bring "
        "its shape back (do that before sculpting on)",
        [this] {
            // Lays the subtool flat unless the active one is the one already flat. With nothing
            // saved, or with another subtool saved, on is true; with this one saved it is false
            // and the shape comes back.
            const bool on = !scene.uvMorphSaved || scene.uvMorphTool != scene.activeTool();
            reportStatus(scene.uvMorph(on));
            // The flat map and the shape can differ in size and place, so the scale is brought up
            // to date and then the view is framed again, in both directions.
            updateScale();
            frameView();
        },
        [&s] { return s.uvMorphSaved && s.uvMorphTool && s.uvMorphTool == s.activeTool(); });

    slider(
        "UV Map Size",
        "How many pixels wide and high the texture picture of this map is meant to be (the gap round a tile is "
        "measured in these pixels)",
        [&s] { return float(s.uvMapSize); },
        [&s](float v) {
            // Rounds to the nearest multiple of 256, limiting first so that a huge value cannot
            // overflow lround. 1000 / 256 is 3.9, so n is 4 and the size 1024. A value of 100
            // gives n = 0, which the clamp on the next line lifts to 256.
            const long n = std::lround(limited(v, 0, 8192) / 256);
            s.uvMapSize = std::clamp(int32_t(n) * 256, 256, 8192);
        },
        256, 8192, true);
    for (int size : kSizes)
    {
        const std::string n = std::to_string(size);
        const std::string label = "UV Map Size " + n, help = "Sets the UV map size to " + n + " pixels";
        button(
            label.c_str(), "uvmap", help.c_str(),
            [this, size, n] {
                // Needs no rounding or limit, since the sizes in kSizes already keep to the
                // slider's rules.
                scene.uvMapSize = size;
                setStatus("UV map size " + n);
            },
            [&s, size] { return s.uvMapSize == size; });
    }
    // Kept as a float and not rounded, so a border of 1.5 pixels stays 1.5 even though the slider
    // shows no decimals.
    slider(
        "UV Map Border",
        "The gap left round every tile, in pixels of the map size, so colours do not bleed from one tile into the "
        "next. For the next map made",
        [&s] { return s.uvMapBorder; }, [&s](float v) { s.uvMapBorder = limited(v, 0, 64); }, 0, 64, false);
    // The slider runs in percent and the setting from 0 to 1: 75 is stored as 0.75. The limit is
    // applied after the division, so 150 ends as 1.
    slider(
        "UV AUVRatio", "AUVTiles: at 100 a tile is as much bigger as its polygon is, at 0 all tiles are the same size",
        [&s] { return 100 * s.uvAuvRatio; }, [&s](float v) { s.uvAuvRatio = limited(v / 100, 0, 1); }, 0, 100,
        false);
    // One body serves both settings through a pointer to member, and across tells which of them
    // this pass is for. Counts are whole and at least 1: 0.4 rounds to 0 and is raised to 1, 2.5
    // becomes 3 and 99 is held at 64.
    for (int32_t Scene::*repeat : {&Scene::uvHRepeat, &Scene::uvVRepeat})
    {
        const bool across = repeat == &Scene::uvHRepeat;
        slider(
            across ? "UV HRepeat" : "UV VRepeat",
            across ? "How many times the picture repeats across the next map made"
                   : "How many times the picture repeats up the next map made",
            [&s, repeat] { return float(s.*repeat); },
            [&s, repeat](float v) { s.*repeat = std::max(1, int32_t(std::lround(limited(v, 0, 64)))); }, 1, 64, true);
    }
    // 100 on the slider is one whole picture, stored as 1, so -25 is kept as -0.25. Setting it
    // moves nothing by itself; the ApplyAdj button asks for the change.
    for (float Scene::*adj : {&Scene::uvAdjU, &Scene::uvAdjV})
    {
        const bool across = adj == &Scene::uvAdjU;
        slider(
            across ? "UV AdjU" : "UV AdjV",
            across ? "How far ApplyAdj moves the map across, in hundredths of the picture"
                   : "How far ApplyAdj moves the map up, in hundredths of the picture",
            [&s, adj] { return 100 * (s.*adj); }, [&s, adj](float v) { s.*adj = limited(v / 100, -1, 1); }, -100,
            100, false);
    }
    for (const Row& r : kAdjusts)
    {
        const std::string word = r.word;
        // Making a std::string of one side compares the letters. Two const char pointers would
        // compare addresses instead.
        button(r.label, r.word == std::string("adjust") ? "apply" : "uvmap", r.help,
               [this, word] { reportStatus(scene.uvAdjust(word)); });
    }
}
