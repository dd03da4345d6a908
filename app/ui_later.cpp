// Stand-ins for what the interface text commands reach in subsystems built
// later: each answers that its word is not built yet, or gives the least
// answer, until its own file replaces it.
#include <string_view>

#include "app/app.h"
#include "app/menus.h"

namespace
{
std::string notBuiltYet(const std::vector<std::string>& words)
{
    return "error: " + lowerOf(words.empty() ? std::string() : words[0]) + " is not built yet";
}
}  // namespace

std::string App::updateCommand(const std::vector<std::string>& words)
{
    return notBuiltYet(words);
}

std::string App::libraryCommand(const std::vector<std::string>& words)
{
    return notBuiltYet(words);
}

std::string App::layoutCommand(const std::vector<std::string>& words)
{
    return notBuiltYet(words);
}

// The menu bar's list and the icon set's lookup belong to the interface frame
// and the icon set; these weak copies give way to them when they are linked.
__attribute__((weak)) std::vector<std::string> App::barMenus() const
{
    std::vector<std::string> names(kMenus, kMenus + kMenuCount);
    for (const Layout::CustomMenu& m : layout.menus) names.push_back(m.name);
    return names;
}

namespace icons
{
__attribute__((weak)) bool exists(std::string_view)
{
    return false;
}
}  // namespace icons
