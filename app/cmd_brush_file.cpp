// The Brush palette's file commands: the brush in hand saved as a preset
// file and loaded back, copied into the Library, given a picture and a
// credit, put back to its factory options, and the palette folded up.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "app/library.h"
#include "sculpt/brush_params.h"
#include "sculpt/picture_file.h"

namespace fs = std::filesystem;

namespace
{
// Saves, loads and copies the brush in hand as preset text, and edits what goes with it: its
// picture, its credit, its options and the open sections of its palette. The helpers take the App
// and report each outcome on its status line. They share app.brushFile, the file the brush in hand
// belongs to: loading, saving and cloning set it once they have succeeded, and the picture command
// needs it. The builder at the end ties each helper to a command.
const char kBrushFilter[] = "Daskolin brush\0*.dskbrush\0\0";
// Label and patterns are parted by a null character inside the literal, so the array must be
// handed on as it stands: a std::string made from it would stop after the label.
const char kPictureFilter[] = "Pictures\0*.png;*.jpg;*.jpeg;*.bmp;*.tga\0\0";

// Reads and returns UTF-8. Just the last extension is cut: Clay.v2.dskbrush gives Clay.v2.
std::string stemOf(const std::string& path) { return fs::u8path(path).stem().u8string(); }

// A failed read or a refused preset returns before brushFile is touched, so the earlier file stays
// the one a new picture goes to.
void loadBrush(App& app, const std::string& path)
{
    std::string text;
    if (!readTextFile(path, text)) return app.setStatus("Could not read " + path);
    std::string error;
    // A refusal that brings no text of its own falls back to the general message, so the status is
    // not left blank.
    if (!app.applyBrushPreset(text, error)) return app.setStatus(error.empty() ? "Could not read " + path : error);
    app.brushFile = path;
    std::string status = "Loaded the brush " + stemOf(path);
    if (!app.brushCredit.empty()) status += "  (by " + app.brushCredit + ")";
    app.setStatus(status);
}

// brushFile moves to the new path after the write has worked, so it does not name a file that
// could not be written.
void saveBrushAs(App& app, const std::string& path)
{
    if (!writeTextFile(path, app.brushPresetText())) return app.setStatus("Could not write " + path);
    app.brushFile = path;
    app.setStatus("Saved the brush in hand to " + path);
}

// Names the copy after the brush kind, not after the file it was loaded from, and makes the copy
// the brush in hand's file. A picture chosen afterwards therefore belongs to the copy.
void cloneBrush(App& app)
{
    const fs::path dir = fs::u8path(app.libraryDir("Brushes"));
    std::error_code ec;
    // With an error_code the call does not throw when the folder cannot be made. The write further
    // down then fails and gives the message.
    fs::create_directories(dir, ec);
    const std::string base = std::string(brushName(app.brush.kind)) + " Copy";
    auto taken = [&app](const std::string& name) {
        for (const App::Preset& p : app.libPresets)
            if (p.name == name) return true;
        return false;
    };
    std::string name = base;
    // Counting starts at 2 because the bare name is the first copy. With "Clay Copy" and "Clay
    // Copy 2" taken, the loop ends on "Clay Copy 3".
    for (int i = 2; taken(name); ++i) {
        // Every numbered name is a preset already: nothing is written over.
        if (i > 999)
            return app.setStatus("Every name from " + base + " to " + base +
                                 " 999 is a brush preset already: rename or remove some of them first");
        name = base + " " + std::to_string(i);
    }
    const std::string path = (dir / fs::u8path(name + ".dskbrush")).u8string();
    if (!writeTextFile(path, app.brushPresetText())) return app.setStatus("Could not write " + path);
    // Entered in the list at once, so the next clone finds this name taken.
    app.libPresets.push_back({name, path});
    app.brushFile = path;
    app.setStatus("The brush in hand is now also the preset " + name + " (in the Library and the brush picker)");
}

void selectBrushIcon(App& app)
{
    // The picture's path is built from brushFile, so a brush without a file has nowhere to keep
    // one.
    if (app.brushFile.empty())
        return app.setStatus("Save the brush first (Save Brush As or Clone Brush): the picture is kept beside its file");
    app.askPath(false, "Select Brush Icon", kPictureFilter, "png", [&app](const std::string& picture) {
        look::Image image;
        std::string error;
        // A picture under 8 pixels on a side is read all the same.
        if (!look::loadImage(picture, image, error) && image.rgba.empty())
            return app.setStatus("That file is not a picture Daskolin can read");
        // The ending is added to the whole file name: Clay.dskbrush gets Clay.dskbrush.png.
        const std::string png = app.brushFile + ".png";
        const bool written = look::savePNG(png, image.width, image.height, 4, image.rgba);
        app.dropThumb("preset:" + stemOf(app.brushFile));
        app.setStatus(written ? "The brush " + stemOf(app.brushFile) + " has a new picture" : "Could not write " + png);
    });
}

void restorePalette(App& app)
{
    int closed = 0;
    // rfind with position 0 matches at the start of the key or not at all, so sections of other
    // palettes stay as they are. Sections already closed are not counted, which is how the second
    // message comes about.
    for (auto& [key, open] : app.layout.sections)
        if (key.rfind("Brush/", 0) == 0 && open) {
            open = false;
            ++closed;
        }
    app.setStatus(closed > 0 ? "Brush palette folded up (" + std::to_string(closed) + " sections closed)"
                             : "The Brush palette is already folded up");
}

// The present credit is offered as the hint, and an empty answer clears it. This changes the
// credit in memory; the preset file is not written here.
void editCredit(App& app)
{
    const std::string hint = app.brushCredit.empty() ? "A name, and a web address if you like" : app.brushCredit;
    app.askText("Brush credit: who made this brush", hint, [&app](const std::string& credit) {
        app.brushCredit = credit;
        app.setStatus(credit.empty() ? "The brush has no credit"
                                     : "Brush credit: " + credit + ". It is saved with the brush");
    });
}

void resetAllBrushes(App& app)
{
    // A fresh BrushSettings supplies the factory values. It is copied field by field, since
    // assigning it whole would also replace the brush kind in hand.
    const BrushSettings d;
    BrushSettings& b = app.brush;
    resetBrushParams(b);
    b.gravityDir = d.gravityDir;
    b.hardness = d.hardness;
    b.spacing = d.spacing;
    b.focal = d.focal;
    b.sprayPlacement = d.sprayPlacement;
    b.sprayScale = d.sprayScale;
    b.sprayColor = d.sprayColor;
    b.sprayFlow = d.sprayFlow;
    b.imbed = 0;
    b.falloff.clear();
    // This flag lives in App, not in the brush settings, so clearing the curve does not reset it.
    app.falloffCustom = false;
    b.alphaMods = AlphaMods{};
    b.lazyMouse = 0;
    b.cavityMask = 0;
    b.backfaceIntensity = 1;
    b.topological = 0;
    b.directional = 0;
    b.trackMode = 0;
    b.square = 1;
    b.center = 1;
    b.roll = 0;
    // Comes after alphaMods is reset, so the call works with the new values.
    app.alphaChanged();
    app.brushCredit.clear();
    app.setStatus("Every brush option is back to how it came (the brush, its size and its color stay)");
}

// Adds a command with no key and no active test. The returned reference lets the caller set more,
// as Edit Brush Credit does with its value text.
Command& fileCommand(App& app, const char* label, const char* icon, bool keepOpen, const char* help,
                     std::function<void()> action)
{
    Command& c = app.add("Brush", label, "", 0, std::move(action), nullptr);
    c.icon = icon;
    c.keepOpen = keepOpen;
    c.help = help;
    return c;
}
}  // namespace

