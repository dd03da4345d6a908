// The polygroup commands that merge and make groups from the view, the mask
// or the paint, and the Subtool commands that manage the list: visibility
// sets, Rename, order, levels, Append and Insert of a chosen shape, deletes,
// splits and merges.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include <imgui.h>

#include "app/app.h"

namespace
{
// Fills in what add does not take. It is wrapped directly around the add or addSlider call, so the
// reference is used up before another command can be added to the list.
void decorate(Command& c, const char* icon, bool keepOpen, const char* help)
{
    c.icon = icon;
    c.keepOpen = keepOpen;
    c.help = help;
}

// `yes` when ok, else `no`.
const char* either(bool ok, const char* yes, const char* no)
{
    return ok ? yes : no;
}

// A shown value divided by `scale`, kept in lo..hi; lo for a non-finite one.
float stored(float shown, float scale, float lo, float hi)
{
    // The finite test has to come first, because std::clamp hands a NaN back unchanged. Division
    // comes before clamping, so lo and hi are in stored units, not shown ones: with scale 100 and
    // limits 0.02 to 1, a shown 150 becomes 1.5 and then 1, while NaN or either infinity gives
    // 0.02.
    return std::isfinite(shown) ? std::clamp(shown / scale, lo, hi) : lo;
}

// The shapes Append and Insert add, by Append Shape.
constexpr std::array<const char*, 13> kShapes = {"sphere", "cube",   "cylinder", "cone",    "torus",
                                                 "plane",  "circle", "arrow",    "spiral",  "helix",
                                                 "gear",   "terrain", "sweep"};

}  // namespace

void App::buildGroup3B()
{
    // Emptied before the first add, so nothing an earlier builder left in it is still there while
    // these commands are made.
    section.clear();
    buildPolygroupCommands();
    buildSubtoolListCommands();
    buildAcrossCommands();
}

// Two local helpers build most of these commands. They are gone when this method returns, so what
// the commands keep from them (run, value, lo) is captured by copy. The pointers passed as value
// must be to App fields, which live on after this method.
void App::buildPolygroupCommands()
{
    const char* const kGroups = "Polygroups";
    // Each grouping button: the operation, the polygroup colours on whatever
    // it returned, one sentence.
    auto grouping = [this](const char* label, const char* icon, const char* help, std::function<std::string()> run) {
        decorate(add("Polygroups", label, nullptr, 0,
                     [this, run] {
                         // The operation runs first and its sentence is held back until the group
                         // colours are on. The colours also go on when nothing changed, so the
                         // user can see the groups the sentence speaks of.
                         const std::string sentence = run();
                         view.groups = 1;
                         setStatus(sentence);
                         updateScale();
                     },
                     nullptr),
                 icon, true, help);
    };
    auto percent = [this](const char* label, float* value, float lo, const char* icon, const char* help) {
        // The field holds a fraction while the slider shows percent. Group Coverage has lo 2, so
        // its field stays within 0.02 to 1, and a shown 25 is stored as 0.25.
        decorate(addSlider("Polygroups", label, [value] { return *value * 100; },
                           [value, lo](float v) { *value = stored(v, 100, lo / 100, 1); }, lo, 100, "%.0f", false,
                           false),
                 icon, false, help);
    };

    grouping("Merge Similar Groups", "merge", "Polygroups that have the same number of polygons become one group",
             [this] {
                 // Counts the polygons that changed group, not the groups merged; 0 means no two
                 // groups matched.
                 const int n = scene.groupsMergeSimilar();
                 return n ? std::to_string(n) + " polygons changed group: groups with the same number of polygons "
                                                "are one group now"
                          : std::string("No two groups have the same number of polygons");
             });
    grouping("Merge Stray Groups", "merge", "Groups much smaller than the rest join the group next to them", [this] {
        const int n = scene.groupsMergeStray(0.25f);
        return n ? std::to_string(n) + " polygons of small stray groups joined the groups next to them"
                 : std::string("There are no stray groups");
    });
    percent("Group Coverage", &groupCoverage, 2, "groupvisible",
            "Group Visible: at 100 what shows becomes one group; lower makes several groups (at 25, four)");
    percent("Group Cluster", &groupCluster, 0, "groupvisible",
            "Group Visible with several groups: at 100 each group is one patch; lower scatters them");
    grouping("Group Front", "eye", "The polygons that face you in this view become a new polygroup", [this] {
        // Yaw and pitch are in radians, as std::sin and std::cos expect.
        const float a = camera.yaw, b = camera.pitch;
        // The direction the camera looks in, of length 1 by construction. Yaw 0 and pitch 0 give
        // (0, 0, -1), along negative z; a pitch of a quarter turn gives (0, -1, 0), straight down.
        // Changing a sign here would pick the polygons on another side of the model.
        const vec3 d(-std::sin(a) * std::cos(b), -std::sin(b), -std::cos(a) * std::cos(b));
        const int n = scene.groupFront(d, frontAngle, frontAdditive);
        return n ? "The " + std::to_string(n) + " polygons that face you are a polygroup"
                 : std::string("No polygon faces you within that angle");
    });
    // The first function flips the field and the second reports it as the checked state. Nothing
    // is regrouped until Group Front is pressed again.
    decorate(add(kGroups, "Front Additive", nullptr, 0, [this] { frontAdditive = !frontAdditive; },
                 [this] { return frontAdditive; }),
             "add", true, "Group Front adds to the group it made last time, from another view");
    // Scale 1 stores degrees as shown: 0 becomes 1 and 120 becomes 90.
    decorate(addSlider(kGroups, "Front Angle", [this] { return frontAngle; },
                       [this](float v) { frontAngle = stored(v, 1, 1, 90); }, 1, 90, "%.0f", false, false),
             "focal", false, "Group Front: how far a polygon may be turned away from you and still count, in degrees");
    grouping("Group Masked Clear Mask", "groupmasked",
             "The masked part becomes a new polygroup and the mask is cleared in one go", [this] {
                 // The group has to be made before the mask is cleared, because the mask is what
                 // selects its polygons.
                 const int n = scene.groupMasked();
                 // Leaves before maskClear, so a mask too weak to cover any polygon fully is kept.
                 // The explicit std::string is needed because both returns of the lambda must have
                 // one type.
                 if (!n) return std::string("Nothing is fully masked");
                 scene.maskClear();
                 return "The masked part (" + std::to_string(n) + " polygons) is a new polygroup, and the mask is "
                                                                  "cleared";
             });
    grouping("Groups From MorvPaint", "showpaint", "Makes a polygroup for each painted color", [this] {
        // The condition is evaluated before either sentence is built, so groupCount already counts
        // the new groups. A false answer means a single group and needs no count.
        return scene.groupsFromPaint(paintTolerance)
                   ? "Polygroups made from the painted colors: " + std::to_string(scene.groupCount()) + " groups"
                   : std::string("The paint is one color: one group");
    });
    percent("Paint Tolerance", &paintTolerance, 0, "showpaint",
            "Groups From MorvPaint: higher tells nearby colors apart and makes more groups");
    grouping("Groups From Masking", "showmask",
             "Makes a polygroup for each strength of mask: masked, not masked, and steps between", [this] {
                 // The same order holds as for the paint: groupCount is asked only after the
                 // groups are made.
                 return scene.groupsFromMask(maskTolerance)
                            ? "Polygroups made from the mask: " + std::to_string(scene.groupCount()) + " groups"
                            : std::string("The mask is the same everywhere: one group");
             });
    percent("Mask Tolerance", &maskTolerance, 0, "showmask",
            "Groups From Masking: higher makes more steps between masked and not masked");
}

