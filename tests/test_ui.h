// An interface-library context without a back end for tests that draw:
// frames are opened and closed by hand, the font atlas is built.
#pragma once

#include <imgui.h>

namespace testui
{
struct Context
{
    ImGuiContext* context = ImGui::CreateContext();

    explicit Context(float width = 1600, float height = 900)
    {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Context() { ImGui::DestroyContext(context); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};
}  // namespace testui
