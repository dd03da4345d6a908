// The fibers settings file: the default file's exact lines, the round trip,
// the reader's rules as one table, and failed writes keeping the old file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/fibers.h"
#include "scene/scene.h"
#include "tests/test_files.h"

namespace
{

// The bytes fiberSave must write for untouched settings, compared whole, so key order, number
// format and line ends all count. The fast and visible settings have no key here.
const char kDefaults[] =
    "daskolin fibers 1\nmax 20\ndev 0.2\nby_mask 1\nby_area 1\nimbed 0.1\nlength 0.1\nlev 0.3\ngravity 0.4\n"
    "horizontal 0.15\nvertical 0\nclumps 0.2\nprofile 3\nsegments 4\nbase 0.3 0.19 0.1\ntip 0.72 0.58 0.38\n"
    "length_profile 1 1 1 1 1 1\nwidth_profile 1 0.9 0.75 0.55 0.35 0.08\n";

// Gives each test a temporary directory and a scene holding one sphere subtool. fib() reaches into
// tools[0] whatever scene.active says, so a test can still inspect the subtool after pointing
// active elsewhere.
struct FileScene : ::testing::Test
{
    testfiles::TempDir dir{"daskolin_fiberfile_"};
    Scene scene;
    FileScene() { scene.reset(prim::sphere(1, 4)); }
    FiberSub& fib() { return scene.tools[0]->fibers; }
};

// Compares floats exactly, without a tolerance, and includes fast and visible although the file
// has no keys for them, so a load that disturbed either would show. The revision lives in FiberSub
// and is checked separately.
bool sameSettings(const FiberSettings& a, const FiberSettings& b)
{
    return a.max == b.max && a.dev == b.dev && a.by_mask == b.by_mask && a.by_area == b.by_area &&
           a.imbed == b.imbed && a.length == b.length && a.lev == b.lev && a.gravity == b.gravity &&
           a.horizontal == b.horizontal && a.vertical == b.vertical && a.clumps == b.clumps && a.base == b.base &&
           a.tip == b.tip && a.profile == b.profile && a.segments == b.segments &&
           a.length_profile == b.length_profile && a.width_profile == b.width_profile && a.fast == b.fast &&
           a.visible == b.visible;
}

}  // namespace

TEST_F(FileScene, DefaultFileAndRoundTrip)
{
    const std::string path = dir / "f.txt";
    EXPECT_EQ(scene.fiberSave(path), "fibers settings saved");
    EXPECT_EQ(testfiles::readBytes(path), kDefaults);

    // Odd values survive to six significant digits; reading back changes only
    // the revision.
    FiberSettings& s = fib().settings;
    // s is a reference to the subtool's live settings, so these lines edit what fiberSave writes
    // next.
    s.max = 123.456f;
    s.gravity = -0.333333f;
    s.width_profile[2] = 0.123456f;
    s.profile = 7;
    ASSERT_EQ(scene.fiberSave(path), "fibers settings saved");
    // This has to be a copy: s itself is what fiberOpen writes into.
    const FiberSettings before = s;
    const int revision = fib().revision;
    EXPECT_EQ(scene.fiberOpen(path), "fibers settings loaded");
    // A load counts as one change even when the values it reads equal those already set.
    EXPECT_EQ(fib().revision, revision + 1);
    EXPECT_TRUE(sameSettings(fib().settings, before));
}

