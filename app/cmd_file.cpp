// The File commands: projects, mesh files, the viewport picture, quitting
// and the 3D Print Check panel.
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "core/prim.h"

namespace
{
// The 3D Print Check panel: a recount button, the size of the active level
// and whether it is closed.
void printCheck(App& app, float w)
{
    // With no active subtool, or one without a level, the panel stays empty.
    SubTool* t = app.scene.activeTool();
    if (!t || !t->hasLevel()) return;
    const Mesh& m = t->mesh();
    const bool pressed = ImGui::Button("Check active subtool", ImVec2(w, 0));
    // Finding the holes means walking the mesh's borders, so the count is kept and redone only
    // when the button is pressed, the subtool is another one or the number of faces has changed.
    // The button covers edits that leave the face count the same.
    if (pressed || app.printTool != t || app.printFaces != m.faceCount()) {
        app.printTool = t;
        app.printFaces = m.faceCount();
        app.printHoles = int(m.boundaryLoops().size());
    }
    // Unlike the holes, the size is measured at each drawing, so it follows the model as it is
    // sculpted. A model reaching from -1 to 1 along x shows 2.00.
    vec3 lo, hi;
    m.bounds(lo, hi);
    ImGui::Text("Size: %.2f x %.2f x %.2f", double(hi.x - lo.x), double(hi.y - lo.y), double(hi.z - lo.z));
    ImGui::TextDisabled("Slicers read these as millimeters");
    const std::string sentence = printCheckSentence(app.printHoles);
    // Leaves before the wrap position and colour are pushed below, so the pushes and pops stay in
    // balance on both paths.
    if (app.printHoles == 0) {
        ImGui::TextColored(ImVec4(0.4f, 0.9f, 0.45f, 1), "%s", sentence.c_str());
        return;
    }
    // The wrap position is counted from the window's left side and not from the cursor, so the
    // cursor's own offset is added to the panel's width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.5f, 0.3f, 1));
    ImGui::TextUnformatted(sentence.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}
}  // namespace

std::string printCheckSentence(int holes)
{
    if (holes == 0) return "Watertight: ready to print";
    return std::to_string(holes) + " open hole(s): use Close Holes or MorvMesh";
}

void App::buildFileCommands()
{
    struct Row
    {
        const char* label;
        const char* keyText;
        int chord;
        const char* icon;
        // A plain function pointer, so the lambdas in the table may capture nothing and get the
        // App as an argument instead. The callbacks inside them, which may have to wait for an
        // answer from the user, capture its address.
        void (*action)(App&);
    };
    static const Row rows[] = {
        {"New Project", "Ctrl+N", ImGuiMod_Ctrl | ImGuiKey_N, "new",
         [](App& a) {
             // The reset sits inside the callback, so the present project is not replaced until
             // ifSaved lets the action go ahead.
             a.ifSaved([p = &a] {
                 p->scene.reset(prim::sphere(1, 48));
                 p->frameView();
                 p->setStatus("New project");
             });
         }},
        {"Open Project...", "Ctrl+O", ImGuiMod_Ctrl | ImGuiKey_O, "open", [](App& a) { a.doOpen(); }},
        {"Save Project", "Ctrl+S", ImGuiMod_Ctrl | ImGuiKey_S, "save", [](App& a) { a.doSave(false); }},
        {"Save Project As...", "Ctrl+Shift+S", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S, "saveas",
         [](App& a) { a.doSave(true); }},
        {"Import Mesh (OBJ, STL, PLY)...", "Ctrl+I", ImGuiMod_Ctrl | ImGuiKey_I, "import",
         [](App& a) { a.doImport(); }},
        {"Export Active Subtool...", "Ctrl+E", ImGuiMod_Ctrl | ImGuiKey_E, "export",
         [](App& a) {
             // Does nothing without an active subtool, since there would be no mesh to write. The
             // argument tells the two exports apart: false here, true for the 3D print one.
             if (a.scene.activeTool()) a.doExport(false);
         }},
        {"Export for 3D Print (STL)...", "Ctrl+P", ImGuiMod_Ctrl | ImGuiKey_P, "print3d",
         [](App& a) {
             if (a.scene.activeTool()) a.doExport(true);
         }},
        {"Save Viewport Image (PNG)...", nullptr, 0, "image",
         [](App& a) {
             // Only notes the path; the picture is not taken here but left to whatever reads
             // viewShotPath.
             askFor(a, kViewImagePrompt, [p = &a](const std::string& path) { p->viewShotPath = path; });
         }},
        // Alt+F4 reaches the program as the window's close request.
        {"Quit", "Alt+F4", 0, "quit", [](App& a) { a.ifSaved([p = &a] { p->quit = true; }); }},
        {"Quit Without Saving", nullptr, 0, "quitnosave",
         [](App& a) {
             // Clears the mark for unsaved changes before asking to quit, so that a later look at
             // it finds nothing left to save.
             a.scene.modified = 0;
             a.quit = true;
         }},
    };
    for (const Row& row : rows) {
        Command& c = add("File", row.label, row.keyText, row.chord, [this, row] { row.action(*this); }, nullptr);
        c.icon = row.icon;
    }

    // Set after the loop, so that the heading applies to the panel and not to the File rows above.
    section = "3D Print";
    Command& check = addWidget("File", "3D Print Check", [this](float w) { printCheck(*this, w); });
    check.icon = "print3d";
    check.help = "Size and open holes of the active subtool";
}
