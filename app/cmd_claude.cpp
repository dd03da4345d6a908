// The Claude commands: running a script file, comparing the model with a
// reference picture or fitting its outline to one (both as short scripts),
// the control folder switch and the two script windows.
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Reads controlDir as UTF-8. A path built straight from the narrow string would take the system
// code page on Windows and garble a folder name outside ASCII.
std::filesystem::path controlPart(const App& app, const char* part)
{
    return std::filesystem::u8path(app.controlDir) / part;
}

// A picked path goes into a script between double quotes; one that holds a
// quote or a line break would end the word there and become other words.
bool scriptSafe(App& app, const std::string& path)
{
    // Spaces, backslashes and non-ASCII bytes pass, since the quotes round the word hold it
    // together. Only the double quote and the two line-break characters are refused.
    if (path.find_first_of("\"\r\n") == std::string::npos) return true;
    showError(app, "The picture's path holds a double quote or a line break, which a script line cannot "
                   "carry. Rename the picture or its folder and try again.");
    return false;
}

void compareWith(App& app, const std::string& path)
{
    if (!scriptSafe(app, path)) return;
    const std::filesystem::path outbox = controlPart(app, "outbox");
    // With an error_code the call reports failure in ec instead of throwing, and an outbox that
    // already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(outbox, ec);  // a failure shows where the script writes
    app.runScriptText("compare \"" + path + "\" \"compare_difference.png\"", outbox.u8string());
    app.openScriptOutput = true;
}

// Sends two script lines, the fit and then a compare against the same picture, so the output tells
// how close the fitted outline came. The line break between them is what separates the commands.
void fitOutlineTo(App& app, const std::string& path)
{
    if (!scriptSafe(app, path)) return;
    app.runScriptText("fit_outline \"" + path + "\"\ncompare \"" + path + "\"",
                      controlPart(app, "outbox").u8string());
    app.openScriptOutput = true;
}

// Switching off only clears the flag and leaves the folders on disk. Switching on first needs the
// inbox to exist, and controlOn stays false until that is shown.
void switchControl(App& app)
{
    if (app.controlOn) {
        app.controlOn = false;
        app.setStatus("Claude control off");
        return;
    }
    // The results of both calls are ignored: create_directories also returns false when the folder
    // was already there, so the directory test below decides instead.
    std::error_code ec;
    std::filesystem::create_directories(controlPart(app, "inbox"), ec);
    std::filesystem::create_directories(controlPart(app, "outbox"), ec);
    if (!std::filesystem::is_directory(controlPart(app, "inbox"), ec)) {
        showError(app, controlCreateFailed(app.controlDir));
        return;
    }
    app.controlOn = true;
    app.setStatus("Claude control on. Scripts dropped in " + app.controlDir + " will run here");
}
}  // namespace

// Only builds the text. The message says control is off, so the caller has to make that true, as
// switchControl does by returning before it sets controlOn.
std::string controlCreateFailed(const std::string& folder)
{
    return "Claude control is off: Daskolin could not create " + folder +
           ". Windows may be blocking Daskolin from writing there (Controlled Folder Access).";
}

// Each reference returned by add is filled in before the next add is called, so nothing here
// depends on older references staying valid. The actions hold this, so the App must outlive its
// commands.
void App::buildClaudeCommands()
{
    Command& run = add("Claude", "Run Script File...", "Ctrl+Shift+R", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_R,
                       [this] {
                           // The command itself only opens the prompt. The inner callback receives
                           // the chosen path and does the work.
                           askFor(*this, kScriptPrompt, [this](const std::string& path) {
                               std::string error;
                               // The output window is asked for only when the file could be run.
                               // Otherwise the reason left in error is shown.
                               if (runScriptFile(path, "", error))
                                   openScriptOutput = true;
                               else
                                   showError(*this, error);
                           });
                       },
                       nullptr);
    run.icon = "script";
    run.shortLabel = "Run";

    Command& compare = add("Claude", "Compare with Reference Picture...", nullptr, 0,
                           [this] {
                               askFor(*this, kComparePrompt, [this](const std::string& path) { compareWith(*this, path); });
                           },
                           nullptr);
    compare.icon = "compare";
    compare.shortLabel = "Compare";
    Command& fit = add("Claude", "Fit Outline to Reference Picture...", nullptr, 0,
                       [this] {
                           askFor(*this, kFitPrompt, [this](const std::string& path) { fitOutlineTo(*this, path); });
                       },
                       nullptr);
    fit.icon = "fit";
    fit.shortLabel = "Fit";

    // The tick reads controlOn afresh, so a switch-on that failed leaves the command unticked.
    Command& control = add("Claude", "Let Claude Control This Window", nullptr, 0, [this] { switchControl(*this); },
                           [this] { return controlOn; });
    control.icon = "control";
    control.shortLabel = "Control";

    Command& output = add("Claude", "Show Last Script Output", nullptr, 0, [this] { openScriptOutput = true; },
                          nullptr);
    output.icon = "output";
    output.shortLabel = "Output";
    Command& words = add("Claude", "Script Command List", nullptr, 0, [this] { openScriptCommands = true; }, nullptr);
    words.icon = "list";
    words.shortLabel = "Commands";
}