TEST_F(FileScene, ReaderRules)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
        // Null in the cases that must be refused; the loop calls it when loads is true.
        std::function<void(FiberSettings&)> expect;  // applied to the starting settings
    };
    // The one answer for every refused text in the table. To load, a text needs a fibers magic
    // line that no later magic line overrides, and at least one key whose value is taken.
    const std::string bad = "error: that is not a fibers settings file";
    // In the long-line case the 399 spaces fill one piece, so "horizontal 0.9" begins the next and
    // is read as a line of its own. The 420 x's split into 399 and 21, and the " 5" after them
    // belongs to no known key.
    const std::vector<Case> cases = {
        {"magic line only", "daskolin fibers 1\n", false, nullptr},
        {"keys without the magic line", "max 3\nclumps 0.5\n", false, nullptr},
        {"magic without fibers", "daskolin array 1\nmax 3\n", false, nullptr},
        {"last magic line decides", "daskolin fibers 1\ndaskolin array 1\nmax 3\n", false, nullptr},
        {"other version", "daskolin fibers 7 8\nclumps 0.5\n", true, [](FiberSettings& s) { s.clumps = 0.5f; }},
        {"low and high clamps",
         "daskolin fibers 1\nmax 0\ngravity -3\nlength 2.5\nsegments 40\nprofile 0.9\n", true,
         [](FiberSettings& s) {
             // Each value stops at the nearer end of its range: gravity -3 becomes -1, length 2.5
             // becomes 2 and segments 40 becomes 16.
             s.max = 0.001f;
             s.gravity = -1;
             s.length = 2;
             s.segments = 16;
             s.profile = 1;
         }},
        {"high max, truncated profile", "daskolin fibers 1\nmax 5000\nprofile 2.7\nsegments -1e30\n", true,
         [](FiberSettings& s) {
             // 2.7 loses its fraction and becomes 2, not 3.
             s.max = 2000;
             s.profile = 2;
             s.segments = 1;
         }},
        {"huge whole numbers clamp as floats", "daskolin fibers 1\nprofile 1e30\nsegments 3e9\n", true,
         [](FiberSettings& s) {
             // 1e30 and 3e9 don't fit a 32-bit int, so the clamp has to come before the conversion
             // to a whole number.
             s.profile = 8;
             s.segments = 16;
         }},
        {"short lists ignored, long list cut",
         "daskolin fibers 1\nbase 0.5 0.5\nlength_profile 0.1 0.2 0.3 0.4 0.5\n"
         "width_profile 0.1 0.2 0.3 0.4 0.5 0.6 0.7\ntip 2 -1 0.5 9\n",
         true,
         [](FiberSettings& s) {
             // base has two of its three numbers and length_profile five of its six, so both keep
             // their starting values. The seventh width and the fourth tip number are dropped, and
             // tip's 2 and -1 are clamped to 1 and 0.
             s.width_profile = {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}};
             s.tip = vec3(1, 0, 0.5f);
         }},
        {"capital key and bare key", "daskolin fibers 1\nMax 3\nmax\ndev 0.5\n", true,
         [](FiberSettings& s) { s.dev = 0.5f; }},
        {"only capital keys", "daskolin fibers 1\nMax 3\nClumps 0.5\n", false, nullptr},
        {"repeated key, later wins", "daskolin fibers 1\nlev 0.1\nlev 0.7\n", true,
         [](FiberSettings& s) { s.lev = 0.7f; }},
        {"not finite numbers not taken", "daskolin fibers 1\nmax nan\nlength inf\nbase 0.1 nan 0.2\n", false,
         nullptr},
        {"not finite beside a good key", "daskolin fibers 1\nclumps -inf\nimbed 0.5\n", true,
         [](FiberSettings& s) { s.imbed = 0.5f; }},
        {"long line read in pieces of 399",
         std::string("daskolin fibers 1\n") + std::string(399, ' ') + "horizontal 0.9\n" + std::string(420, 'x') +
             " 5\n",
         true,
         [](FiberSettings& s) { s.horizontal = 0.9f; }},
        {"no line end, carriage returns", "daskolin fibers 1\r\nvertical -0.25", true,
         [](FiberSettings& s) { s.vertical = -0.25f; }},
        {"empty file", "", false, nullptr},
    };
    for (const Case& c : cases) {
        FiberSub& f = fib();
        f.settings = FiberSettings();
        // The starting values differ from the defaults on purpose: a load that first reset
        // everything would leave max at 20 instead of 42, and would lose fast and visible too.
        f.settings.max = 42;
        f.settings.fast = true;
        f.settings.visible = false;
        const FiberSettings start = f.settings;
        const int revision = f.revision;
        const std::string path = dir / "r.txt";
        testfiles::writeBytes(path, c.text);
        const std::string answer = scene.fiberOpen(path);
        // Begins as the starting settings, so a refused file must leave every compared field alone
        // and an accepted one may change just what its case lists.
        FiberSettings want = start;
        if (c.loads) {
            EXPECT_EQ(answer, "fibers settings loaded") << c.name;
            EXPECT_EQ(f.revision, revision + 1) << c.name;
            c.expect(want);
        } else {
            EXPECT_EQ(answer, bad) << c.name;
            EXPECT_EQ(f.revision, revision) << c.name;
        }
        EXPECT_TRUE(sameSettings(f.settings, want)) << c.name;
        EXPECT_TRUE(f.settings.fast && !f.settings.visible) << c.name;
    }
}

TEST_F(FileScene, RefusalsChangeNothing)
{
    // The directory "none" doesn't exist, so reading and writing both fail. The entry count
    // afterwards shows that saving didn't create it.
    const std::string missing = dir / "none/f.txt";
    EXPECT_EQ(scene.fiberOpen(missing), "error: cannot read " + missing);
    EXPECT_EQ(scene.fiberSave(missing), "error: cannot write " + missing);
    EXPECT_EQ(dir.entries(), 0u);

    const int revision = fib().revision;
    // The scene has one subtool, so index 5 is out of range.
    scene.active = 5;
    EXPECT_EQ(scene.fiberSave(dir / "a.txt"), "error: no subtool");
    // a.txt was never written, yet the answer is about the subtool: that check comes before the
    // file is opened.
    EXPECT_EQ(scene.fiberOpen(dir / "a.txt"), "error: no subtool");
    scene.fiberChanged();  // silently nothing
    scene.active = 0;
    EXPECT_EQ(fib().revision, revision);
    scene.fiberChanged();
    EXPECT_EQ(fib().revision, revision + 1);
}

TEST_F(FileScene, FailedWriteKeepsTheOldFile)
{
    const std::string path = dir / "f.txt";
    testfiles::writeBytes(path, "old settings\n");
    {
        // The old file's 13 bytes are written before the limit applies. The new text passes 40
        // bytes within its fourth line (18 + 7 + 8 + 10 = 43), so the write fails partway, after
        // it has begun.
        testfiles::FileSizeLimit limit(40);  // the settings take more than this
        EXPECT_EQ(scene.fiberSave(path), "error: cannot write " + path);
    }
    EXPECT_EQ(testfiles::readBytes(path), "old settings\n");
    EXPECT_EQ(dir.entries(), 1u);  // no temporary left behind
}
