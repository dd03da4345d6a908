// An app without a window for the update tests: its configuration and
// release folder in the test's own folder (no check leaves the machine), the
// opener caught, and headless interface frames of the information windows.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"

namespace updatetest {

struct UpdateApp
{
    App app;
    std::vector<std::string> opened;  // what the app handed to the opener

    explicit UpdateApp(const std::string& dir)
    {
        app.configDir = dir + "/config";
        app.configGiven = true;
        app.updateFeed = dir + "/no-release-here";
        app.env.baseDir = dir;
        app.fillHooks();
        app.buildCommands();
        App::openerSeam = [this](const std::string& target) { opened.push_back(target); };
    }
    // A thread still running keeps its own record; it touches nothing else.
    ~UpdateApp()
    {
        App::openerSeam = nullptr;
        App::releaseKeySeam = nullptr;
    }
    UpdateApp(const UpdateApp&) = delete;
    UpdateApp& operator=(const UpdateApp&) = delete;

    // Waits for the running job's thread to end (at most 30 s).
    void finish()
    {
        std::shared_ptr<App::UpdateJob> job = app.updateJob;
        for (int i = 0; job && job->done.load() == 0 && i < 3000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Interface frames drawing only the information windows.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ImGui::NewFrame();
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            app.legalWindows(1, ImVec2(size.x / 2, size.y / 2));
            ImGui::EndFrame();
        }
    }
    bool open(const char* title)
    {
        const ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }
    void click(const std::string& item)
    {
        const auto it = app.itemRects.find(item);
        ASSERT_NE(it, app.itemRects.end()) << item;
        const App::ItemRect& r = it->second;
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        frames(1);
        io.AddMouseButtonEvent(0, true);
        frames(1);
        io.AddMouseButtonEvent(0, false);
        frames(2);
    }
    void key(ImGuiKey k)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(k, true);
        frames(1);
        io.AddKeyEvent(k, false);
        frames(1);
    }
};

}  // namespace updatetest
