// The file browser of the file prompts: a modal window over the interface
// with the folder as a path field, places, the folder's list, a file name
// and the file types, and the question before a save replaces a file. Its
// parts are registered under "browser/" for scripts; the lists of its two
// choice boxes are windows of their own, "browser.recent/" and
// "browser.type/".
#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "app/app.h"
#include "app/file_browser.h"
#include "app/popups.h"

namespace
{
// The settings keys of the recent folders.
std::string recentKey(size_t i)
{
    return "recentfolder" + std::to_string(i + 1);
}

void noteWindow(App& app, const std::string& name)
{
    const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
    app.itemRects[name] = {p.x, p.y, p.x + sz.x, p.y + sz.y, 1};
}

// A selectable row showing text as it is ("##" in a file name is no id).
bool row(const std::string& text, bool selected, ImGuiSelectableFlags flags = 0)
{
    const bool clicked = ImGui::Selectable("##row", selected, flags);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    return clicked;
}
}  // namespace

std::string App::projectFolder() const
{
    if (scene.projectPath.empty()) return libraryDir("Projects");
    return browse::parentOf(scene.projectPath);
}

std::vector<std::string> App::recentFolders() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < browse::kRecentFolders; ++i) {
        const std::string folder = readSetting(recentKey(i), "");
        if (!folder.empty()) out.push_back(folder);
    }
    return out;
}

void App::rememberFolder(const std::string& folder)
{
    // A line break cannot be kept in the settings.
    if (folder.find_first_of("\r\n") != std::string::npos) return;
    std::vector<std::string> recent = recentFolders();
    const std::vector<std::string> before = recent;
    browse::remember(recent, folder);
    if (recent == before) return;
    // Quoted, so that blanks at either end stay.
    for (size_t i = 0; i < browse::kRecentFolders; ++i)
        storeSetting(recentKey(i), i < recent.size() ? "\"" + recent[i] + "\"" : std::string());
}

void App::openBrowser(bool save, const std::string& title, const char* filter, const std::string& defaultExt,
                      std::function<void(const std::string&)> done)
{
    browse::Browser& b = browser;
    b = browse::Browser();
    b.request = true;
    b.save = save;
    b.title = title;
    b.types = browse::fileTypes(filter);
    b.defaultExt = defaultExt;
    b.done = std::move(done);
    b.projectFolder = projectFolder();
    for (const std::string& folder : recentFolders()) {
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::path(folder), ec)) b.recent.push_back(folder);
    }
    std::vector<std::string> starts = b.recent;
    starts.insert(starts.end(), {b.projectFolder, browse::homeFolder(), "/"});
    for (const std::string& folder : starts)
        if (!folder.empty() && browse::enter(b, folder)) break;
    // Places that could not be shown are no news to the user.
    b.message.clear();
}

