// The "Unsaved changes" window: asked before an action that would drop the
// document's changes (closing the window among them).
#include <functional>
#include <utility>

#include <imgui.h>

#include "app/app.h"

void App::unsavedPopup()
{
    const char* title = "Unsaved changes";
    if (openUnsaved) {
        ImGui::OpenPopup(title);
        openUnsaved = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextUnformatted("This project has changes that are not saved.");
    const float w = 170 * uiScale;
    const bool back = ImGui::Button("Go back (Esc)", ImVec2(w, 0)) ||
                      (!ImGui::IsWindowAppearing() && ImGui::IsKeyPressed(ImGuiKey_Escape, false));
    ImGui::SameLine();
    const bool discard = ImGui::Button("Discard changes", ImVec2(w, 0)) && !back;
    if (back || discard) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (back) unsavedAction = nullptr;
    if (discard) {
        // The action runs past the unsaved check, but the changes count as
        // unsaved until something replaces the document or the program ends:
        // a prompt cancelled after this keeps them guarded.
        std::function<void()> action = std::move(unsavedAction);
        unsavedAction = nullptr;
        unsavedDiscarded = true;
        if (action) action();
        unsavedDiscarded = false;
        updateScale();
    }
}