void App::buildGroup2Brushes()
{
    // section is a member that keeps its value between builders, so a heading left by an earlier
    // one would carry over to these commands.
    section.clear();
    fileCommand(*this, "Load Brush", "open", false,
                "Loads a brush saved with Save Brush As: its type, size, stroke, alpha and every option in this palette",
                [this] {
                    askPath(false, "Load Brush", kBrushFilter, "dskbrush",
                            [this](const std::string& path) { loadBrush(*this, path); });
                });
    fileCommand(*this, "Save Brush As", "saveas", false,
                "Saves the brush in hand to a file: its type, size, stroke, alpha and every option in this palette",
                [this] {
                    askPath(true, "Save Brush As", kBrushFilter, "dskbrush",
                            [this](const std::string& path) { saveBrushAs(*this, path); });
                });
    fileCommand(*this, "Clone Brush", "duplicate", true,
                "Makes a copy of the brush in hand as a preset of its own, so you can change it without losing the "
                "one it came from",
                [this] { cloneBrush(*this); });
    fileCommand(*this, "Select Brush Icon", "image", false,
                "Picks a picture for the saved brush in hand. It is kept beside the brush's file",
                [this] { selectBrushIcon(*this); });
    fileCommand(*this, "Restore Palette", "up", true,
                "Folds every section of the Brush palette up again when it has grown too long",
                [this] { restorePalette(*this); });
    Command& credit = fileCommand(*this, "Edit Brush Credit", "generic", false,
                                  "Puts your name (and a web address) on the brush in hand. It is saved with the brush "
                                  "and shown when the brush is loaded",
                                  [this] { editCredit(*this); });
    // Read through a function and not copied, so the text follows a later edit, load or reset.
    credit.valueText = [this] { return brushCredit; };
    fileCommand(*this, "Reset All Brushes", "undo", true,
                "Puts every option of the Brush and Stroke palettes back to how it came. The brush in hand, its "
                "size, intensity and color stay",
                [this] { resetAllBrushes(*this); });
}