void App::uiBrowser()
{
    browse::Browser& b = browser;
    const float s = uiScale;
    const ImGuiIO& io = ImGui::GetIO();
    if (b.request) {
        ImGui::OpenPopup("###browser");
        b.request = false;
    }
    centreNext();
    const ImVec2 size(std::min(760 * s, 0.95f * io.DisplaySize.x), std::min(540 * s, 0.9f * io.DisplaySize.y));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const std::string id = b.title + "###browser";
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    noteWindow(*this, "browser/#window");
    const bool appearing = ImGui::IsWindowAppearing();
    // Keys count only while the browser has the focus, not its choice
    // boxes or the replace question.
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows | ImGuiFocusedFlags_NoPopupHierarchy);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    std::string go;  // a folder to show
    int act = -1;    // an entry to open or choose
    int type = -1;   // a file type chosen

    // The folder, or a path being typed.
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool pathEnter = ImGui::InputText("##path", b.pathField.data(), b.pathField.size(),
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    noteItem("browser/#path");

    // Places.
    if (ImGui::Button("Up")) go = browse::parentOf(b.folder);
    noteItem("browser/#up");
    ImGui::SameLine();
    if (ImGui::Button("Home")) go = browse::homeFolder();
    noteItem("browser/#home");
    ImGui::SameLine();
    if (ImGui::Button("Project folder")) go = b.projectFolder;
    noteItem("browser/#project");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::BeginDisabled(b.recent.empty());
    if (ImGui::BeginCombo("##recent", "Recent folders")) {
        noteWindow(*this, "browser.recent/#window");
        for (size_t i = 0; i < b.recent.size(); ++i) {
            ImGui::PushID(int(i));
            if (row(browse::shown(b.recent[i]), b.recent[i] == b.folder)) go = b.recent[i];
            ImGui::PopID();
            noteItem("browser.recent/" + std::to_string(i + 1));
        }
        ImGui::EndCombo();
    } else {
        noteItem("browser/#recent");
    }
    ImGui::EndDisabled();

    // The list, leaving room for the message, the name row and the buttons.
    const float width = ImGui::GetContentRegionAvail().x;
    const float messageH = b.message.empty() ? 0
                                             : ImGui::CalcTextSize(b.message.c_str(), nullptr, false, width).y +
                                                   ImGui::GetStyle().ItemSpacing.y;
    const float below = 2 * ImGui::GetFrameHeightWithSpacing() + messageH;
    ImGui::BeginChild("##list", ImVec2(0, std::max(60 * s, ImGui::GetContentRegionAvail().y - below)),
                      ImGuiChildFlags_Border);
    for (size_t i = 0; i < b.entries.size(); ++i) {
        const browse::Entry& e = b.entries[i];
        ImGui::PushID(int(i));
        const bool clicked = row(e.folder ? e.shown + "/" : e.shown, int(i) == b.selected,
                                 ImGuiSelectableFlags_AllowDoubleClick);
        ImGui::PopID();
        noteItem("browser/list/" + e.shown);
        if (!clicked) continue;
        b.selected = int(i);
        if (!e.folder) browse::setField(b.nameField, e.shown);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) act = int(i);
    }
    ImGui::EndChild();

    if (!b.message.empty()) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(ImVec4(0.93f, 0.45f, 0.12f, 1), "%s", b.message.c_str());
        ImGui::PopTextWrapPos();
    }

    // The file name and the file types.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name");
    ImGui::SameLine();
    const float typeW = std::min(260 * s, 0.4f * width);
    ImGui::SetNextItemWidth(std::max(40 * s, ImGui::GetContentRegionAvail().x - typeW - spacing));
    if (appearing) ImGui::SetKeyboardFocusHere();
    const bool nameEnter = ImGui::InputText("##name", b.nameField.data(), b.nameField.size(),
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    noteItem("browser/#name");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const int shownType = std::clamp(b.type, 0, std::max(0, int(b.types.size()) - 1));
    const char* typeLabel = b.types.empty() ? "All Files" : b.types[size_t(shownType)].label.c_str();
    ImGui::BeginDisabled(b.types.size() < 2);
    if (ImGui::BeginCombo("##type", typeLabel)) {
        noteWindow(*this, "browser.type/#window");
        for (size_t k = 0; k < b.types.size(); ++k) {
            ImGui::PushID(int(k));
            if (row(b.types[k].label, int(k) == shownType)) type = int(k);
            ImGui::PopID();
            noteItem("browser.type/" + b.types[k].label);
        }
        ImGui::EndCombo();
    } else {
        noteItem("browser/#type");
    }
    ImGui::EndDisabled();

    // Open or Save, and Cancel, at the right.
    const float bw = 120 * s;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 2 * bw - spacing));
    const bool ok = ImGui::Button(b.save ? "Save" : "Open", ImVec2(bw, 0));
    noteItem("browser/#ok");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(bw, 0));
    noteItem("browser/#cancel");

    // Enter on a selected entry opens or chooses it, unless a field took it.
    const bool enter = focused && !appearing && ImGui::IsKeyPressed(ImGuiKey_Enter, false);
    if (enter && !pathEnter && !nameEnter && b.selected >= 0) act = b.selected;
    if (pathEnter) go = browse::pathTarget(b);

    std::string chosen;
    if (type >= 0) {
        b.type = type;
        browse::enter(b, b.folder);
    }
    if (!go.empty()) {
        browse::enter(b, go);
    } else if (act >= 0) {
        chosen = browse::activate(b, act);
    } else if (nameEnter || ok) {
        chosen = browse::accept(b, b.nameField.data());
    }
    const bool close = cancel || (focused && closingKey(ImGuiKey_Escape));

    // The question before a save replaces a file.
    if (b.askReplace) {
        ImGui::OpenPopup("###replace");
        b.askReplace = false;
    }
    centreNext();
    bool replace = false, back = false;
    const std::string question = b.title + "###replace";
    if (ImGui::BeginPopupModal(question.c_str(), nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        const std::string name = std::filesystem::path(b.pending).filename().string();
        ImGui::TextUnformatted((browse::shown(name) + " already exists. Replace it?").c_str());
        replace = ImGui::Button("Replace", ImVec2(bw, 0));
        noteItem("browser/#replace");
        ImGui::SameLine();
        back = ImGui::Button("Go back", ImVec2(bw, 0)) || closingKey(ImGuiKey_Escape);
        noteItem("browser/#keep");
        if (replace || back) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (replace) chosen = b.pending;
    if (replace || back) b.pending.clear();

    if (!chosen.empty() || close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (chosen.empty()) return;
    rememberFolder(browse::parentOf(chosen));
    // A copy: the callback may ask again and replace it.
    const std::function<void(const std::string&)> done = b.done;
    if (done) done(chosen);
    updateScale();
}
