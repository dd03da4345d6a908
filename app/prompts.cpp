// File prompts and document actions: asking for a path or a line of text,
// the unsaved-changes guard, opening, saving, importing and exporting, the
// file named on the command line and handing a target to the desktop.
#include "app/prompts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/file_browser.h"
#include "core/io.h"
#include "render/platform.h"
#include "scene/scene.h"

extern char** environ;

namespace
{
// Filter lists of the dialogs: label and pattern pairs, a zero byte after
// each, and one more at the end (the literal adds the last).
const char kProjectOpen[] = "Daskolin Project (*.dskvo)\0*.dskvo\0All Files\0*.*\0";
const char kProjectSave[] = "Daskolin Project (*.dskvo)\0*.dskvo\0";
const char kMeshOpen[] = "3D Meshes (*.obj;*.stl;*.ply)\0*.obj;*.stl;*.ply\0All Files\0*.*\0";
const char kMeshSave[] = "Wavefront OBJ (*.obj)\0*.obj\0STL (*.stl)\0*.stl\0PLY with color (*.ply)\0*.ply\0";
const char kPrintSave[] = "STL (*.stl)\0*.stl\0";

// The error box and the status line.
void fail(App& app, const std::string& message)
{
    app.errorText = message;
    app.openError = true;
    app.setStatus(message);
}

// A prompt asked for in a run without a window: nobody could answer it.
void refuse(App& app, const std::string& title)
{
    app.setStatus("The prompt \"" + title + "\" needs the open window");
    app.promptRefused = true;
}
}  // namespace

std::string typedPath(const std::string& typed, bool save, const std::string& defaultExt)
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::string path = browse::resolve(typed, ec ? std::string() : cwd.string());
    return save && !path.empty() ? browse::withExtension(path, defaultExt) : path;
}

Mesh printMesh(const Scene& scene)
{
    Mesh out;
    for (const auto& t : scene.tools) {
        if (!t || !t->visible || !t->hasLevel()) continue;
        const Mesh& m = t->mesh();
        const int base = int(out.positions.size());
        out.positions.insert(out.positions.end(), m.positions.begin(), m.positions.end());
        out.faces.reserve(out.faces.size() + m.faces.size());
        for (const Face& f : m.faces) {
            Face g = f;
            for (int& v : g)
                if (v >= 0) v += base;
            out.faces.push_back(g);
        }
    }
    return out;
}

void App::ifSaved(std::function<void()> action)
{
    if (!hasUnsavedChanges() || unsavedDiscarded) {
        if (action) action();
        return;
    }
    unsavedAction = std::move(action);
    openUnsaved = true;
}

void App::askText(const std::string& title, const std::string& hint, std::function<void(const std::string&)> done)
{
    if (runMode) return refuse(*this, title);
    askTitle = title;
    askHint = hint;
    askDone = std::move(done);
    openAsk = true;
    askBuffer.fill(0);
}

void App::askPath(bool save, const std::string& title, const char* filter, const std::string& defaultExt,
                  std::function<void(const std::string&)> done)
{
    if (runMode) return refuse(*this, title);
    // The file browser is drawn in the window and answers in a later frame,
    // as the typed prompt does.
    if (window && platform::nativeDialogs()) return openBrowser(save, title, filter, defaultExt, std::move(done));
    askText(title, "Full file path", [save, defaultExt, done = std::move(done)](const std::string& typed) {
        const std::string path = typedPath(typed, save, defaultExt);
        if (!path.empty() && done) done(path);
    });
}

void App::doOpen()
{
    ifSaved([this] {
        askPath(false, "Open Daskolin Project", kProjectOpen, "dskvo", [this](const std::string& path) {
            std::string error;
            if (!scene.loadProject(path, error)) return fail(*this, error);
            setStatus("Opened " + path);
            frameView();
        });
    });
}

void App::doSave(bool saveAs)
{
    auto save = [this](const std::string& path) {
        std::string error;
        if (!scene.saveProject(path, error)) return fail(*this, error);
        setStatus("Saved " + path);
    };
    if (saveAs || scene.projectPath.empty()) askPath(true, "Save Daskolin Project", kProjectSave, "dskvo", save);
    else save(scene.projectPath);
}

void App::doImport()
{
    askPath(false, "Import Mesh", kMeshOpen, "obj", [this](const std::string& path) {
        Mesh mesh;
        std::string message;
        if (!io::loadAny(path, mesh, message)) return fail(*this, message);
        const size_t polygons = mesh.faceCount();
        scene.add(std::move(mesh));
        setStatus("Imported " + path + " (" + std::to_string(polygons) + " polygons) as a new subtool");
        frameView();
    });
}

void App::doExport(bool forPrint)
{
    if (!scene.activeTool()) return;
    if (forPrint) {
        askPath(true, "Export for 3D Print (STL)", kPrintSave, "stl", [this](const std::string& path) {
            scene.groomUnlight();  // highlight colours never reach a file
            if (!io::saveSTL(path, printMesh(scene))) return fail(*this, "Could not write " + path);
            setStatus("Exported every visible subtool to " + path);
        });
        return;
    }
    askPath(true, "Export Active Subtool", kMeshSave, "obj", [this](const std::string& path) {
        // The subtool active when the path arrives.
        const SubTool* t = scene.activeTool();
        if (!t || !t->hasLevel()) return;
        scene.groomUnlight();
        std::string message;
        if (!io::saveAny(path, t->mesh(), message)) return fail(*this, message);
        setStatus("Exported " + path);
    });
}

void App::openGiven()
{
    if (fileToOpen.empty()) return;
    std::string error;
    if (!scene.loadProject(fileToOpen, error)) return fail(*this, error);
    setStatus("Opened " + fileToOpen);
    frameView();
}

void App::openInWindows(const std::string& target)
{
    if (openerSeam) return openerSeam(target);
    // The target is the opener's one argument: no shell reads it.
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0 || pid <= 0) return;
    // Nobody waits for the opener; a thread of its own collects it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
