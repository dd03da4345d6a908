// The dispatcher: word matching, the accessors' messages, paths and the
// shared reply helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "script/look.h"
#include "script/script.h"
#include "tests/test_files.h"

namespace
{
Args argsOf(std::vector<std::string> words)
{
    Args a;
    a.words = std::move(words);
    return a;
}

// The message of the Fail that f throws, or "no failure".
template <class F>
std::string failOf(F f)
{
    try {
        f();
    } catch (const Fail& e) {
        return e.what();
    }
    return "no failure";
}

struct DispatchFixture : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    // No camera is set, so a command that needs a view has none until a test supplies it.
    void SetUp() override { env.scene = &scene; }
    std::string line(const std::string& text)
    {
        Args a;
        tokenize(text, a.words);
        return failOf([&] { runLine(env, a); });
    }
};
}  // namespace

TEST(ScriptWords, TheTableHoldsEveryWordOnce)
{
    const std::vector<const char*>& words = scriptWords();
    ASSERT_EQ(words.size(), 172u);
    std::set<std::string> seen;
    for (const char* w : words) {
        EXPECT_TRUE(seen.insert(w).second) << w;
        // Typed words are squashed before the lookup, so an entry like export_stl, not squashed
        // itself, could never be found.
        EXPECT_EQ(squash(w), w);
    }
    EXPECT_STREQ(words.front(), "new");
    EXPECT_STREQ(words.back(), "window");
}

TEST_F(DispatchFixture, WordsAreSquashedAndUnknownOnesQuotedAsTyped)
{
    // A usage message proves that the word was found and the count of arguments refused. The
    // quotes keep the blank inside one word.
    for (const char* l : {"MOVE 1 2", "Move 1 2", "\"m-o_v e\" 1 2", "mo-ve"})
        EXPECT_EQ(line(l), "usage: move dx dy dz") << l;
    EXPECT_EQ(line("Export_STL"), "usage: export_stl \"file.stl\"");
    EXPECT_EQ(line("export-stl a b"), "usage: export_stl \"file.stl\"");
    EXPECT_EQ(line("mov 1 2 3"), "unknown command 'mov'. Run help for the list");
    EXPECT_EQ(line("FooBar"), "unknown command 'FooBar'. Run help for the list");
    EXPECT_EQ(line("\"\""), "unknown command ''. Run help for the list");

    // Every word reaches a handler: a stand-in, or a real one.
    for (const char* w : scriptWords()) {
        // Whether the handler succeeds or complains about the six numbers does not matter. The
        // scene is shared, so each word runs on what the ones before it left.
        const std::string msg = line(std::string(w) + " 1 2 3 4 5 6");
        EXPECT_EQ(msg.find("unknown command"), std::string::npos) << w;
    }
}

