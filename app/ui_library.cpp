// The Library strip: the arrow bar that opens and closes it and, while it is
// open, a band under the viewport showing one tab of the Library as a row of
// tiles (projects, brush presets and brushes, alphas, textures, materials).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/icons.h"
#include "app/library.h"
#include "sculpt/picture_file.h"

namespace fs = std::filesystem;

namespace
{
constexpr ImU32 kAccent = IM_COL32(178, 84, 24, 255);
constexpr ImU32 kIdle = IM_COL32(56, 57, 60, 255);
constexpr ImU32 kHovered = IM_COL32(76, 77, 81, 255);
constexpr ImU32 kText = IM_COL32(230, 230, 232, 255);
constexpr ImU32 kHighlight = IM_COL32(237, 115, 31, 255);
constexpr ImU32 kGrey = IM_COL32(150, 150, 156, 255);
constexpr ImU32 kBar = IM_COL32(52, 52, 52, 255);
constexpr ImU32 kBack = IM_COL32(30, 30, 32, 255);

constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// One tab: its label, its header button (none for Materials) and the note
// beside it (a Library folder's path when folder is set), and the picker
// kind whose commands it shows.
struct Tab
{
    const char* label;
    const char* button;
    const char* id;
    const char* folder;
    const char* note;
    const char* kind;
};
const Tab kTabs[] = {
    {"Projects", "Save This Project...", "#saveproject", "Projects", nullptr, nullptr},
    {"Brushes", "Save Brush As Preset...", "#savebrush", nullptr,
     "a preset keeps the size, intensity, focal shift, stroke, alpha and texture", "brush"},
    {"Alphas", "Import Alpha...", "#importalpha", "Alphas", nullptr, "alpha"},
    {"Textures", "Import Texture...", "#importtexture", "Textures", nullptr, "texture"},
    {"Materials", nullptr, nullptr, nullptr, "the materials that come with Daskolin", "material"},
};
constexpr int kTabCount = int(sizeof kTabs / sizeof kTabs[0]);

float textWidth(const std::string& text)
{
    return ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, text.c_str()).x;
}

ImTextureID textureId(unsigned tex)
{
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
}

// A reply of the library command: an error (its "error: " cut off) to the
// error box and the status line, anything else to the status line.
void showReply(App& app, const std::string& reply)
{
    if (reply.rfind("error:", 0) != 0) return app.setStatus(reply);
    app.errorText = reply.substr(std::min<size_t>(7, reply.size()));
    app.openError = true;
    app.setStatus(app.errorText);
}

// The texture kept under key, the picture at path read into it the first
// time the key is asked for; 0 when it did not read, and it is not tried
// again.
unsigned keptPicture(App& app, const std::string& key, const std::string& path)
{
    const auto it = app.thumbs.find(key);
    if (it != app.thumbs.end()) return it->second;
    unsigned& tex = app.thumbs[key];
    look::Image image;
    std::string error;
    // A picture under 8 pixels on a side is shown all the same.
    if (look::loadImage(path, image, error) || !image.rgba.empty())
        tex = app.makeTexture(image.rgba.data(), image.width, image.height);
    return tex;
}

// A rectangle of the text button look, its label 9 s from the left and
// centred up and down.
void buttonFace(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 fill, ImU32 text, const char* label, float s)
{
    list->AddRectFilled(a, b, fill, 3 * s);
    list->AddText(ImVec2(a.x + 9 * s, a.y + ((b.y - a.y) - ImGui::GetFontSize()) * 0.5f), text, label);
}

// The tile row of the tile area: tiles T wide and T + L high on one line,
// each drawn only while it lies wholly in view across (or cannot fit at
// all); the others keep their room and are registered unseen while
// automation looks for items, so that it scrolls to them.
struct TileRow
{
    App& app;
    float T, L, s;
    bool automation;
    int count = 0;

    ImVec2 size() const { return ImVec2(T, T + L); }

    // Whether the next tile, named prefix and key, is drawn; when it is
    // not, its room is taken.
    bool next(std::string_view prefix, std::string_view key)
    {
        if (count++ > 0) ImGui::SameLine();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImDrawList* list = ImGui::GetWindowDrawList();
        const float c0 = list->GetClipRectMin().x, c1 = list->GetClipRectMax().x;
        if ((p.x >= c0 - 0.5f && p.x + T <= c1 + 0.5f) || c1 - c0 < T) return true;
        ImGui::Dummy(size());
        if (automation) app.itemRects[std::string(prefix).append(key)] = {p.x, p.y, p.x + T, p.y + T + L, 0};
        return false;
    }

