// Interface scale, the interface font and the style.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/app.h"

namespace
{
// Derives one interface scale from the window width, the screen's content scale and the user's
// size setting, and applies it to the ImGui style and font. startScale has to come first: it sets
// contentScale, which fitScale reads, and loads the font at the starting scale. Later changes go
// through fitScale, which rebuilds the style and stretches the loaded font instead of loading it
// again. setUiSize just records and stores the preference; fitScale is what turns it into a scale.
constexpr float kFontPx = 13;

const char* const kFontFiles[] = {
    "C:\\Windows\\Fonts\\segoeui.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

bool fileOpens(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Loads the first candidate font the library accepts, else its built-in one.
void loadFont(float px)
{
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    for (const char* path : kFontFiles) {
        // AddFontFromFileTTF can assert on a file it cannot open, so the path is tried first.
        if (!fileOpens(path)) continue;
        // Drops whatever an earlier candidate that failed to build left in the atlas.
        fonts->Clear();
        if (fonts->AddFontFromFileTTF(path, px) && fonts->Build()) return;
    }
    fonts->Clear();
    ImFontConfig config;
    config.SizePixels = px;
    fonts->AddFontDefault(&config);
    fonts->Build();
}
}  // namespace

// Rounds down to a multiple of 0.05 after adding 0.02, so a value just short of a step still
// reaches it: 1.04 gives 1.05, while 1.02 gives 1.00.
float scaleStep(float v)
{
    // The small allowance keeps exact multiples from falling a step on rounding.
    return static_cast<float>(std::floor((static_cast<double>(v) + 0.02) * 20.0 + 1e-6) / 20.0);
}

// The smaller of the two limits wins. A width of 2560 at content scale 1.5 gives 1.333, stepped to
// 1.35; a width of 1280 gives 0.65, raised to 0.8.
float startScaleFor(float width, float contentScale)
{
    return std::clamp(scaleStep(std::min(width / 1920.0f, contentScale)), 0.8f, 3.0f);
}

// The user's size multiplies a base that is already clamped, so the lower limit here is 0.6: a
// base of 0.8 at size 0.8 is 0.64, stepped to 0.65.
float fittedScale(float width, float contentScale, bool sizeSet, float size)
{
    float base = startScaleFor(width, contentScale);
    if (sizeSet) base *= size;
    return std::clamp(scaleStep(base), 0.6f, 3.0f);
}

// A positive option overrides the screen and may go below 1, down to 0.5. The screen's own value
// is held to at least 1, and a non-finite one counts as 1.
float contentScaleFor(float option, float screen)
{
    if (option > 0) return std::clamp(option, 0.5f, 3.0f);
    if (!std::isfinite(screen)) return 1;
    return std::clamp(screen, 1.0f, 3.0f);
}

// Leaves size untouched on failure. Text without a leading number reads as 0 and fails the range
// test.
bool parseUiSize(const std::string& text, float& size)
{
    if (text.empty()) return false;
    const double v = std::atof(text.c_str());
    if (!std::isfinite(v) || v < 0.8 || v > 1.6) return false;
    size = static_cast<float>(v);
    return true;
}

void applyStyle(float scale)
{
    ImGuiStyle& style = ImGui::GetStyle();
    // ScaleAllSizes multiplies the sizes it finds, so each call starts from a fresh style;
    // otherwise repeated calls would compound.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);

    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.FramePadding = ImVec2(6, 4.5f);
    style.FrameRounding = 2;
    style.ItemSpacing = ImVec2(2, 2);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 2;
    style.GrabRounding = 2;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = ImVec4(0.90f, 0.90f, 0.91f, 1);
    c[ImGuiCol_TextDisabled] = ImVec4(0.55f, 0.55f, 0.57f, 1);
    c[ImGuiCol_WindowBg] = ImVec4(0.165f, 0.168f, 0.176f, 1);
    c[ImGuiCol_PopupBg] = ImVec4(0.13f, 0.13f, 0.14f, 0.98f);
    c[ImGuiCol_FrameBg] = ImVec4(0.215f, 0.218f, 0.228f, 1);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.285f, 0.288f, 0.30f, 1);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.285f, 0.288f, 0.30f, 1);
    c[ImGuiCol_TitleBg] = ImVec4(0.12f, 0.12f, 0.13f, 1);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.12f, 0.12f, 0.13f, 1);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.12f, 0.12f, 0.13f, 1);
    c[ImGuiCol_CheckMark] = ImVec4(0.93f, 0.45f, 0.12f, 1);
    c[ImGuiCol_SliderGrab] = ImVec4(0.93f, 0.45f, 0.12f, 1);
    c[ImGuiCol_SliderGrabActive] = ImVec4(0.93f, 0.45f, 0.12f, 1);
    c[ImGuiCol_Button] = ImVec4(0.215f, 0.218f, 0.228f, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.285f, 0.288f, 0.30f, 1);
    c[ImGuiCol_ButtonActive] = ImVec4(0.72f, 0.34f, 0.10f, 1);
    c[ImGuiCol_Header] = ImVec4(0.72f, 0.34f, 0.10f, 1);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.285f, 0.288f, 0.30f, 1);
    c[ImGuiCol_HeaderActive] = ImVec4(0.93f, 0.45f, 0.12f, 1);
    c[ImGuiCol_Separator] = ImVec4(0.30f, 0.30f, 0.32f, 1);
    c[ImGuiCol_NavHighlight] = ImVec4(0.93f, 0.45f, 0.12f, 1);

    style.ScaleAllSizes(scale);

    // The font is loaded once; it is drawn at 13 x scale by a global factor.
    ImGuiIO& io = ImGui::GetIO();
    const ImFont* font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    // A font loaded at 19.5 pixels for scale 1.5 gets a factor of 1 at that scale and 26 / 19.5 =
    // 1.33 at scale 2.
    const float loaded = font && font->FontSize > 0 ? font->FontSize : kFontPx;
    io.FontGlobalScale = kFontPx * scale / loaded;
}

