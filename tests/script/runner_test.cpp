// The line runner: words of a line, lines of a text, the transcript.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "script/script.h"

namespace
{
// Runs short scripts through the line runner and compares the whole transcript, so numbering,
// replies and the closing count are checked together. The tokenizer is tested first by itself,
// since it decides what counts as a word, a comment or an unclosed quote. After that, run feeds
// text to runScript and hands back just the log; tests that need the counts or the stop flag call
// runScript or runScriptLine themselves. SetUp has to point env at the scene before a script runs.
struct ScriptFixture : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override { env.scene = &scene; }
    std::string run(const std::string& text) { return runScript(env, text).log; }
};
}  // namespace

TEST(ScriptTokenize, WordsOfALine)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> words;
    };
    // Spaces, tabs, carriage returns and commas separate words, and a run of them counts as one
    // gap. Quotes switch splitting off and on inside a word without ending it, so "x"y"z w" is the
    // one word xyz w. A # ahead of the first word starts a comment whatever follows it; later in
    // the line it does so just at the start of a word and before white space or the line end,
    // which keeps #ff0000 a word. In ""# the quotes have already begun the word.
    const Case cases[] = {
        {"echo a b", {"echo", "a", "b"}},
        {"  echo\ta  \t b  ", {"echo", "a", "b"}},
        {"echo \"a b, c\"", {"echo", "a b, c"}},
        {"echo \"\"", {"echo", ""}},
        {"echo \"\" x", {"echo", "", "x"}},
        {"echo a,b,,c , d", {"echo", "a", "b", "c", "d"}},
        {"echo \"x\"y\"z w\"", {"echo", "xyz w"}},
        {"\"look at\" 1 2 3", {"look at", "1", "2", "3"}},
        {"echo a\rb", {"echo", "a", "b"}},
        // '#' rules
        {"#comment", {}},
        {"# comment", {}},
        {"   #x y", {}},
        {"#", {}},
        {"color #ff0000", {"color", "#ff0000"}},
        {"echo a # the rest", {"echo", "a"}},
        {"echo a #\tb", {"echo", "a"}},
        {"echo a #\rb", {"echo", "a"}},
        {"echo a #", {"echo", "a"}},
        {"echo a,#b", {"echo", "a", "#b"}},
        {"echo a#b", {"echo", "a#b"}},
        {"echo \"#a b\"", {"echo", "#a b"}},
        {"echo \"\"# x", {"echo", "#", "x"}},
        {"", {}},
        {" , ,", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        tokenize(c.line, words);
        EXPECT_EQ(words, c.words) << c.line;
    }
    // Each of these has an odd number of quote marks, wherever the last one stands.
    for (const char* bad : {"echo \"abc", "echo abc\"", "echo \"a\" \"", "\""}) {
        std::vector<std::string> words;
        try {
            tokenize(bad, words);
            // Reached when tokenize accepts the line; the loop goes on, so the remaining lines are
            // still tried.
            ADD_FAILURE() << bad;
        } catch (const Fail& e) {
            EXPECT_STREQ(e.what(), "a quote is not closed") << bad;
        }
    }
}

