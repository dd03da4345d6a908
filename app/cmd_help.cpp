// The Help commands: the quick search, the controls sheet, what is new, the
// update check and its switch at start, and the About window.
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

// These actions only raise a flag and open nothing themselves, so they can run from a shortcut as
// well as from a button, outside any window's drawing.
void App::buildHelpCommands()
{
    Command& search = add("Help", "Quick Search (find any tool)", "Ctrl+F", ImGuiMod_Ctrl | ImGuiKey_F,
                          [this] { openQuickSearch = true; }, nullptr);
    search.icon = "search";
    search.shortLabel = "Search";
    search.help = "Type part of any tool's name, then Enter. The Quick Menu (Space) has the same box";
    Command& controls = add("Help", "Controls and Shortcuts", "F1", ImGuiKey_F1, [this] { openShortcuts = true; },
                            nullptr);
    controls.icon = "help";
    controls.shortLabel = "Help";
    Command& news = add("Help", "What's New in Daskolin", nullptr, 0, [this] { openWhatsNew = true; }, nullptr);
    news.icon = "list";
    news.help = "This build's date and commit, and the latest changes in it";
}

// The switch at start has no member of its own: its tick and its click both read the stored
// setting. A missing setting is read as "1", so the switch begins ticked. Only "0" counts as off;
// a click on "0" stores "1", and a click on any other value stores "0". Tick and click must keep
// the same default, or the first click would seem to do nothing.
void App::buildUpdateCommands()
{
    Command& check = add("Help", "Check for Updates", nullptr, 0, [this] { checkForUpdates(false); }, nullptr);
    check.icon = "list";
    check.help = "Looks whether a newer Daskolin is out. If there is one, Daskolin asks before it downloads and "
                 "installs it";
    // settings.txt is the switch's state, read at every draw and click.
    Command& atStart = add("Help", "Check for Updates at Start", nullptr, 0,
                           [this] { storeSetting("autoupdate", readSetting("autoupdate", "1") == "0" ? "1" : "0"); },
                           [this] { return readSetting("autoupdate", "1") != "0"; });
    atStart.icon = "list";
    atStart.help = "When ticked, Daskolin looks for a newer version when it starts, at most once a day";
    Command& about = add("Help", "About Daskolin", nullptr, 0,
                         [this] { openAbout = true; },
                         nullptr);
    about.icon = "help";
    about.help = "The version, the Terms of Use, the Privacy Policy and how to reach support";
}