void App::startScale()
{
    float xs = 1, ys = 1;
    if (window) glfwGetWindowContentScale(window, &xs, &ys);
    contentScale = contentScaleFor(contentScaleOption, xs);
    uiScale = contentScale;
    if (!runMode) {
        int fw = 0, fh = 0;
        if (window) glfwGetFramebufferSize(window, &fw, &fh);
        const float width = virtualSize[0] > 0 ? static_cast<float>(virtualSize[0]) : static_cast<float>(fw);
        // Without a usable width, as with no window, the content scale stays in force.
        if (width >= 200) uiScale = startScaleFor(width, contentScale);
    }
    loadFont(kFontPx * uiScale);
    applyStyle(uiScale);
}

void App::fitScale(float width)
{
    // Written as a negated test so that a NaN width is turned away as well.
    if (runMode || !(width >= 200)) return;
    const float scale = fittedScale(width, contentScale, uiSizeSet, uiSize);
    if (std::fabs(scale - uiScale) < 0.001f) return;
    uiScale = scale;
    if (ImGui::GetCurrentContext()) applyStyle(scale);
    for (Command& c : commands) c.labelWidth = -1;
}

void App::setUiSize(float size)
{
    if (!std::isfinite(size)) return;
    const float v = std::round(size * 20.0f) / 20.0f;
    uiSizeSet = true;
    // The same range parseUiSize accepts, so a stored size can be read back. 1.13 is first rounded
    // to 1.15.
    uiSize = std::clamp(v, 0.8f, 1.6f);
    if (!runMode) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", uiSize);
        storeSetting("uisize", text);
    }
    if (uiSize == 1.0f) {
        setStatus("Interface size: normal");
    } else {
        setStatus("Interface size: " + std::to_string(static_cast<int>(std::lround(uiSize * 100.0f))) + "%");
    }
}
