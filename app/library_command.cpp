// The library text command: the strip opened and closed, the Library
// listed, projects saved into it and opened from it, brush presets saved
// and taken, preset files and the brush alpha written anywhere, pictures
// imported.
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/library.h"
#include "sculpt/png_write.h"

namespace fs = std::filesystem;

namespace
{
// Turns the words of a library command into one action and a reply; failures are told by replies
// that begin with "error:". The second word picks the action in any letter case, the third is its
// argument. Actions that need no argument are answered first, then an empty argument ends in the
// usage text, so every later branch can count on having one. Projects and presets go by name
// inside the Library folders, while imports and exports take a path that resolvePath settles.
const char kUsage[] =
    "error: usage: library save \"name\" | load \"name\" | savebrush \"name\" | brush \"name\" | import_alpha \"file\" | "
    "import_texture \"file\" | open [tab] | close | list";
const char kUnknown[] =
    "error: library knows save, load, savebrush, brush, import_alpha, import_texture, open, close and list";
// The position here is the number stored in libraryTab, so the order matters: "alphas" is tab 2.
const char* const kTabs[] = {"projects", "brushes", "alphas", "textures", "materials"};
constexpr int kViewMaterials = 6;
constexpr int kProjectPicture = 256;

std::string joined(const std::string& dir, const std::string& file)
{
    // An absolute second part would replace dir altogether; the callers pass names through
    // cleanFileName first, which removes the slashes.
    return (fs::u8path(dir) / fs::u8path(file)).u8string();
}
}  // namespace

