// An interface-library context without a back end for tests that draw:
// frames are opened and closed by hand, the font atlas is built.
#pragma once

#include <imgui.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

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
// Interface frames drawing a body at (8, 8) in a window over the whole
// display, the pointer and the left button as the test sets them; each frame
// is rendered, so its draw data can be read.
struct WidgetFrames
{
    ImGuiContext* context = ImGui::CreateContext();
    WidgetFrames()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 900);
        io.DeltaTime = 1.0f / 60;
        io.ConfigInputTrickleEventQueue = false;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~WidgetFrames() { ImGui::DestroyContext(context); }
    WidgetFrames(const WidgetFrames&) = delete;
    WidgetFrames& operator=(const WidgetFrames&) = delete;
    // Draws body; gives the height it took.
    float frame(const std::function<void()>& body, float x = -1, float y = -1, bool down = false)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        io.AddMouseButtonEvent(0, down);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ImGui::BeginGroup();
        body();
        ImGui::EndGroup();
        const float h = ImGui::GetItemRectSize().y;
        ImGui::End();
        ImGui::Render();
        return h;
    }
    void click(const std::function<void()>& body, float x, float y)
    {
        frame(body, x, y, false);
        frame(body, x, y, true);
        frame(body, x, y, false);
    }
    // Whether the last frame drew a vertex of that colour inside the box
    // (x0, y0) to (x1, y1).
    static bool colourIn(float x0, float y0, float x1, float y1, ImU32 colour)
    {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int k = 0; data && k < data->CmdListsCount; ++k)
            for (const ImDrawVert& v : data->CmdLists[k]->VtxBuffer)
                if (v.col == colour && v.pos.x >= x0 && v.pos.x <= x1 && v.pos.y >= y0 && v.pos.y <= y1) return true;
        return false;
    }
};

// The text the last rendered frame drew with the default font, every draw
// list in order, read back from its glyph quads: blanks, which draw nothing,
// and glyphs cut by a clip rectangle are left out.
inline std::string drawnText()
{
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) byCorner[{g.U0, g.V0}] = &g;
    std::string out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int k = 0; data && k < data->CmdListsCount; ++k) {
        const ImVector<ImDrawVert>& v = data->CmdLists[k]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            const auto it = byCorner.find({v[i].uv.x, v[i].uv.y});
            if (it == byCorner.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
            const unsigned c = it->second->Codepoint;
            out += c < 0x80 ? char(c) : '?';
            i += 3;
        }
    }
    return out;
}
// The text without its blanks, as drawnText gives it.
inline std::string unblanked(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}
}  // namespace testui
