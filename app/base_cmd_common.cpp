// What the base commands share: reporting results, and the file types of
// their prompts.
#include <cctype>
#include <utility>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Keeps the prompts as constant tables and turns command results into messages. A prompt reaches
// App::askPath through askFor, field by field. Its type list is a single literal with embedded
// zero bytes: the last written \0 ends the final pattern and the literal's own terminator ends the
// list, which is where fileTypes stops. showAnswer sorts results by their prefix, and its error
// branch ends in showError.
const char kPictures[] = "Pictures (*.png;*.jpg;*.jpeg)\0*.png;*.jpg;*.jpeg\0All Files\0*.*\0";
}  // namespace

const PathPrompt kViewImagePrompt = {true, "Save Viewport Image", "PNG Image (*.png)\0*.png\0", "png"};
const PathPrompt kLayoutSavePrompt = {true, "Save Layout", "Daskolin Layout (*.dsklayout)\0*.dsklayout\0",
                                      "dsklayout"};
const PathPrompt kLayoutLoadPrompt = {false, "Load Layout",
                                      "Daskolin Layout (*.dsklayout)\0*.dsklayout\0All Files\0*.*\0", "dsklayout"};
const PathPrompt kScriptPrompt = {false, "Run Daskolin Script",
                                  "Daskolin Script (*.txt;*.dsk)\0*.txt;*.dsk\0All Files\0*.*\0", "txt"};
const PathPrompt kComparePrompt = {false, "Compare with Reference Picture", kPictures, "png"};
const PathPrompt kFitPrompt = {false, "Fit Outline to Reference Picture", kPictures, "png"};

void askFor(App& app, const PathPrompt& prompt, std::function<void(const std::string&)> done)
{
    app.askPath(prompt.save, prompt.title, prompt.types, prompt.ext, std::move(done));
}

std::vector<std::string> fileTypes(const char* list)
{
    std::vector<std::string> out;
    if (!list) return out;
    // Each step skips the entry just stored and its zero byte: "PNG Image (*.png)" has 17
    // characters, so p moves 18 to "*.png".
    for (const char* p = list; *p; p += out.back().size() + 1) out.emplace_back(p);
    return out;
}

void describe(Command& c, const char* icon, const char* help, bool keepOpen)
{
    c.icon = icon;
    c.help = help;
    c.keepOpen = keepOpen;
}

void showError(App& app, const std::string& text)
{
    app.errorText = text;
    app.openError = true;
    app.setStatus(text);
}

std::string firstCapital(std::string text)
{
    // The cast matters because toupper is undefined for a negative char, which bytes above 127 can
    // be.
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

void showAnswer(App& app, const std::string& text)
{
    if (text.compare(0, 6, "error:") != 0) {
        app.setStatus(text);
        return;
    }
    // The blank after the colon is optional: "error: no file" and "error:no file" both become "No
    // file."
    std::string message = text.substr(text.size() > 6 && text[6] == ' ' ? 7 : 6);
    if (!message.empty()) message[0] = char(std::toupper(static_cast<unsigned char>(message[0])));
    showError(app, message + ".");
}
