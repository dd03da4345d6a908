// The Subtool commands: the list panel, copying, deleting, merging,
// reordering, selecting and hiding subtools, and appending primitives and
// mannequins.
#include <algorithm>
#include <cctype>
#include <cstring>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/icons.h"
#include "core/prim.h"

namespace
{
// The edit buffer is one byte longer for the closing zero, and cutName cuts to this length so that
// the copy fits.
constexpr size_t kNameMax = 95;  // bytes the Name field holds

// The subtool list: an eye and a row per subtool, then the active one's name.
void subtoolList(App& app, float w)
{
    const float s = app.uiScale;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Also the side of the square eye button, so eye and row are equally high. With icons on, both
    // are half as high again.
    const float h = ImGui::GetFrameHeight() * (app.listIcons ? 1.5f : 1.0f);
    const int count = int(app.scene.tools.size());
    const int rows = subtoolListRows(count, app.listAll);
    const std::string prefix = app.widgetPrefix;
    // The height is for the visible rows, not for all subtools; the rest is reached by scrolling.
    // With h 20, spacing 4, scale 1 and 6 rows it comes to 24 * 6 + 8 = 152.
    if (ImGui::BeginChild("##list", ImVec2(w, (h + style.ItemSpacing.y) * float(rows) + 8 * s),
                          ImGuiChildFlags_Border)) {
        for (int i = 0; i < count; ++i) {
            SubTool* t = app.scene.tools[size_t(i)].get();
            // Skipped before PushID, so that each push still meets its PopID. The rows after an
            // empty place keep the numbers of their own index.
            if (!t) continue;
            const std::string n = std::to_string(i + 1);
            // The labels "##vis" and "##row" are the same in each row; the index makes their ImGui
            // ids differ.
            ImGui::PushID(i);
            if (ImGui::InvisibleButton("##vis", ImVec2(h, h))) t->visible = !t->visible;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show or hide");
            app.noteItem(prefix + "/#eye:" + n);
            // The rectangle belongs to the last item, so it has to be read before the row is
            // added. An invisible button paints nothing; the icon is drawn over it.
            const ImVec2 a = ImGui::GetItemRectMin();
            icons::draw(ImGui::GetWindowDrawList(), t->visible ? "eye" : "none", ImVec2(a.x + 3 * s, a.y + 3 * s),
                        h - 6 * s, t->visible ? IM_COL32(230, 230, 232, 255) : IM_COL32(120, 120, 125, 255),
                        IM_COL32(237, 115, 31, 255));
            ImGui::SameLine();
            // The row has no visible label of its own. Its text is drawn afterwards, centred in
            // the height: with h 30 and a font of 14 it starts 8 below the top.
            if (ImGui::Selectable("##row", i == app.scene.active, 0, ImVec2(0, h))) app.scene.active = i;
            app.noteItem(prefix + "/#subtool:" + n);
            const std::string text = subtoolRowText(*t);
            const ImVec2 r0 = ImGui::GetItemRectMin();
            ImGui::GetWindowDrawList()->AddText(ImVec2(r0.x + style.FramePadding.x, r0.y + (h - ImGui::GetFontSize()) * 0.5f),
                                                ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
            ImGui::PopID();
        }
    }
    // ImGui wants this call even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();

    SubTool* t = app.scene.activeTool();
    if (!t) return;
    char buf[kNameMax + 1];
    const std::string shown = cutName(t->name, kNameMax);
    // The extra byte is the closing zero. cutName returns at most 95 bytes, so no more than the
    // buffer's 96 are written.
    std::memcpy(buf, shown.c_str(), shown.size() + 1);
    ImGui::SetNextItemWidth(w - 52 * s);
    // True only when the text was edited. A name longer than the buffer is shown cut, but stays
    // whole in the subtool until someone types in the field.
    if (ImGui::InputText("Name", buf, sizeof buf)) {
        t->name = buf;
        app.scene.modified = 1;
    }
}

// Builds the primitive at its own small size, then scales and moves it to fit the model, so the
// table of primitives needs no knowledge of the scene.
void appendBuilt(App& app, const char* name, Mesh (*build)())
{
    Mesh m = build();
    const float k = 0.6f * app.modelRadius;
    // With a model radius of 2, k is 1.2, and a point at (1, 0, 0) ends 1.2 to the side of the
    // model's centre.
    for (vec3& p : m.positions) p = p * k + app.modelCentre;
    m.topologyChanged();
    app.scene.add(std::move(m));
    app.setStatus(std::string("Added a ") + name);
}

void appendMannequin(App& app, const char* build)
{
    std::string lower = build;
    // tolower is undefined for negative values, and a plain char may be negative, hence the cast.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const float r = app.modelRadius;
    const vec3 c = app.modelCentre;
    std::string message;
    // The size is twice the radius and the place lies one radius below the centre: radius 1 around
    // height 0 gives 2 and -1. On failure the message is shown and the view is left alone.
    if (!app.scene.addMannequin(2 * r, lower, 200, message, vec3(c.x, c.y - r, c.z))) {
        showError(app, message);
        return;
    }
    app.setStatus("Added a " + lower + " mannequin: 7.5 heads tall, ready to sculpt");
    app.frameView();
}
}  // namespace

std::string subtoolRowText(const SubTool& t)
{
    // The mesh is asked for only when the subtool has a level; without one the count reads 0.
    return t.name + "   " + countText(t.hasLevel() ? t.mesh().faceCount() : 0);
}

int subtoolListRows(int count, bool listAll)
{
    // The list is never shorter than 6 rows: 3 subtools give 6, 9 give 9 and 20 give 12, or all 20
    // with listAll.
    return listAll ? std::max(count, 6) : std::clamp(count, 6, 12);
}

std::string cutName(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes) return name;
    // name[n] is the first byte to be dropped. While it is a continuation byte the cut would split
    // a character, so n steps back. With a limit of 95 and a two-byte character at bytes 94 and
    // 95, n ends at 94 and the whole character goes.
    size_t n = bytes;
    // Never end inside a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

void App::buildSubtoolCommands()
{
    Command& list = addWidget("Subtool", "Subtool List", [this](float w) { subtoolList(*this, w); });
    list.icon = "list";
    list.help = "Every subtool: click one to work on it, click its eye to hide it";

    // The actions are plain function pointers, so the lambdas in the table cannot capture; they
    // get the App as an argument.
    struct Row
    {
        const char* label;
        const char* keyText;
        int chord;
        const char* icon;
        const char* shortLabel;
        void (*action)(App&);
    };
    static const Row rows[] = {
        {"Duplicate", "Ctrl+Shift+D", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_D, "duplicate", nullptr,
         [](App& a) { a.scene.duplicate(); }},
        {"Delete", nullptr, 0, "delete", nullptr, [](App& a) { a.scene.remove(); }},
        {"Merge Down", nullptr, 0, "merge", nullptr, [](App& a) { a.scene.mergeDown(); }},
        {"Move Up in List", nullptr, 0, "up", "Up", [](App& a) { a.scene.moveTool(-1); }},
        {"Move Down in List", nullptr, 0, "down", "Down", [](App& a) { a.scene.moveTool(1); }},
        {"Select Next", "N", ImGuiKey_N, "next", "Next",
         [](App& a) {
             const int n = int(a.scene.tools.size());
             // Wraps from the last to the first: with 4 subtools, 3 becomes 0. The second + n and
             // % n keep the result at 0 or above even if active was negative, and the test on n
             // avoids a division by zero.
             if (n > 0) a.scene.active = ((a.scene.active + 1) % n + n) % n;
         }},
        {"Select Previous", "Shift+N", ImGuiMod_Shift | ImGuiKey_N, "prev", "Prev",
         [](App& a) {
             const int n = int(a.scene.tools.size());
             // Adding n before taking 1 away lets the first wrap to the last: with 4 subtools, 0
             // becomes 3.
             if (n > 0) a.scene.active = ((a.scene.active + n - 1) % n + n) % n;
         }},
    };
    for (const Row& row : rows) {
        Command& c = add("Subtool", row.label, row.keyText, row.chord, [this, row] { row.action(*this); }, nullptr);
        c.icon = row.icon;
        if (row.shortLabel) c.shortLabel = row.shortLabel;
    }
    Command& show = add("Subtool", "Show / Hide Active", "H", ImGuiKey_H,
                        [this] {
                            // Acts on whatever subtool is active when the key is pressed, and does
                            // nothing when there is none.
                            if (SubTool* t = scene.activeTool()) t->visible = !t->visible;
                        },
                        [this] {
                            const SubTool* t = scene.activeTool();
                            return t && t->visible;
                        });
    show.icon = "eye";
    show.shortLabel = "Show";

    // Set only now, after the list commands have been added, so that it applies from the first
    // primitive on.
    section = "Append";
    struct Prim
    {
        const char* name;
        Mesh (*build)();
        const char* icon;
    };
    static const Prim prims[] = {
        {"Sphere", [] { return prim::sphere(1, 48); }, "sphere"},
        {"Cube", [] { return prim::cube(1, 24); }, "cube"},
        {"Cylinder", [] { return prim::cylinder(0.6f, 2, 48, 16); }, "cylinder"},
        {"Cone", [] { return prim::cone(0.8f, 2, 48, 16); }, "cone"},
        {"Torus", [] { return prim::torus(1, 0.35f, 64, 32); }, "torus"},
        {"Plane", [] { return prim::plane(2, 32); }, "plane"},
    };
    for (const Prim& p : prims) {
        Command& c = add("Subtool", (std::string("Append ") + p.name).c_str(), nullptr, 0,
                         [this, p] { appendBuilt(*this, p.name, p.build); }, nullptr);
        c.icon = p.icon;
        c.shortLabel = p.name;
    }
    static const char* const builds[] = {"Neutral", "Male", "Female"};
    for (const char* build : builds) {
        const std::string label = std::string("Append Mannequin: ") + build + " (base body)";
        Command& c = add("Subtool", label.c_str(), nullptr, 0, [this, build] { appendMannequin(*this, build); },
                         nullptr);
        // The first letter picks the icon, giving "mannequin:N", "mannequin:M" and "mannequin:F".
        // A new build must start with a letter of its own to have its own icon.
        c.icon = std::string("mannequin:") + build[0];
        c.shortLabel = build;
        c.help = "A base body with real proportions, 7.5 heads tall, in an A-pose";
    }
}
