// Script words that act on the window and the interface: tool, drag, menu,
// window and the five interface words. Each checks its words and hands them
// to a hook of the environment; an empty hook says what the word needs.
#include "script/words.h"

namespace {

const char* const kToolUsage = "tool brush|lasso|box|move|rotate|scale|stamp shape|curve kind|insert part";
const char* const kDragUsage =
    "drag x y  x y ...  [ctrl] [shift] [alt]   (view positions 0 to 1; one point is a click)";
const char* const kMenuUsage = "menu \"Menu\" \"item\"";
const char* const kWindowUsage = "window minimize|restore|maximize|status";

bool isError(const std::string& answer)
{
    return answer.compare(0, 6, "error:") == 0;
}

// tool and menu: a failure is the answer from its eighth character on.
std::string hookReply(const std::string& answer)
{
    if (isError(answer))
        throw Fail(answer.size() > 7 ? answer.substr(7) : std::string());
    return answer;
}

}  // namespace

std::string wordTool(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, kToolUsage);
    if (!env.tool)
        throw Fail("tool needs the open window");
    return hookReply(env.tool(lower(a[1]), a.count() > 1 ? lower(a[2]) : std::string()));
}

std::string wordDrag(ScriptEnv& env, const Args& a)
{
    // Modifier words come off the end, the last typed first.
    size_t end = a.size();
    std::string mods;
    while (end > 1) {
        const std::string w = lower(a.words[end - 1]);
        if (w != "ctrl" && w != "shift" && w != "alt")
            break;
        mods += w + " ";
        --end;
    }
    const size_t n = end - 1;
    if (n < 2 || n % 2 != 0)
        throw Fail(std::string("usage: ") + kDragUsage);
    if (!env.drag)
        throw Fail("drag needs the open window");
    std::vector<vec2> points;
    for (size_t i = 1; i + 1 < end; i += 2) {
        const float x = a.num(i), y = a.num(i + 1);
        if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            throw Fail("view positions must be 0 to 1");
        points.push_back(vec2(x, y));
    }
    env.drag(points, mods);
    return fmt("the mouse %s%s%s", points.size() == 1 ? "clicks there" : "drags through those points",
               mods.empty() ? "" : " holding ", mods.c_str());
}

std::string wordMenu(ScriptEnv& env, const Args& a)
{
    a.need(2, 2, kMenuUsage);
    if (!env.menu)
        throw Fail("menu needs the app (open window or --run)");
    return hookReply(env.menu(a[1], a[2]));
}

std::string wordInterface(ScriptEnv& env, const Args& a)
{
    if (!env.appCommand)
        throw Fail(squash(a.words[0]) + " needs the app (open window or --run)");
    const std::string answer = env.appCommand(a.words);
    if (!isError(answer))
        return answer;
    // "error: x" fails with x, "error:x" with x too.
    if (answer.size() <= 6)
        throw Fail(std::string());
    throw Fail(answer.substr(answer[6] == ' ' ? 7 : 6));
}

std::string wordWindow(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, kWindowUsage);
    if (!env.window)
        throw Fail("window needs the open window");
    const std::string w = lower(a[1]);
    if (w != "minimize" && w != "restore" && w != "maximize" && w != "status")
        throw Fail("expected minimize, restore, maximize or status, got '" + a[1] + "'");
    return env.window(w);
}
