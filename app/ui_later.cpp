// Stand-ins for what the interface text commands reach in subsystems built
// later: each answers that its word is not built yet, or gives the least
// answer, until its own file replaces it.
#include "app/app.h"

namespace
{
std::string notBuiltYet(const std::vector<std::string>& words)
{
    return "error: " + lowerOf(words.empty() ? std::string() : words[0]) + " is not built yet";
}
}  // namespace

std::string App::libraryCommand(const std::vector<std::string>& words)
{
    return notBuiltYet(words);
}