    // A project or preset tile drawn at the cursor under the interface id
    // id, registered under name: its background, the picture kept under key
    // (read from picture once) or else the icon at (at, at) of the tile and
    // side large, and the name in col. True when clicked.
    bool tile(const std::string& id, const std::string& name, const std::string& label, const std::string& key,
              const std::string& picture, const char* icon, ImVec2 at, float side, ImU32 iconCol, ImU32 col)
    {
        ImGui::PushID(id.c_str());
        const bool clicked = ImGui::InvisibleButton("##tile", size());
        ImGui::PopID();
        app.noteItem(name);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(a, b, ImGui::IsItemHovered() ? kHovered : kIdle, 3 * s);
        if (const unsigned tex = keptPicture(app, key, picture))
            list->AddImageRounded(textureId(tex), ImVec2(a.x + 2 * s, a.y + 2 * s),
                                  ImVec2(b.x - 2 * s, a.y + T - 2 * s), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                                  3 * s);
        else
            icons::draw(list, icon, ImVec2(a.x + at.x * T, a.y + at.y * T), side * T, iconCol, kHighlight);
        // Centred while it fits, clipped to the tile less 2 s on either side.
        const float tx = a.x + std::max((T - textWidth(label)) * 0.5f, 2 * s);
        const ImVec4 clip(a.x + 2 * s, a.y, b.x - 2 * s, b.y);
        list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(tx, b.y - L + 2 * s), col, label.c_str(), nullptr,
                      0, &clip);
        return clicked;
    }
};

// The Projects folder's files, a click opening one (after the unsaved
// changes are let go).
void projectTiles(App& app, TileRow& row)
{
    const std::string folder = app.configDir.empty() ? std::string() : app.libraryDir("Projects");
    if (folder.empty()) app.libProjects.clear();
    else listProjects(app.projectsWatch, folder, app.libProjects);
    if (app.libProjects.empty())
        ImGui::TextDisabled("No projects here yet. Save one with the button above; it shows here with a picture.");
    for (const std::string& file : app.libProjects) {
        const std::string_view stem = std::string_view(file).substr(0, file.size() - 6);  // without ".dskvo"
        if (!row.next("library/project:", stem)) continue;
        const std::string N(stem);
        const std::string path = (fs::u8path(folder) / fs::u8path(file)).u8string();
        const bool clicked = row.tile(file, "library/project:" + N, N, "project:" + N, path + ".png", "open",
                                      ImVec2(0.3f, 0.3f), 0.4f, kGrey, kText);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open %s", path.c_str());
        if (!clicked) continue;
        app.ifSaved([&app, path] {
            std::string error;
            if (!app.scene.loadProject(path, error)) {
                app.errorText = error;
                app.openError = true;
                app.setStatus(error);
                return;
            }
            app.frameView();
            app.setStatus("Opened " + path);
            app.libraryOpen = false;
        });
    }
}

// The Library's brush presets, a click taking one.
void presetTiles(App& app, TileRow& row)
{
    for (size_t i = 0; i < app.libPresets.size(); ++i) {
        const App::Preset& preset = app.libPresets[i];
        if (!row.next("library/preset:", preset.name)) continue;
        // The picture Select Brush Icon keeps beside the preset's file.
        const bool clicked = row.tile(preset.name, "library/preset:" + preset.name, preset.name,
                                      "preset:" + preset.name, preset.path + ".png", "brush", ImVec2(0.25f, 0.2f),
                                      0.5f, kText, kHighlight);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Your preset %s", preset.name.c_str());
        if (clicked) showReply(app, app.libraryCommand({"library", "brush", preset.name}));
    }
}

// The commands a picker of that kind lists, but for stamps, curves, inserts
// and the "off" items, drawn as command tiles.
void commandTiles(App& app, TileRow& row, const char* kind)
{
    // As command indices: drawing never keeps a pointer into the list.
    std::vector<size_t> shown;
    for (const App::PickSection& section : app.pickerItems(kind)) {
        if (section.title == "Stamps" || section.title == "Curves" || section.title == "Inserts") continue;
        for (const Command* c : section.items)
            if (c->id != "alpha.no_alpha" && c->id != "texture.no_texture")
                shown.push_back(size_t(c - app.commands.data()));
    }
    for (size_t i : shown)
        if (row.next("library/", app.commands[i].id))
            app.itemButton(app.commands[i], row.size(), 3, "library/" + app.commands[i].id, -1, -1, "");
}

// A header button's action.
void headerAction(App& app, int tab)
{
    if (tab == 0 || tab == 1) {
        const bool project = tab == 0;
        app.askText(project ? "Save this project into the Library" : "Save the brush as a preset", "A name for it",
                    [&app, project](const std::string& name) {
                        showReply(app, app.libraryCommand({"library", project ? "save" : "savebrush", name}));
                    });
        return;
    }
    if (Command* c = app.item(tab == 2 ? "alpha.import_alpha_picture" : "texture.import_texture_picture")) app.fire(*c);
}
}  // namespace

