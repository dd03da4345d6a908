// The window and interface words: their checks, the messages of empty
// hooks, and how hook answers become replies or failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// gtest builds a new fixture for each test, so env starts with its hooks as ScriptEnv leaves them
// and a hook set in one test can't leak into the next. scene is declared before env and so
// outlives it, which keeps the raw pointer set in SetUp valid.
struct UiWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override { env.scene = &scene; }
    // Runs one script line against env. A failure comes back as text that starts with "FAIL: ", so
    // good and bad lines are compared the same way, as whole strings.
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

// Compared character for character, double blanks included, so a change to the word's usage text
// must be made here too.
const char* const kDragUsage =
    "FAIL: usage: drag x y  x y ...  [ctrl] [shift] [alt]   (view positions 0 to 1; one point is a click)";
}  // namespace

// No hook is assigned here, so a well-formed line ends in the message about what the word needs. A
// line with the wrong number of arguments gets its usage text instead, because that count is
// checked first.
TEST_F(UiWords, EmptyHooksSayWhatTheWordNeeds)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // "Layout" and "Hot_Key" show that a word is matched without regard to case or underscores,
    // while the message uses the plain form, "hotkey".
    const Case cases[] = {
        {"tool brush", "FAIL: tool needs the open window"},
        {"tool", "FAIL: usage: tool brush|lasso|box|move|rotate|scale|stamp shape|curve kind|insert part"},
        {"tool a b c", "FAIL: usage: tool brush|lasso|box|move|rotate|scale|stamp shape|curve kind|insert part"},
        {"drag 0.5 0.5", "FAIL: drag needs the open window"},
        {"drag 0.5", kDragUsage},  // the usage check comes before the hook
        {"drag", kDragUsage},
        {"menu Brush Clay", "FAIL: menu needs the app (open window or --run)"},
        {"menu Brush", "FAIL: usage: menu \"Menu\" \"item\""},
        {"window status", "FAIL: window needs the open window"},
        {"window shrink", "FAIL: window needs the open window"},  // a missing hook before a bad word
        {"window", "FAIL: usage: window minimize|restore|maximize|status"},
        {"ui items", "FAIL: ui needs the app (open window or --run)"},
        {"Layout reset", "FAIL: layout needs the app (open window or --run)"},
        {"Hot_Key list", "FAIL: hotkey needs the app (open window or --run)"},
        {"customize on", "FAIL: customize needs the app (open window or --run)"},
        {"library list", "FAIL: library needs the app (open window or --run)"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
}

TEST_F(UiWords, DragReadsPointsAndTrailingModifiers)
{
    std::vector<vec2> points;
    std::string mods;
    int calls = 0;
    // The hook returns nothing, so the reply text is built by the word itself. It captures locals
    // by reference while env belongs to the fixture and outlives them, so no drag line may run
    // once this body has ended.
    env.drag = [&](const std::vector<vec2>& p, const std::string& m) {
        points = p;
        mods = m;
        ++calls;
    };
    EXPECT_EQ(line("drag 0.5 0.5"), "the mouse clicks there");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(mods, "");
    // Typed as "shift CTRL", the modifiers reach the hook as "ctrl shift ": lower case, ctrl
    // first, a blank after each. The trailing blank is part of the string and also shows in the
    // reply.
    EXPECT_EQ(line("drag 0.2 0.2 0.8 0.8 shift CTRL"), "the mouse drags through those points holding ctrl shift ");
    EXPECT_EQ(mods, "ctrl shift ");
    // Stops the test here on a wrong count, since points[1] is read next.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[1].x, 0.8f);
    // A repeated modifier is kept twice, not merged. The same line shows that 0 and 1 themselves
    // are inside the allowed range.
    EXPECT_EQ(line("drag 0 0 1 1 alt alt"), "the mouse drags through those points holding alt alt ");
    EXPECT_EQ(calls, 3);

    EXPECT_EQ(line("drag 0.5 1.2"), "FAIL: view positions must be 0 to 1");
    EXPECT_EQ(line("drag -0.1 0.5"), "FAIL: view positions must be 0 to 1");
    // A float parser such as strtof accepts "nan", and a NaN makes both "below 0" and "above 1"
    // false, so it has to be refused as a number before the range check.
    EXPECT_EQ(line("drag nan 0.5"), "FAIL: 'nan' is not a number");
    EXPECT_EQ(line("drag ctrl 0.5 0.5 0.5"), "FAIL: 'ctrl' is not a number");  // only trailing words are modifiers
    // Three words follow drag, an odd number, so the pairing check fails before ctrl is read. The
    // line above has four, passes that check and fails on reading ctrl.
    EXPECT_EQ(line("drag ctrl 0.5 0.5"), kDragUsage);
    EXPECT_EQ(line("drag 0.5 0.5 ctrl 0.5"), "FAIL: 'ctrl' is not a number");
    EXPECT_EQ(calls, 3);  // no failing line reached the hook
}

TEST_F(UiWords, HookAnswersBecomeRepliesOrFailures)
{
    std::vector<std::string> toolArgs;
    // Name and option arrive in lower case, and an option that was not typed arrives as an empty
    // string.
    env.tool = [&](const std::string& name, const std::string& option) {
        toolArgs = {name, option};
        return name == "stamp" ? std::string("error: there is no stamp shape 'x'") : "Tool: " + name;
    };
    EXPECT_EQ(line("tool BRUSH"), "Tool: brush");
    EXPECT_EQ(toolArgs, (std::vector<std::string>{"brush", ""}));
    EXPECT_EQ(line("tool Stamp X"), "FAIL: there is no stamp shape 'x'");
    EXPECT_EQ(toolArgs, (std::vector<std::string>{"stamp", "x"}));

    std::vector<std::string> menuArgs;
    env.menu = [&](const std::string& menu, const std::string& item) {
        menuArgs = {menu, item};
        return menu == "Nope" ? std::string("error: there is no menu called Nope") : "clicked " + item;
    };
    // The quotes make "Clay Buildup" one argument; without them the line would have three. Unlike
    // tool, menu leaves the case alone.
    EXPECT_EQ(line("menu \"Brush\" \"Clay Buildup\""), "clicked Clay Buildup");
    EXPECT_EQ(menuArgs, (std::vector<std::string>{"Brush", "Clay Buildup"}));  // as typed
    EXPECT_EQ(line("menu Nope x"), "FAIL: there is no menu called Nope");

    // Interface words: from the eighth character after "error: ", from the
    // seventh after "error:" without a blank, empty when nothing follows.
    std::string answer;
    std::vector<std::string> words;
    // The hook gets the whole token list, the word itself first. It reads answer by reference, so
    // the loop below can change the answer without setting the hook again.
    env.appCommand = [&](const std::vector<std::string>& w) {
        words = w;
        return answer;
    };
    struct Case
    {
        const char* answer;
        const char* reply;
    };
    // "error:x is missing" loses its first six characters and leaves "x is missing". "error"
    // without the colon is not a failure and passes through unchanged.
    const Case cases[] = {
        {"closed", "closed"},
        {"error: usage: ui wait frames (1 to 600)", "FAIL: usage: ui wait frames (1 to 600)"},
        {"error:x is missing", "FAIL: x is missing"},
        {"error:", "FAIL: "},
        {"error", "error"},
        {"", ""},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        EXPECT_EQ(line("UI close \"two words\""), c.reply) << c.answer;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"UI", "close", "two words"}));  // every token as typed

    std::string action;
    env.window = [&](const std::string& a) {
        action = a;
        return std::string("error: not really");  // the window's answer is never checked
    };
    EXPECT_EQ(line("window STATUS"), "error: not really");
    EXPECT_EQ(action, "status");
    // The hook would have answered "error: not really", so this different reply shows that the
    // word refuses an unknown action before calling it.
    EXPECT_EQ(line("window shrink"), "FAIL: expected minimize, restore, maximize or status, got 'shrink'");
    EXPECT_EQ(line("window Maximize"), "error: not really");
    EXPECT_EQ(action, "maximize");
}