// Most buttons here go through one helper that shows the returned sentence. Commands that open a
// prompt, take Shift or must frame the view are added directly instead.
void App::buildSubtoolListCommands()
{
    const char* const kSubtool = "Subtool";
    // A button whose sentence the action words; the world scale is then
    // recomputed.
    auto button = [this](const char* label, const char* icon, bool keepOpen, const char* help,
                         std::function<std::string()> run) {
        // Differs from the polygroup helper in leaving the view alone. run is copied into the
        // command, because the argument it came from ends with this call.
        decorate(add("Subtool", label, nullptr, 0,
                     [this, run] {
                         setStatus(run());
                         updateScale();
                     },
                     nullptr),
                 icon, keepOpen, help);
    };
    auto toggle = [this](const char* label, bool* value, const char* icon, const char* help) {
        // Action and checked state share one pointer, so what is shown cannot drift from the
        // field. The pointer must be to a field that outlives the command.
        decorate(add("Subtool", label, nullptr, 0, [value] { *value = !*value; }, [value] { return *value; }), icon,
                 true, help);
    };

    // Static because the commands receive c_str() pointers into these strings; locals would leave
    // those pointers dangling if a command keeps them.
    static std::array<std::string, 4> nm, hp;
    // Filled only once. Writing the strings again on a later build could move their text and break
    // pointers handed out before.
    if (nm[0].empty())
        for (int k = 0; k < 4; ++k) {
            nm[size_t(k)] = "Visibility Set " + std::to_string(k + 1);
            hp[size_t(k)] = "Click: show the subtools this set remembers. Shift+click: remember which subtools show now";
        }
    for (int k = 1; k <= 4; ++k) {
        // k is captured by copy, as the loop variable changes and then ends. The checked state
        // tells that the set holds something, not that it is the one showing now.
        decorate(add(kSubtool, nm[size_t(k - 1)].c_str(), nullptr, 0, [this, k] { visibilitySet(k); },
                     [this, k] { return !visibilitySets[size_t(k - 1)].empty(); }),
                 "eye", true, hp[size_t(k - 1)].c_str());
    }
    toggle("SubTool List Icons", &listIcons, "list", "Taller rows in the subtool list, easier to hit with a pen");
    toggle("List All", &listAll, "list",
           "The subtool list shows every subtool at once, however many there are. Off: twelve rows and a scroll bar");
    decorate(add(kSubtool, "Rename", nullptr, 0, [this] { askRename(); }, nullptr), "generic", false,
             "Gives the subtool in hand another name");
    button("Auto Reorder", "down", true, "Puts the subtools in order of size: most polygons first", [this] {
        // Any result but 0 means the order changed; 0 means the list was sorted already.
        return either(scene.autoReorder() != 0, "The subtools are in order of size, most polygons first",
                      "The subtools are in order of size already");
    });
    button("All Low", "lower", true, "Every subtool goes to its lowest subdivision level", [this] {
        // The flag picks the end of the range: false is the lowest level, true the highest.
        scene.allLevels(false);
        return "Every subtool is at its lowest subdivision level";
    });
    button("All High", "higher", true, "Every subtool goes to its highest subdivision level", [this] {
        scene.allLevels(true);
        return "Every subtool is at its highest subdivision level";
    });
    decorate(addSlider(
                 kSubtool, "Append Shape", [this] { return float(appendShape); },
                 [this](float v) {
                     // Rounds to the nearest whole shape number: 3.6 becomes 4.1 and then 4, and
                     // 3.4 becomes 3.9 and then 3. A non-finite value gives 0, the sphere.
                     const float i = std::isfinite(v) ? std::trunc(v + 0.5f) : 0.0f;
                     // The limits are tested while the value is still a float, because converting
                     // a float too large for an int is undefined. 12 is the last index of kShapes,
                     // so a longer list needs this limit, the slider's and the one in addShape
                     // raised together.
                     appendShape = i <= 0 ? 0 : i >= 12 ? 12 : int(i);
                     setStatus(std::string("Append and Insert add a ") + kShapes[size_t(appendShape)]);
                 },
                 0, 12, "%.0f", false, true),
             "sphere", false,
             "Which shape Append and Insert add: 0 sphere, 1 cube, 2 cylinder, 3 cone, 4 ring, 5 plane, 6 circle, 7 "
             "arrow, 8 spiral, 9 helix, 10 gear, 11 terrain, 12 sweep profile");
    // Shared by Append and Insert, which each keep a copy. It holds only `this`, so the shape is
    // the one chosen at the moment of the press.
    auto addShape = [this](bool insert) {
        // Clamped here too, so the lookup does not depend on the slider being the only writer of
        // appendShape.
        const int i = std::clamp(appendShape, 0, 12);
        const std::string name = kShapes[size_t(i)];
        // A failed insertion leaves before the sentence that says where the shape went.
        if (!scene.insertPrim(name, insert)) return std::string("Could not add it");
        return "A " + name + (insert ? " is added below the subtool that was in hand" : " is added at the end of the list");
    };
    button("Append", "add", true, "Adds the shape chosen with Append Shape as a new subtool at the end of the list",
           [addShape] { return addShape(false); });
    button("Insert", "add", true, "Adds the shape chosen with Append Shape as a new subtool right below the one in hand",
           [addShape] { return addShape(true); });
    button("Delete Other", "delete", false, "Deletes every subtool but the one in hand (undo brings them back)", [this] {
        // Counts the subtools removed, so 0 means the one in hand was alone.
        const int n = scene.delOther();
        return n ? std::to_string(n) + " other subtool(s) deleted. Undo brings them back"
                 : std::string("There is only this subtool");
    });
    decorate(add(kSubtool, "Delete All", nullptr, 0,
                 [this] {
                     // Added without the button helper because of its extra last step. frameView
                     // comes after the deletion and updateScale, so the camera is fitted to the
                     // sphere that is left and not to the old scene.
                     scene.delAll();
                     setStatus("Every subtool is deleted; a plain sphere is left to start from. Undo brings them back");
                     updateScale();
                     frameView();
                 },
                 nullptr),
             "delete", false, "Deletes every subtool and leaves a plain sphere (undo brings them back)");
    button("Split Hidden", "split", true, "What is hidden and what shows become two subtools", [this] {
        // The result is a number of subtools after the split, so anything below 2 means nothing
        // was divided.
        return either(scene.splitHidden() >= 2, "The hidden part is a subtool of its own now", "Nothing is hidden");
    });
    button("Split To Similar Parts", "split", true,
           "Loose pieces become subtools; pieces with the same number of points go into the same one", [this] {
               // With true, pieces are gathered by their number of points: loose pieces of 8, 8
               // and 26 points give two subtools, where Split To Parts gives three.
               const int n = scene.splitParts(true);
               return n >= 2 ? "Split into " + std::to_string(n) +
                                   " subtools: loose pieces with the same number of points stay together"
                             : std::string("All loose pieces have the same number of points (or there is only one)");
           });
    button("Split To Parts", "split", true, "Every loose piece of the subtool becomes a subtool of its own", [this] {
        const int n = scene.splitParts(false);
        return n >= 2 ? "Split into " + std::to_string(n) + " subtools, one for every loose piece"
                      : std::string("The subtool is one piece");
    });
    button("Split Unmasked Points", "split", true, "The part that is not masked becomes a subtool of its own", [this] {
        // false takes the unmasked part out and true, in the next command, the masked one. Both
        // need a part on each side, so fewer than 2 results asks for a mask.
        return either(scene.splitMasked(false) >= 2, "The unmasked part is a subtool of its own now",
                      "Mask a part first");
    });
    button("Split Masked Points", "split", true, "The masked part becomes a subtool of its own", [this] {
        return either(scene.splitMasked(true) >= 2, "The masked part is a subtool of its own now", "Mask a part first");
    });
    button("Merge Similar", "merge", true,
           "Subtools with the same number of polygons (copies of one another) become one subtool", [this] {
               // Counts the subtools that went into another one, not those left: three alike
               // becoming one would count as 2.
               const int n = scene.mergeSimilar();
               return n ? std::to_string(n) + " subtool(s) merged into others with the same number of polygons"
                        : std::string("No two subtools have the same number of polygons");
           });
    button("Merge Visible", "merge", true, "Makes one new subtool of all the visible ones. The ones it came from stay",
           [this] {
               // Here the count is of the visible subtools that went in, hence the least of 2.
               // mergeWeld is read at the press, so Merge Weld has to be set beforehand.
               const int n = scene.mergeVisible(mergeWeld);
               return n >= 2 ? std::to_string(n) + " visible subtools are merged into a new subtool at the end of the "
                                                   "list (the ones it came from stay)"
                             : std::string("Show at least two subtools");
           });
    toggle("Merge Weld", &mergeWeld, "merge",
           "Merge Visible joins points that lie in the same place, so parts that touch edge to edge become one "
           "surface");
}