TEST(ScriptArgs, AccessorsAndTheirMessages)
{
    const Args a = argsOf({"cmd", "1e-3", "+2", "0x1A", "inf", "nan", "2cm", "1e39", "-1e39", "", "-0.5", "3.4e38"});
    EXPECT_FLOAT_EQ(a.num(1), 0.001f);
    EXPECT_FLOAT_EQ(a.num(2), 2);
    EXPECT_FLOAT_EQ(a.num(3), 26);
    EXPECT_FLOAT_EQ(a.num(10), -0.5f);
    // 3.4e38 lies just below the largest float, about 3.4028e38, while 1e39 fits a double but
    // turns into infinity as a float.
    EXPECT_FLOAT_EQ(a.num(11), 3.4e38f);
    // Not finite, or not finite once narrowed to a float: refused like a word.
    for (size_t i : {4u, 5u, 6u, 7u, 8u, 9u})
        EXPECT_EQ(failOf([&] { a.num(i); }), "'" + a.words[i] + "' is not a number") << i;

    // All three words are bad and the third is named, so v3 has to look at the last component
    // first. The next check shows that a lone bad first word is still named.
    EXPECT_EQ(failOf([] { argsOf({"move", "a", "b", "c"}).v3(1); }), "'c' is not a number");
    EXPECT_EQ(failOf([] { argsOf({"move", "a", "2", "3"}).v3(1); }), "'a' is not a number");
    const vec3 v = argsOf({"move", "1", "2", "3"}).v3(1);
    EXPECT_EQ(v, vec3(1, 2, 3));

    const Args sw = argsOf({"x", "ON", "Yes", "0", "true", "OFF", "enable"});
    EXPECT_TRUE(sw.onoff(1));
    EXPECT_TRUE(sw.onoff(2));
    EXPECT_FALSE(sw.onoff(3));
    EXPECT_TRUE(sw.onoff(4));
    EXPECT_FALSE(sw.onoff(5));
    EXPECT_EQ(failOf([&] { sw.onoff(6); }), "expected on or off, got 'enable'");

    EXPECT_EQ(axisOf("X"), 0);
    EXPECT_EQ(axisOf("z"), 2);
    EXPECT_EQ(failOf([] { axisOf("w"); }), "expected x, y or z, got 'w'");

    // Counts, and words asked for past the end of the line.
    const Args two = argsOf({"zoom", "2"});
    // The least count leaves out the command word: "zoom 2" has one argument, so a minimum of 2
    // refuses it.
    EXPECT_EQ(failOf([&] { two.need(2, 3, "zoom a b"); }), "usage: zoom a b");
    // The need call above left its usage text in the Args even though it failed, so a read past
    // the end repeats it. Without a need call, the next checks get the general sentence.
    EXPECT_EQ(failOf([&] { two.num(2); }), "usage: zoom a b");
    EXPECT_EQ(failOf([] { argsOf({"zoom"}).num(1); }),
              "the line ends too early for zoom. Run help for how to write it");
    EXPECT_EQ(failOf([] { argsOf({"zoom"}).v3(1); }),
              "the line ends too early for zoom. Run help for how to write it");

    // Cuts towards zero and clamps to the int32 range; 3e9 is above 2147483647, and a plain cast
    // of it would be undefined.
    EXPECT_EQ(wholeNumber(2.9f), 2);
    EXPECT_EQ(wholeNumber(-2.9f), -2);
    EXPECT_EQ(wholeNumber(3e9f), INT32_MAX);
    EXPECT_EQ(wholeNumber(-3e9f), INT32_MIN);
}

TEST(ScriptText, LowerSquashAndCutFormatting)
{
    // Only ASCII letters change: the two bytes outside ASCII come back as they were.
    EXPECT_EQ(lower("AbC-_ \xC3\x89"), "abc-_ \xC3\x89");
    EXPECT_EQ(squash("Export_STL -x"), "exportstlx");
    const std::string big(3000, 'x');
    // 3001 characters are cut to 1023, so the exclamation mark is lost; look::fmt cuts at 511.
    EXPECT_EQ(fmt("%s!", big.c_str()), std::string(1023, 'x'));
    EXPECT_EQ(fmt("%d ok: ", 12), "12 ok: ");
    EXPECT_EQ(look::fmt("%s!", big.c_str()), std::string(511, 'x'));
}

TEST(ScriptReplies, StatusAndWords)
{
    // The prefix "error: " with its blank turns a status into a Fail and is taken off the message;
    // without the blank the text passes as a normal reply.
    EXPECT_EQ(failOf([] { statusReply("error: the mesh has no closed volume"); }), "the mesh has no closed volume");
    EXPECT_EQ(statusReply(""), "");
    EXPECT_EQ(statusReply("Divided to level 2"), "Divided to level 2");
    EXPECT_EQ(statusReply("error:no blank"), "error:no blank");

    const Args a = argsOf({"edgeloop", "panels", "Loops", "3", "single", "polish"});
    EXPECT_TRUE(hasWord(a, "single"));
    EXPECT_TRUE(hasWord(a, "loops"));
    EXPECT_FALSE(hasWord(a, "panels"));  // words from word 2 on
    // The last argument is the default, used when the word is absent or ends the line. A following
    // word that is no number is an error and does not fall back to it.
    EXPECT_FLOAT_EQ(wordNumber(a, "loops", 1), 3);
    EXPECT_FLOAT_EQ(wordNumber(a, "polish", 7), 7);  // last word: ignored
    EXPECT_FLOAT_EQ(wordNumber(a, "bevel", 5), 5);
    EXPECT_EQ(failOf([] { wordNumber(argsOf({"e", "p", "loops", "x"}), "loops", 1); }), "'x' is not a number");
}