void App::uiLibrary(float x, float y, float w, float h, float arrowY)
{
    const float s = uiScale;

    // The arrow bar, open or not.
    const float bw = 128 * s, bh = 6 * s;
    ImGui::SetNextWindowPos(ImVec2(std::round(x + (w - bw) / 2), arrowY + 3 * s));
    ImGui::SetNextWindowSize(ImVec2(bw, bh));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    const bool arrowShown = ImGui::Begin("##libarrow", nullptr, kFixed | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (arrowShown) {
        ImGui::SetCursorScreenPos(ImGui::GetWindowPos());
        if (ImGui::InvisibleButton("##arrow", ImVec2(bw, bh))) libraryOpen = !libraryOpen;
        noteItem("library/#arrow");
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const ImVec2 C((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(a, b, hovered ? kHovered : kBar, 2 * s);
        const auto dots = [&](float from, float to) {
            for (float dx = from; dx + s <= to + 0.01f * s; dx += 3 * s)
                list->AddRectFilled(ImVec2(dx, C.y - s), ImVec2(dx + s, C.y), kGrey);
        };
        dots(a.x + 3 * s, C.x - 12 * s);
        dots(C.x + 12 * s, b.x - 3 * s);
        // The triangle of what a click does is lit: up opens, down closes.
        const ImU32 lit = hovered ? kHighlight : kText;
        list->AddTriangleFilled(ImVec2(C.x - 9 * s, C.y + 2.4f * s), ImVec2(C.x - 5 * s, C.y - 2.4f * s),
                                ImVec2(C.x - s, C.y + 2.4f * s), libraryOpen ? kGrey : lit);
        list->AddTriangleFilled(ImVec2(C.x + s, C.y - 2.4f * s), ImVec2(C.x + 9 * s, C.y - 2.4f * s),
                                ImVec2(C.x + 5 * s, C.y + 2.4f * s), libraryOpen ? lit : kGrey);
        if (hovered)
            ImGui::SetTooltip("%s", libraryOpen ? "Close the Library"
                                                : "Open the Library: your projects, brushes, alphas, textures and "
                                                  "materials");
    }
    ImGui::End();

    if (!libraryOpen || h < 20) return;

    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kBack);
    if (ImGui::Begin("##library", nullptr, kFixed | ImGuiWindowFlags_NoScrollWithMouse)) {
        itemRects["library/#window"] = {x, y, x + w, y + h, 1};
        ImDrawList* list = ImGui::GetWindowDrawList();
        const float F = ImGui::GetFontSize();
        const float rowH = libraryItemH * s;

        // Tab row.
        for (int i = 0; i < kTabCount; ++i) {
            if (i > 0) ImGui::SameLine(0, 2 * s);
            ImGui::PushID(i);
            if (ImGui::InvisibleButton("##tab", ImVec2(18 * s + textWidth(kTabs[i].label), rowH))) libraryTab = i;
            ImGui::PopID();
            noteItem(std::string("library/#tab:") + kTabs[i].label);
            const bool selected = libraryTab == i;
            buttonFace(list, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                       selected ? kAccent : ImGui::IsItemHovered() ? kHovered : kIdle,
                       selected ? IM_COL32(255, 255, 255, 255) : kText, kTabs[i].label, s);
        }
        const int tabIndex = std::clamp(libraryTab, 0, kTabCount - 1);
        const Tab& tab = kTabs[tabIndex];

        // Header: the tab's button, then its note.
        if (tab.button) {
            ImGui::SameLine(0, 14 * s);
            const bool clicked = ImGui::InvisibleButton(tab.id, ImVec2(18 * s + textWidth(tab.button), rowH));
            noteItem(std::string("library/") + tab.id);
            buttonFace(list, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                       ImGui::IsItemHovered() ? kHovered : kIdle, kText, tab.button, s);
            if (clicked) headerAction(*this, tabIndex);
        }
        ImGui::SameLine(0, 10 * s);
        const ImVec2 note = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(note.x, note.y + (rowH - F) * 0.5f));
        ImGui::TextDisabled("%s", tab.folder ? libraryDir(tab.folder).c_str() : tab.note);

        // Tile area.
        const float H = std::max(20.0f, ImGui::GetContentRegionAvail().y);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8 * s);
        if (ImGui::BeginChild("##strip", ImVec2(ImGui::GetContentRegionAvail().x, H), false,
                              ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            const ImVec2 p = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
            itemRects["library/#strip"] = {p.x, p.y, p.x + size.x, p.y + size.y, 1};
            const float L = F + 4 * s;
            TileRow row{*this, std::max(24.0f, H - 8 * s - L), L, s, !fakeQueue.empty()};
            // Two tiles and their gaps a wheel notch.
            const float wheel = ImGui::GetIO().MouseWheel;
            if (wheel != 0 && ImGui::IsWindowHovered())
                ImGui::SetScrollX(ImGui::GetScrollX() - (row.T + 4 * s) * 2 * wheel);
            if (tabIndex == 0) projectTiles(*this, row);
            if (tabIndex == 1) presetTiles(*this, row);
            if (tab.kind) commandTiles(*this, row, tab.kind);
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}
