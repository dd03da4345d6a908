// The contact and unified-skin settings, and the unified-skin and sculpt HD
// commands. Contact 1 to 3 and Sculpt HD arm the viewport's next click
// (pickClick in viewport_clicks.cpp finishes them).
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "features/contact_hd.h"

namespace
{

// The label may be a temporary string, as with the numbered contacts, so its c_str() is good only
// during this call and add has to copy the text. Leaving out checked gives a command without a
// tick.
Command& button(App& app, const std::string& label, const char* icon, const char* help,
                std::function<void()> action, std::function<bool()> checked = nullptr)
{
    Command& c = app.add("Tool", label.c_str(), "", 0, std::move(action), std::move(checked));
    describe(c, icon, help, true);
    return c;
}

// A whole-number slider over an App setting.
void wholeSlider(App& app, const char* label, const char* icon, float& value, float lo, float hi,
                 const char* help)
{
    // Both lambdas keep a reference to value, so it must be a member of the App or something that
    // lives as long as the command, never a local variable.
    Command& c = app.addSlider(
        "Tool", label, [&value] { return value; },
        [&value](float v) {
            // An infinity or NaN is dropped and the old value stays, which protects the later
            // casts to int. The range is left to the slider, as nothing is clamped here.
            if (std::isfinite(v)) value = v;
        },
        lo, hi, "%.0f", false, true);
    c.icon = icon;
    c.help = help;
}

}  // namespace

void App::addContactSkinSettings()
{
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        button(
            *this, "Contact " + n, "focal",
            "Then click on the subtool in hand: that point is tied to the nearest point of another shown subtool, so "
            "Apply Contacts can keep the two together after posing",
            [this, i, n] {
                // Only arms the next click: Contact 1 to 3 give pickTool 10 to 12, and no point is
                // set yet. The code that handles the click has to use the same numbers.
                pickTool = 10 + i;
                setStatus("Click on the subtool in hand where contact " + n + " should be");
            },
            [this, i] {
                // The tick tells whether this contact is already set on the active subtool, not
                // whether its click is being waited for.
                const SubTool* t = scene.activeTool();
                return t && t->contacts[size_t(i)].on;
            });
    }
    button(*this, "Delete Contacts", "delete", "Deletes the contact points of the subtool in hand", [this] {
        scene.contactDelete();
        setStatus("The contact points are gone");
    });
    // The strength belongs to the subtool, not the App, so the slider follows whichever one is
    // active. It is stored as a fraction and shown in percent: 35 on the slider is kept as 0.35.
    // With no active subtool it reads 100 and ignores changes.
    Command& strength = addSlider(
        "Tool", "Contact Strength",
        [this] {
            const SubTool* t = scene.activeTool();
            return t ? t->contactStrength * 100 : 100.0f;
        },
        [this](float v) {
            SubTool* t = scene.activeTool();
            if (!t || !std::isfinite(v)) return;
            t->contactStrength = v / 100;
            // The strength is kept in the subtool, so a change to it counts as a change to the
            // scene.
            scene.modified = 1;
        },
        0, 100, "%.0f", false, false);
    strength.icon = "intensityup";
    strength.help = "How far Apply Contacts moves the subtool toward where its contact points should be";
    button(*this, "Apply Contacts", "apply",
           "Moves the subtool in hand as one piece so its contact points are back on the other subtool after that "
           "one was posed",
           [this] {
               // The result is the number of contact points used, and 0 means none was set.
               const int n = scene.contactApply();
               setStatus(n != 0 ? "The subtool follows the other one by its " + std::to_string(n) + " contact point(s)"
                                : std::string("Set a contact point first"));
               updateScale();
           });
    wholeSlider(*this, "Skin Resolution", "morvmesh", skinResolution, 16, 400,
                "Make Unified Skin: how many polygons across");
    wholeSlider(*this, "Skin Smooth", "smoothall", skinSmooth, 0, 30,
                "Make Unified Skin: 0 leaves it made of little cubes, more evens it out");
    // The lowest setting, 1, means no division at all, and 3 means two.
    wholeSlider(*this, "Skin Density", "divide", skinDensity, 1, 3,
                "Make Unified Skin: divided this many times less one, for a denser skin");
}

// DivideHD has to come before Sculpt HD, which refuses to arm until the subtool has an HD level.
// The unified skin commands need neither.
void App::addSkinHdCommands()
{
    button(*this, "Make Unified Skin", "morvmesh", "Stretches one even skin round the subtool and makes it a new subtool",
           [this] {
               // The sliders keep floats, and the casts cut off any fraction, so a stored 2.7
               // counts as 2.
               const int n = scene.makeUnifiedSkin(int(skinResolution), int(skinSmooth), int(skinDensity));
               setStatus(n != 0 ? "A skin of " + std::to_string(n) + " polygons is a new subtool"
                                : std::string("There is nothing closed to skin"));
               updateScale();
           });
    button(*this, "DivideHD", "divide",
           "Adds an HD level: Sculpt HD can then divide a region round a point one step finer than the rest", [this] {
               SubTool* t = scene.activeTool();
               if (!t) return;
               // A negative result means the subtool was refused, and the return comes before the
               // scene is marked as modified. Otherwise n is the number of the level just added.
               const int n = hd::addLevel(*t);
               if (n < 0) {
                   setStatus("Geometry HD works on a subtool with one level: delete the lower or higher levels first");
                   return;
               }
               scene.modified = 1;
               // Points the SculptHD Subdiv slider at the new level, so that the next Sculpt HD
               // goes to it without a further setting. After a second level is added, the slider
               // reads 2.
               sculptHdSubdiv = float(n);
               setStatus("HD level " + std::to_string(n) + " added: Sculpt HD divides a region that much finer");
           });
    wholeSlider(*this, "SculptHD Subdiv", "divide", sculptHdSubdiv, 1, 4,
                "Which HD level Sculpt HD divides to: higher is finer, over a smaller region");
    button(*this, "Sculpt HD", "draw",
           "Click on the model: a region round that point is divided to the HD level, so fine detail can be sculpted "
           "there",
           [this] {
               const SubTool* t = scene.activeTool();
               // Arms the click only if there is a level to divide to. The value 20 lies apart
               // from the contacts' 10 to 12, and as pickTool holds a single value, arming this
               // replaces a contact still waiting for its click.
               if (t && t->hdLevels > 0) {
                   pickTool = 20;
                   setStatus("Click on the model where you want to sculpt in high detail");
               } else {
                   setStatus("Add an HD level with DivideHD first");
               }
           });
    // Flips the flag and leaves pickTool alone, so a Sculpt HD click that is already armed stays
    // armed.
    button(
        *this, "RadialRgn", "focal", "Sculpt HD's region is round (off: square)", [this] { hdRound = !hdRound; },
        [this] { return hdRound; });
}