TEST_F(ScriptFixture, LinesAndTheirNumbers)
{
    struct Case
    {
        std::string text;
        std::string log;
    };
    // The number in front of a reply is the line's place in the text: blank and comment lines
    // advance it but are not counted as commands. Lines that fail count as both a command and an
    // error. The byte-order mark is a separate literal because a hex escape takes in as many hex
    // digits as follow, and the e of echo is one.
    const Case cases[] = {
        {"", "done: 0 command(s), 0 error(s)\n"},
        {"\n\n", "done: 0 command(s), 0 error(s)\n"},
        {"# note\n\necho hi", "3 ok: hi\ndone: 1 command(s), 0 error(s)\n"},
        {"echo", "1 ok: \ndone: 1 command(s), 0 error(s)\n"},
        // byte-order mark on line 1 only
        {"\xEF\xBB\xBF", "done: 0 command(s), 0 error(s)\n"},
        {"\xEF\xBB\xBF" "echo a", "1 ok: a\ndone: 1 command(s), 0 error(s)\n"},
        {"echo a\n\xEF\xBB\xBF" "echo b",
         "1 ok: a\n2 error: unknown command '\xEF\xBB\xBF" "echo'. Run help for the list\n"
         "done: 2 command(s), 1 error(s)\n"},
        // line ends
        {"echo a\r\necho b\r\r\n", "1 ok: a\n2 ok: b\ndone: 2 command(s), 0 error(s)\n"},
        {"echo a\r", "1 ok: a\ndone: 1 command(s), 0 error(s)\n"},
        // an unclosed quote runs none of its words and counts as a command
        {"echo \"x\necho y", "1 error: a quote is not closed\n2 ok: y\ndone: 2 command(s), 1 error(s)\n"},
        // failures do not stop the run; later numbers still count every line
        {"echo a\nfoo 1\n\n# c\necho b",
         "1 ok: a\n2 error: unknown command 'foo'. Run help for the list\n5 ok: b\n"
         "done: 3 command(s), 1 error(s)\n"},
        // the stop flag ends the run after its line
        {"echo a\nquit\necho b", "1 ok: a\n2 ok: quit\ndone: 2 command(s), 0 error(s)\n"},
        {"quit", "1 ok: quit\ndone: 1 command(s), 0 error(s)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.text), c.log) << c.text;
}

TEST_F(ScriptFixture, CountsAndStopFlag)
{
    env.stop = true;  // left over from an earlier run: cleared at the start
    const ScriptResult r = runScript(env, "echo 1\nnope\n\necho \"2\nquit\necho 3");
    EXPECT_EQ(r.commands, 4);
    EXPECT_EQ(r.errors, 2);
    EXPECT_TRUE(env.stop);
    EXPECT_EQ(r.log.substr(r.log.rfind("done")), "done: 4 command(s), 2 error(s)\n");

    // runScriptLine by itself, as the control folder drives it.
    ScriptResult line;
    runScriptLine(env, "\xEF\xBB\xBF" "echo x\r\n", 1, line);
    runScriptLine(env, "   ", 2, line);
    runScriptLine(env, "\xEF\xBB\xBF" "echo x", 3, line);
    EXPECT_EQ(line.log, "1 ok: x\n3 error: unknown command '\xEF\xBB\xBF" "echo'. Run help for the list\n");
    EXPECT_EQ(line.commands, 2);
    EXPECT_EQ(line.errors, 1);
    finishScript(line);
    EXPECT_EQ(line.log.substr(line.log.rfind("done")), "done: 2 command(s), 1 error(s)\n");

    ScriptResult five;
    five.commands = 5;
    five.errors = 1;
    // The closing line is built from the counts alone, so counts set by hand with an empty log
    // give just that line.
    finishScript(five);
    EXPECT_EQ(five.log, "done: 5 command(s), 1 error(s)\n");
}

TEST_F(ScriptFixture, OtherExceptionsEndOnlyTheirLine)
{
    // A hook that throws a standard exception that is not a Fail.
    env.appCommand = [](const std::vector<std::string>&) -> std::string { throw std::out_of_range("out of range"); };
    EXPECT_EQ(run("expect ui status x\necho after"),
              "1 error: out of range\n2 ok: after\ndone: 2 command(s), 1 error(s)\n");
}

TEST_F(ScriptFixture, LongRepliesStandWhole)
{
    // Long enough to show a reply being cut by a fixed-size buffer.
    const std::string word(5000, 'w');
    EXPECT_EQ(run("echo " + word), "1 ok: " + word + "\ndone: 1 command(s), 0 error(s)\n");
    const std::string help = run("help");
    EXPECT_EQ(help, "1 ok: \n" + scriptHelp() + "\ndone: 1 command(s), 0 error(s)\n");
}
