// Stand-ins for the file prompts and document actions of the application
// shell, the least the base commands need: the typed path prompt, opening
// and saving projects, importing and exporting meshes.
#include <utility>

#include "app/app.h"
#include "core/io.h"

namespace
{
// Runs the project and mesh actions, each as a request for a path followed by a callback that does
// the work once the path is given. askPath uses just the title and the callback, so the save flag,
// type list and extension passed to it have no effect here. A callback that fails goes through
// fail and returns at once, so the success message and any later view change are skipped.
void fail(App& app, const std::string& message)
{
    app.errorText = message;
    app.openError = true;
    app.setStatus(message);
}

const char kProjectOpen[] = "Daskolin Project (*.dskvo)\0*.dskvo\0All Files\0*.*\0";
const char kProjectSave[] = "Daskolin Project (*.dskvo)\0*.dskvo\0";
const char kMeshOpen[] = "3D Meshes (*.obj;*.stl;*.ply)\0*.obj;*.stl;*.ply\0All Files\0*.*\0";
const char kMeshSave[] = "Wavefront OBJ (*.obj)\0*.obj\0";
const char kPrintSave[] = "STL (*.stl)\0*.stl\0";
}  // namespace

void App::askPath(bool, const std::string& title, const char*, const std::string&,
                  std::function<void(const std::string&)> done)
{
    askText(title, "Full file path", std::move(done));
}

void App::doOpen()
{
    // The prompt is opened inside ifSaved's callback, so no path is asked for and nothing is
    // loaded until ifSaved runs it.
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
    // Captures this alone, so the copy handed to askPath stays usable after doSave has returned.
    auto save = [this](const std::string& path) {
        std::string error;
        if (!scene.saveProject(path, error)) return fail(*this, error);
        setStatus("Saved " + path);
    };
    if (saveAs || scene.projectPath.empty())
        askPath(true, "Save Daskolin Project", kProjectSave, "dskvo", save);
    else
        save(scene.projectPath);
}

void App::doImport()
{
    askPath(false, "Import Mesh", kMeshOpen, "obj", [this](const std::string& path) {
        Mesh mesh;
        std::string message;
        if (!io::loadAny(path, mesh, message)) return fail(*this, message);
        // Counted before the move, since a moved-from mesh can no longer be relied on for its
        // faces.
        const size_t polygons = mesh.faceCount();
        scene.add(std::move(mesh));
        setStatus("Imported " + path + " (" + std::to_string(polygons) + " polygons) as a new subtool");
        frameView();
    });
}

void App::doExport(bool forPrint)
{
    if (!scene.activeTool()) return;
    const char* title = forPrint ? "Export for 3D Print (STL)" : "Export Active Subtool";
    askPath(true, title, forPrint ? kPrintSave : kMeshSave, forPrint ? "stl" : "obj", [this](const std::string& path) {
        // Looked up again because the active subtool may have changed while the prompt was open;
        // without one, or without a level, nothing is written.
        const SubTool* t = scene.activeTool();
        if (!t || !t->hasLevel()) return;
        std::string message;
        if (!io::saveAny(path, t->mesh(), message)) return fail(*this, message);
        setStatus("Exported " + path);
    });
}
