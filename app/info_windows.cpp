// The welcome, About and Updates windows, and the start-up decisions and
// update polling placed before them in the frame.
#include <ctime>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "update/settings.h"

namespace
{
// Runs the update steps of a frame first, then draws three modal popups in a fixed order. A
// request flag opens its popup once and is lowered at once; from then on the interface library
// keeps the popup open until a button or key handled here closes it. The lines shown are also
// gathered in infoTexts, which is emptied at the start of each call. The updates popup picks its
// contents from updateState, so the polling comes before it.
constexpr ImGuiWindowFlags kInfoFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
const ImVec4 kAccent(0.93f, 0.45f, 0.12f, 1);
const char* const kSupport = DASKOLIN_SUPPORT_ADDRESS;

// Not in the frame the window appears, when the key that opened it may
// still read as pressed.
bool keyCloses(ImGuiKey key)
{
    // The false turns key repeat off, so a key held down counts once, in the frame it goes down.
    return !ImGui::IsWindowAppearing() && ImGui::IsKeyPressed(key, false);
}
}  // namespace

// s scales the picture and the button widths, and centre is where the middle of each popup is put.
// Small lambdas do the drawing, so that a line shown through them also lands in infoTexts and a
// button also gets noted.
void App::legalWindows(float s, ImVec2 centre)
{
    // The automatic checks need all three conditions, but updateTick below has none, so it runs in
    // the other modes too.
    if (!runMode && !configGiven && selftestPath.empty())
        automaticChecks(glfwGetTime(), int64_t(std::time(nullptr)));
    updateTick();
    infoTexts.clear();

    // TextUnformatted shows the line as it is; the next two lambdas pass theirs through "%s", so a
    // percent sign in a line is not read as a format.
    auto text = [&](const std::string& line) {
        ImGui::TextUnformatted(line.c_str());
        infoTexts.push_back(line);
    };
    auto greyed = [&](const std::string& line) {
        ImGui::TextDisabled("%s", line.c_str());
        infoTexts.push_back(line);
    };
    auto accent = [&](const std::string& line) {
        ImGui::TextColored(kAccent, "%s", line.c_str());
        infoTexts.push_back(line);
    };
    // The noted name joins window and label, which keeps equal labels apart: "welcome/Terms of
    // Use" and "about/Terms of Use".
    auto button = [&](const char* window, const char* label, float width) {
        const bool hit = ImGui::Button(label, ImVec2(width * s, 0));
        noteItem(std::string(window) + "/" + label);
        return hit;
    };
    auto markPicture = [&] {
        // Zero means there is no picture; SameLine is then skipped as well, so the title starts
        // its own line.
        if (const unsigned tex = mark()) {
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), ImVec2(56 * s, 56 * s));
            ImGui::SameLine();
        }
    };
    const std::string licenses = exeDir() + "/licenses";
    auto documents = [&](const char* window) {
        if (button(window, "Terms of Use", 150)) openInWindows(licenses + "/TERMS.txt");
        ImGui::SameLine();
        if (button(window, "Privacy Policy", 150)) openInWindows(licenses + "/PRIVACY.txt");
        ImGui::SameLine();
        if (button(window, "Open-source licenses", 190)) openInWindows(licenses);
    };
    // Left raised, the flag would open the popup again in the frame after it was closed. EndPopup
    // may be called only when this returns true.
    auto open = [&](bool& flag, const char* title) {
        if (flag) ImGui::OpenPopup(title);
        flag = false;
        ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        return ImGui::BeginPopupModal(title, nullptr, kInfoFlags);
    };

    if (open(openWelcome, "Welcome to Daskolin")) {
        markPicture();
        accent("Daskolin 0.2.4 Beta");
        ImGui::Spacing();
        text("By using Daskolin you agree to its Terms of Use.");
        text("Daskolin keeps your work on this computer. The only time it uses the internet is to");
        text("look for a newer version (you can turn that off in the Help menu).");
        ImGui::Spacing();
        documents("welcome");
        ImGui::Spacing();
        greyed(std::string("Questions: ") + kSupport);
        ImGui::Spacing();
        // Both ways out of the window store the setting before the popup closes.
        if (button("welcome", "OK", 120) || keyCloses(ImGuiKey_Enter)) {
            upd::setSetting(configDir, "notice", "1");
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // Lowered on every call and raised again only while the About popup is being drawn.
    aboutShown = false;
    if (open(openAbout, "About Daskolin")) {
        aboutShown = true;
        markPicture();
        accent(versionLine());
        ImGui::Spacing();
        text(std::string("Digital sculpting for ") + DASKOLIN_PLATFORM + ", by Quennivar.");
        text("Your work stays on this computer. The only time Daskolin uses the internet is to look");
        text("for a newer version: it asks the download site for the signed list of the newest version, and sends "
             "nothing else.");
        ImGui::Spacing();
        documents("about");
        ImGui::Spacing();
        text("Support:");
        ImGui::SameLine();
        if (ImGui::SmallButton(kSupport)) openInWindows(std::string("mailto:") + kSupport);
        noteItem("about/support");
        ImGui::Spacing();
        bool check = button("about", "Check for Updates", 190);
        ImGui::SameLine();
        const bool close = button("about", "Close", 120) || keyCloses(ImGuiKey_Escape);
        if (check || close) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        // Called after EndPopup, so it runs outside the About popup, and before the updates block,
        // which sees a changed updateState in this same frame.
        if (check) checkForUpdates(false);
    }

    if (open(openUpdates, "Daskolin Updates")) {
        text(updateText);
        ImGui::Spacing();
        if (updateState == 2) {
            text("Download and install it now? Daskolin closes while it installs: save your work first.");
            const bool install = button("updates", "Download and install", 210);
            ImGui::SameLine();
            const bool later = button("updates", "Not now", 120) || keyCloses(ImGuiKey_Escape);
            // Starting the download needs the job that the check left behind; the popup stays open
            // and follows updateState from here.
            if (install && updateJob) {
                startUpdateDownload();
            } else if (later) {
                // Declining goes back to state 0 and drops the job, so a later download needs a
                // new check.
                updateState = 0;
                updateJob.reset();
                ImGui::CloseCurrentPopup();
            }
        } else if (updateState == 1 || updateState == 3) {
            // States 1 and 3 offer no button or key, so the popup stays until updateState changes.
            greyed("One moment...");
        } else if (button("updates", "Close", 120) || keyCloses(ImGuiKey_Escape) || keyCloses(ImGuiKey_Enter)) {
            updateState = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}