// Stores or restores which subtools show. k runs from 1 to 4 as in the command names, one above
// its index in visibilitySets. Flags are kept by position in the list, not by subtool name.
void App::visibilitySet(int k)
{
    std::vector<bool>& set = visibilitySets[size_t(k - 1)];
    const std::string name = "Visibility Set " + std::to_string(k);
    // An empty set has nothing to restore, so a plain first click stores as Shift+click does.
    if (shiftHeld() || set.empty()) {
        set.clear();
        // An empty slot in the list stores false instead of being skipped; otherwise the flags
        // after it would belong to the wrong positions.
        for (const auto& t : scene.tools) set.push_back(t && t->visible);
        setStatus(name + " remembers which subtools show now");
        return;
    }
    // Stops at the shorter of the two. With three flags and five subtools, the last two keep the
    // visibility they have.
    for (size_t i = 0; i < scene.tools.size() && i < set.size(); ++i)
        if (scene.tools[i]) scene.tools[i]->visible = set[i];
    setStatus(name + " shown. Shift+click stores it again");
}

void App::askRename()
{
    // With no subtool in hand there is nothing to rename, and no prompt opens.
    const SubTool* t = scene.activeTool();
    if (!t) return;
    // The prompt is answered later, when the subtool may be gone. The captured pointer is
    // therefore only compared inside the callback, never read through.
    askText("Rename the subtool", "", [this, t](const std::string& text) {
        // Only the subtool the prompt was opened for, while it is still the
        // one in hand.
        if (scene.activeTool() != t) return;
        // When renameTool turns the text down, the status line is left as it was.
        if (scene.renameTool(text)) setStatus("The subtool is now called " + text);
    });
    if (!openAsk) return;  // refused
    // The prompt starts out with the current name, copied in once it is open. One byte is held
    // back for the closing zero: a 64-byte buffer would take at most 63 bytes of a longer name.
    const size_t n = std::min(t->name.size(), askBuffer.size() - 1);
    std::copy(t->name.begin(), t->name.begin() + long(n), askBuffer.begin());
    askBuffer[n] = 0;
}

// heldShift overrides the keyboard when it is 0 or more: 0 means not held, anything above means
// held. A negative value leaves the answer to ImGui.
bool App::shiftHeld() const
{
    if (heldShift >= 0) return heldShift != 0;
    // GetIO needs a current ImGui context, so the context is tested first; without one, Shift
    // counts as not held.
    return ImGui::GetCurrentContext() && ImGui::GetIO().KeyShift;
}