std::string App::libraryCommand(const std::vector<std::string>& words)
{
    const std::string sub = words.size() > 1 ? lowerOf(words[1]) : std::string();
    const std::string arg = words.size() > 2 ? words[2] : std::string();

    if (sub == "list") {
        std::string out = "Library at " + libraryDir("") + "\n  projects:";
        std::error_code ec;
        // Projects are read from disk at each call, in whatever order the folder gives them, while
        // presets and picture counts come from the lists in memory.
        fs::directory_iterator it(fs::u8path(libraryDir("Projects")), ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
            if (isProjectFile(it->path().filename().u8string())) out += " " + it->path().stem().u8string();
        out += "\n  brush presets:";
        for (const Preset& p : libPresets) out += " " + p.name;
        out += "\n  alphas: " + std::to_string(libAlphas.size()) + "   textures: " + std::to_string(libTextures.size()) +
               "   materials: " + std::to_string(kViewMaterials);
        return out;
    }
    if (sub == "open") {
        libraryOpen = true;
        const std::string tab = lowerOf(arg);
        // A missing or unknown tab name leaves the current tab as it was; the strip opens either
        // way.
        for (int i = 0; i < int(std::size(kTabs)); ++i)
            if (tab == kTabs[i]) libraryTab = i;
        return "the Library is open";
    }
    if (sub == "close") {
        libraryOpen = false;
        return "the Library is closed";
    }
    // A word that is not known also gets the usage text when it comes without an argument; with
    // one it falls through to kUnknown.
    if (arg.empty()) return kUsage;

    if (sub == "save" || sub == "load") {
        // Saving and loading clean the name the same way, so a project saved as "a/b" is stored as
        // a_b.dskvo and found again under either spelling.
        const std::string name = cleanFileName(arg);
        const std::string folder = libraryDir("Projects");
        const std::string path = joined(folder, name + ".dskvo");
        std::string error;
        if (sub == "load") {
            if (!scene.loadProject(path, error)) return "error: " + error;
            frameView();
            return "opened " + name + " from the Library";
        }
        std::error_code ec;
        fs::create_directories(fs::u8path(folder), ec);
        // A Library copy neither becomes the document's file nor marks its
        // changes saved.
        const std::string keptPath = scene.projectPath;
        // Taken before saveProject and put back after it succeeds, together with the path.
        const uint8_t keptModified = scene.modified;
        if (!scene.saveProject(path, error)) return "error: " + error;
        scene.projectPath = keptPath;
        scene.modified = keptModified;
        // No picture in run mode, nor without a window to render with.
        if (!runMode && window) {
            // Copies, so that switching the grid off touches only this picture and not the user's
            // view.
            Camera cam = camera;
            RenderSettings rs = view;
            rs.grid = 0;
            std::vector<uint8_t> pixels;
            // The picture is an extra: when it cannot be rendered the project still counts as
            // saved. It lies beside the project as name.dskvo.png, whose last extension keeps it
            // out of the project lists.
            if (renderer.renderImage(scene, cam, kProjectPicture, kProjectPicture, rs, pixels, error))
                render::writePngPixels(path + ".png", kProjectPicture, kProjectPicture, 4, pixels.data(), false);
            // Runs whether or not a new picture was made, under the same cleaned name as the file.
            dropThumb("project:" + name);
        }
        return "saved the project into the Library as " + name;
    }

    if (sub == "exportalpha" || sub == "exportbrush" || sub == "importbrush" || sub == "import_alpha" ||
        sub == "import_texture") {
        // Relative to the running script's folder; a control-folder script
        // stays inside its own.
        std::string path;
        // resolvePath reports a path it will not accept by throwing Fail, which becomes an
        // ordinary error reply here.
        try {
            path = resolvePath(env, arg);
        } catch (const Fail& f) {
            return std::string("error: ") + f.what();
        }
        if (sub == "import_alpha" || sub == "import_texture") return importImage(path, sub == "import_texture");
        if (sub == "exportalpha") {
            if (!brush.alpha) return "error: pick an alpha first";
            // The processed alpha is written when exportProcessed is set or no source picture is
            // held; otherwise the source goes out.
            const BrushImagePtr pic = exportProcessed || !brush.alphaSource ? brush.alpha : brush.alphaSource;
            if (!writeAlphaPng(*pic, path)) return "error: could not write " + path;
            return "alpha saved to " + path;
        }
        if (sub == "exportbrush") {
            if (!writeTextFile(path, brushPresetText())) return "error: could not write " + path;
            // Remembered only after the write succeeded, so a failed export keeps the earlier
            // path. savebrush does not set it.
            brushFile = path;
            return "saved the brush in hand to " + path;
        }
        std::string text, error;
        if (!readTextFile(path, text)) return "error: could not read " + path;
        // applyBrushPreset may fail without giving a text; the reply then names the file instead.
        if (!applyBrushPreset(text, error)) return "error: " + (error.empty() ? "could not read " + path : error);
        brushFile = path;
        return "loaded the brush " + fs::u8path(path).stem().u8string();
    }

    if (sub == "savebrush") {
        // The cleaned name is both the file name and the listed one: "a/b" becomes the preset a_b,
        // and library brush must ask for that.
        const std::string name = cleanFileName(arg);
        const std::string folder = libraryDir("Brushes");
        std::error_code ec;
        fs::create_directories(fs::u8path(folder), ec);
        const std::string path = joined(folder, name + ".dskbrush");
        if (!writeTextFile(path, brushPresetText())) return "error: could not write " + path;
        bool listed = false;
        // Saving over a listed preset rewrites its file and adds no second entry. A new one goes
        // to the end of the list and takes its sorted place at the next loadLibrary.
        for (const Preset& p : libPresets) listed = listed || p.name == name;
        if (!listed) libPresets.push_back({name, path});
        return "saved the brush in hand as the preset " + name;
    }
    if (sub == "brush") {
        // The preset of exactly that name, else the first whose name matches
        // without regard to case: a strip tile takes its own preset.
        const Preset* found = nullptr;
        for (const Preset& p : libPresets)
            if (!found && p.name == arg) found = &p;
        for (const Preset& p : libPresets)
            if (!found && lowerOf(p.name) == lowerOf(arg)) found = &p;
        if (!found) return "error: there is no brush preset called '" + arg + "'";
        // A copy, so the replies below do not depend on a pointer into libPresets staying valid
        // while the preset is applied.
        const Preset preset = *found;
        std::string text, error;
        if (!readTextFile(preset.path, text)) return "error: cannot read " + preset.path;
        if (!applyBrushPreset(text, error)) return "error: " + (error.empty() ? "cannot read " + preset.path : error);
        return "the brush preset " + preset.name + " is in hand: " + toolName();
    }
    return kUnknown;
}