TEST_F(DispatchFixture, SubtoolAndIndexHelpers)
{
    EXPECT_EQ(&tool(env), scene.activeTool());
    scene.active = 3;
    EXPECT_EQ(failOf([&] { tool(env); }), "there is no active subtool");
    scene.active = 0;

    EXPECT_EQ(failOf([&] { layerIndex(env, argsOf({"layer", "show"}), "layer show n"); }), "usage: layer show n");
    EXPECT_EQ(failOf([&] { layerIndex(env, argsOf({"layer", "show", "1"}), "u"); }),
              "there is no layer 1 (there are 0)");
    scene.activeTool()->layers.resize(2);
    // Numbers in a script count from 1 and are cut to whole ones: 2.7 becomes layer 2, which is
    // index 1.
    EXPECT_EQ(layerIndex(env, argsOf({"layer", "show", "2.7"}), "u"), 1);

    EXPECT_EQ(failOf([&] { ballIndex(env, argsOf({"m", "radius", "1"})); }), "there is no ball 1 (there are 0)");
    EXPECT_EQ(failOf([&] { topoPointIndex(env, argsOf({"m", "topo", "click", "1"})); }),
              "there is no topology point 1 (there are 0)");

    EXPECT_EQ(failOf([&] { curveIndex(env, argsOf({"stroke_curve", "apply"})); }), "there are no curves");
    scene.curves.resize(3);
    EXPECT_EQ(curveIndex(env, argsOf({"stroke_curve", "apply"})), 2);
    EXPECT_EQ(curveIndex(env, argsOf({"stroke_curve", "apply", "1"})), 0);
    EXPECT_EQ(failOf([&] { curveIndex(env, argsOf({"stroke_curve", "apply", "4"})); }), "curve must be 1 to 3");

    EXPECT_EQ(failOf([&] { groupArg(env, argsOf({"polygroups", "isolate"})); }),
              "which group? Give its number, or: at x y");
    EXPECT_EQ(groupArg(env, argsOf({"polygroups", "isolate", "4"})), 4);
    EXPECT_EQ(failOf([&] { groupArg(env, argsOf({"polygroups", "isolate", "at", "0.5", "0.5"})); }),
              "this needs a camera");
    Camera cam;
    cam.target = vec3(0, 0, 0);
    cam.distance = 4;
    env.camera = &cam;
    Mesh& m = scene.activeTool()->mesh();
    // With one group everywhere, the result does not depend on which polygon lies under the centre
    // of the view.
    for (int& g : m.groups) g = 7;
    EXPECT_EQ(groupArg(env, argsOf({"polygroups", "isolate", "at", "0.5", "0.5"})), 7);
    EXPECT_EQ(failOf([&] { groupArg(env, argsOf({"polygroups", "isolate", "at", "0.01", "0.01"})); }),
              "the model is not under that place in the view");

    m.groups[0] |= kHiddenBit;
    EXPECT_EQ(showCount(env), fmt("%zu of %zu polygons show", m.faces.size() - 1, m.faces.size()));
}

