// The unified skin word.
#include <algorithm>

#include "script/words.h"

std::string wordSkin(ScriptEnv& env, const Args& a)
{
    a.need(0, 3, "skin [resolution] [smooth] [density]");
    tool(env);
    // Each number is held to the operation's range as a float first, so a
    // huge one is a clamp rather than an undefined conversion.
    auto whole = [&](size_t i, int fallback, float lo, float hi) {
        return a.count() >= int(i) ? int(std::clamp(a.num(i), lo, hi)) : fallback;
    };
    const int resolution = whole(1, 128, 8, 400);
    const int smooth = whole(2, 4, 0, 30);
    const int density = whole(3, 1, 1, 3);
    Scene& s = *env.scene;
    const int count = s.makeUnifiedSkin(resolution, smooth, density);
    if (count == 0)
        throw Fail("there is nothing closed to skin");
    return fmt("a skin of %d polygons is subtool %d", count, int(s.active) + 1);
}
