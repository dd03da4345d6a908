// Tables and helpers of the base commands that other parts of the app share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sculpt/brush.h"

struct App;
struct Command;
struct SubTool;
struct SculptLayer;

// Two-letter code of each brush kind, matched by the brush picker's filter.
extern const char* const kBrushCode[kBrushKindCount];

// The tools armed like a brush: stamp shapes 0..7; curve tools 1..5 (row 0,
// empty, is no curve tool) with their kind words; insert parts 0..6 with
// their part words (6 is the user's own insert brush).
constexpr int kStampNameCount = 8;
constexpr int kCurveLabelCount = 6;
constexpr int kInsertLabelCount = 7;
extern const char* const kStampNames[kStampNameCount];
extern const char* const kStampShapes[kStampNameCount];  // the shape names Scene::stamp takes
extern const char* const kCurveLabels[kCurveLabelCount];
extern const char* const kCurveKinds[kCurveLabelCount];
extern const float kCurveSize[kCurveLabelCount];  // a curve tool's size in brush radii
extern const char* const kInsertLabels[kInsertLabelCount];
extern const char* const kInsertParts[kInsertLabelCount];

// The units model sizes are shown in, by App::units: "mm", "cm", "m", "in",
// "ft" (an index outside them is held to the nearest).
constexpr int kUnitCount = 5;
const char* unitName(int units);

// A slider of one float of the brush in hand, showing the stored value times
// scale (100 shows a fraction as a percentage); the setter stores the shown
// value divided by scale and ignores one that is not finite.
Command& brushSlider(App& app, const char* category, const char* label, float BrushSettings::*field, float scale,
                     float min, float max, const char* format);

// The display check's report: whether the graphics card's copy of the
// scene draws as a fresh upload of it does.
std::string displayCheckReport(App& app);
// Shows a display check's report: an "error: " report whole in the error
// box and the status line, any other its first sentence on the status line.
void showDisplayCheck(App& app, const std::string& report);
// Asks the window to minimize, maximize or restore.
void windowRequest(App& app, const char* action);

// A message in the error box and on the status line, unchanged.
void showError(App& app, const std::string& text);
// The text with its first letter made a capital.
std::string firstCapital(std::string text);
// A text result: one beginning "error: " shows the rest, its first letter a
// capital and "." appended, in the error box and on the status line; any
// other text goes to the status line unchanged.
void showAnswer(App& app, const std::string& text);

// The VazedEzar Tile chooser's choice: stores the kind and re-applies
// VazedEzar when the active subtool shows it, the answer on the status line.
void chooseVazedTile(App& app, int kind);
// Divide's note for the active subtool, made again only when the subtool,
// its level, its level count or the level's polygon count changed.
std::string divideNoteText(App& app);

// The 3D Print Check's closing sentence for a count of open holes.
std::string printCheckSentence(int holes);

// Rows the subtool list shows for count subtools: every one but at least 6
// with List All, else 6 to 12 (a scroll bar reaches the rest).
int subtoolListRows(int count, bool listAll);
// A row of the subtool list: the name, three blanks and the polygon count
// of the current level.
std::string subtoolRowText(const SubTool& t);
// A name cut to at most bytes bytes, never inside a UTF-8 sequence.
std::string cutName(const std::string& name, size_t bytes);
// A row of the layer list: the name, its intensity "  (%.2f)" and "  MDD"
// for an MDD layer, cut to 159 bytes.
std::string layerRowText(const SculptLayer& L);

// The colour picker's interface-library flags at a width and interface
// scale: hue bar, no alpha, label or previews, number inputs from 210 x
// scale on.
int colorPickerFlags(float width, float scale);

// The message of a control folder whose inbox could not be made.
std::string controlCreateFailed(const std::string& folder);

// A path prompt of the base commands: the save or open dialog, its title,
// file types (label and pattern pairs, each ended by a zero byte, the list
// by one more) and default extension.
struct PathPrompt
{
    bool save;
    const char* title;
    const char* types;
    const char* ext;
};
extern const PathPrompt kViewImagePrompt;
extern const PathPrompt kLayoutSavePrompt;
extern const PathPrompt kLayoutLoadPrompt;
extern const PathPrompt kScriptPrompt;
extern const PathPrompt kComparePrompt;
extern const PathPrompt kFitPrompt;
void askFor(App& app, const PathPrompt& prompt, std::function<void(const std::string&)> done);
// The labels and patterns of a file-type list, in order.
std::vector<std::string> fileTypes(const char* list);

// A command's icon, help sentence and keep-open flag.
void describe(Command& c, const char* icon, const char* help, bool keepOpen);

// The group-2 builders' rows that come with their own features, each
// registering its rows in order (App::buildGroup2Commands and
// App::buildGroup2Last call them in their places).
void addAlphaCommands(App& app);       // "Alpha": Flip H ... Contrast
void addMaskByCommands(App& app);      // "Mask": Grow Mask ... Mask By Saturation
void addMorphCommands(App& app);       // "Tool": Store Morph Target ... Morph Amount
void addNoiseCommands(App& app);       // "Tool" and "Brush": Surface Noise ... Delete Brush Noise
void addAlphaLastCommands(App& app);   // "Alpha": Export Alpha ... Alpha Depth Factor
void addMaskByLastCommands(App& app);  // "Mask": Mask By Features ... Mask Blend
void addMorphLastCommands(App& app);   // "Tool": Create Difference Mesh, Project Morph

// X Y Z Components on Enter: with the gizmo on Scale the typed size (ignored
// unless every part is above 0), else the typed centre, of the active
// subtool; then the world scale.
void typeComponents(App& app, vec3 typed);

// A slider of one float setting of the App, showing the stored value times
// scale; the setter holds the shown value to min..max and stores it divided
// by scale (a whole slider rounds it first), ignoring one that is not
// finite.
Command& settingSlider(App& app, const char* category, const char* label, float* value, float scale, float min,
                       float max, const char* format, bool logScale, bool whole);
// A toggle that flips one flag of the App, lit while it is on.
Command& settingToggle(App& app, const char* category, const char* label, bool* flag);
// The Panel Bevel Profile widget: the curve editor of panelSet's profile.
void panelProfileBox(App& app, float w);

// --- Pick, colour and Library commands (app/cmd_pick.cpp) ---
// Icon name of each stroke kind; strokeIcon gives "freehand" for a kind out
// of range.
extern const char* const kStrokeIcon[kStrokeKindCount];
const char* strokeIcon(int kind);
// A colour as "#RRGGBB", each channel held to 0..1 first (not a number as 0).
std::string colorHex(vec3 color);
// The Pick Brush icon for the tool in hand: a stamp's alpha thumbnail, the
// plain brush icon for a curve, insert, mask tool or gizmo, else the brush's
// thumbnail.
std::string pickBrushIcon(const App& app);
// Color from the Model: the colour of the nearest corner of the face under
// the cursor (as the viewport last recorded it) goes to the brush; the
// status sentence. Off the model, or on a level without one colour per
// point or with a corner outside its points, nothing changes.
std::string colorFromModel(App& app);