TEST(ScriptPaths, ResolvedAgainstTheBaseFolder)
{
    ScriptEnv env;
    struct Case
    {
        const char* base;
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        {"C:/work/scripts", "out.png", "C:/work/scripts/out.png"},
        {"C:/w/", "out.png", "C:/w/out.png"},
        {"C:\\w\\", "out.png", "C:\\w\\out.png"},
        {"/srv/s", "sub/../x.png", "/srv/s/sub/../x.png"},
        {"C:/work/scripts", "D:/x.png", "D:/x.png"},
        {"C:/work/scripts", "/tmp/x.png", "/tmp/x.png"},
        {"C:/work/scripts", "\\share\\x.png", "\\share\\x.png"},
        {"", "out.png", "out.png"},
    };
    for (const Case& c : cases) {
        // Joined as text: a slash is added only where the base does not end in one, and "sub/.."
        // is not shortened. A drive, a leading slash or a leading backslash makes the path
        // absolute, and the base is left out.
        env.baseDir = c.base;
        EXPECT_EQ(resolvePath(env, c.path), c.result) << c.base << " " << c.path;
    }
    EXPECT_EQ(failOf([&] { resolvePath(env, ""); }), "empty file path");
}

TEST(ScriptPaths, ControlRunsStayInsideTheirFolder)
{
    namespace fs = std::filesystem;
    testfiles::TempDir tmp;
    const fs::path& root = tmp.dir;
    const fs::path base = root / "outbox";
    fs::create_directories(base / "sub");
    // Relative link targets are read from the folder the link is in: "../elsewhere" in outbox
    // means the sibling folder created here.
    fs::create_directories(root / "elsewhere");
    fs::create_symlink("../elsewhere", base / "out");        // leaves through a link
    fs::create_symlink("sub", base / "in");                  // stays inside
    fs::create_symlink("../../nowhere", base / "dangling");  // dangling, pointing out
    fs::create_symlink(root / "elsewhere", base / "abs");    // absolute target
    // Points to itself, so following it never reaches a file; the path must be refused rather than
    // followed for ever.
    fs::create_symlink("loop", base / "loop");

    ScriptEnv env;
    env.baseDir = base.string();
    env.confinePaths = true;
    // An accepted path comes back unresolved apart from backslashes turned into slashes: links and
    // ".." stay in the text. Folders need not exist yet, as new/deeper shows.
    const std::string b = env.baseDir + "/";
    struct Case
    {
        const char* path;
        bool ok;
        std::string result;
    };
    const Case cases[] = {
        {"out.png", true, b + "out.png"},
        {"sub/x.png", true, b + "sub/x.png"},
        {"sub\\x.png", true, b + "sub/x.png"},
        {"sub/../x.png", true, b + "sub/../x.png"},
        {"./new/deeper/x.png", true, b + "./new/deeper/x.png"},
        {"in/x.png", true, b + "in/x.png"},
        {"../x.png", false, ""},
        {"sub/../../x.png", false, ""},
        {"a\\..\\..\\x.png", false, ""},
        {"/tmp/x.png", false, ""},
        {"\\share\\x.png", false, ""},
        {"C:x.png", false, ""},
        {"D:/x.png", false, ""},
        {"out/x.png", false, ""},
        {"dangling", false, ""},
        {"abs/x.png", false, ""},
        {"loop/x", false, ""},
    };
    for (const Case& c : cases) {
        // The first call catches a refusal as text, so a wrong one is reported for its path and
        // the second call does not throw out of the test.
        const std::string msg = failOf([&] { resolvePath(env, c.path); });
        if (c.ok) {
            EXPECT_EQ(msg, "no failure") << c.path;
            if (msg == "no failure") {
                EXPECT_EQ(resolvePath(env, c.path), c.result) << c.path;
            }
        } else {
            EXPECT_EQ(msg, std::string("the path ") + c.path +
                               " leaves the script's folder; scripts from the control folder may only use paths "
                               "inside " + env.baseDir)
                << c.path;
        }
    }
    EXPECT_EQ(failOf([&] { resolvePath(env, ""); }), "empty file path");
}
