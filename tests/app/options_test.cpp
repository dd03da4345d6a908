/*
 * Checks how command-line arguments become settings on an App and two returned paths, without
 * opening a window or running a script. Each case builds a new App, passes its arguments through
 * parse and then reads the fields that readCommandLine filled in. A new App matters because
 * options write straight into it, so a reused one would carry values from one case into the next.
 * The cases fix which spellings are accepted, what a refused value leaves behind and which option
 * wins when several interact.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"

namespace
{
struct Parsed
{
    std::string runPath, logPath;
};

// Takes args by value because the program name has to go in at index 0, where a real argv holds
// it. The insertion comes before the c_str() pointers are collected, since it may move the strings
// and leave earlier pointers dangling. The pointers last only as long as this call.
Parsed parse(App& app, std::vector<std::string> args)
{
    args.insert(args.begin(), "daskolin");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    readCommandLine(app, static_cast<int>(argv.size()), argv.data(), p.runPath, p.logPath);
    return p;
}
}  // namespace

TEST(CommandLine, NoArgumentsIsInteractiveWithNothingSet)
{
    App app;
    const Parsed p = parse(app, {});
    EXPECT_FALSE(app.runMode);
    EXPECT_FALSE(app.controlOn);
    EXPECT_TRUE(app.fileToOpen.empty());
    EXPECT_TRUE(app.configDir.empty());
    EXPECT_EQ(app.virtualSize[0], 0);
    EXPECT_EQ(app.contentScaleOption, 0);
    EXPECT_TRUE(p.runPath.empty());
}

TEST(CommandLine, VirtualSizeTable)
{
    struct Case
    {
        const char* value;
        int w, h;
    };
    // Width and height are accepted or refused as a pair: "319x240" leaves both at 0 although 240
    // alone is in range. The lower limits are 320 and 240 and 8192 is still accepted, text after
    // the second number is ignored, and the separator must be a small x.
    const Case cases[] = {
        {"320x240", 320, 240},     {"8192x8192", 8192, 8192}, {"1920x1080junk", 1920, 1080},
        {"319x240", 0, 0},         {"8193x100", 0, 0},        {"320x239", 0, 0},
        {"1920", 0, 0},            {"axb", 0, 0},             {"1920X1080", 0, 0},
        {"99999999999999999999x480", 0, 0},                   {"nanxinf", 0, 0},
    };
    for (const Case& c : cases) {
        App app;
        parse(app, {"--virtual-size", c.value});
        EXPECT_EQ(app.virtualSize[0], c.w) << c.value;
        EXPECT_EQ(app.virtualSize[1], c.h) << c.value;
    }
}

TEST(CommandLine, ContentScaleRefusesNonNumbersAndNonFiniteValues)
{
    struct Case
    {
        const char* value;
        float expected;
    };
    // Leading digits are enough, so "2abc" gives 2. A refused value gives 0, the same as no
    // option; "1e999" is too large for a float and is refused like "inf".
    const Case cases[] = {
        {"1.5", 1.5f}, {"2abc", 2.0f}, {"abc", 0.0f}, {"0", 0.0f},
        {"inf", 0.0f}, {"-inf", 0.0f}, {"nan", 0.0f}, {"1e999", 0.0f},
    };
    for (const Case& c : cases) {
        App app;
        parse(app, {"--content-scale", c.value});
        EXPECT_EQ(app.contentScaleOption, c.expected) << c.value;
        // Whatever was read, the scale in use is finite and in range.
        const float used = contentScaleFor(app.contentScaleOption, 1.0f);
        EXPECT_GE(used, 0.5f) << c.value;
        EXPECT_LE(used, 3.0f) << c.value;
    }
    // A positive option is held to 0.5 to 3, so 0.3 becomes 0.5. Zero or less falls back to the
    // second argument, held to 1 to 3: 0.75 becomes 1 and 5 becomes 3.
    EXPECT_EQ(contentScaleFor(0.3f, 1.0f), 0.5f);
    EXPECT_EQ(contentScaleFor(0.0f, 0.75f), 1.0f);
    EXPECT_EQ(contentScaleFor(-1.0f, 2.0f), 2.0f);
    EXPECT_EQ(contentScaleFor(0.0f, 5.0f), 3.0f);
}

TEST(CommandLine, ControlFolderSwitches)
{
    {
        App app;
        parse(app, {"--control", "/c", "--no-control"});
        EXPECT_FALSE(app.controlOn);
        EXPECT_EQ(app.controlDir, "/c");  // a folder given earlier stays set
    }
    {
        App app;
        parse(app, {"--no-control", "--control", "/c"});
        EXPECT_TRUE(app.controlOn);
    }
    {
        App app;
        parse(app, {"--control", "/c", "--run", "s.txt"});
        // Run mode keeps control off even when a folder was given explicitly.
        EXPECT_FALSE(app.controlOn);
        EXPECT_TRUE(app.runMode);
    }
}

TEST(CommandLine, RunModeAndTranscript)
{
    {
        App app;
        const Parsed p = parse(app, {"--run", "s.txt"});
        EXPECT_TRUE(app.runMode);
        EXPECT_EQ(p.runPath, "s.txt");
        EXPECT_EQ(p.logPath, "s.txt.log");
    }
    {
        App app;
        const Parsed p = parse(app, {"--run", "s.txt", "--log", ""});
        // An empty log path counts as none given, so the name is again the script's path plus
        // ".log".
        EXPECT_EQ(p.logPath, "s.txt.log");
    }
    {
        App app;
        const Parsed p = parse(app, {"--run", ""});
        EXPECT_FALSE(app.runMode);
    }
    {
        // A value may begin with '-': --log takes "--run", the path is a file.
        App app;
        const Parsed p = parse(app, {"--log", "--run", "path.obj"});
        EXPECT_FALSE(app.runMode);
        EXPECT_EQ(p.logPath, "--run");
        EXPECT_EQ(app.fileToOpen, "path.obj");
    }
    {
        App app;
        const Parsed p = parse(app, {"--run", "s.txt", "model.obj", "--selftest", "x.png"});
        EXPECT_TRUE(app.runMode);
        EXPECT_EQ(app.fileToOpen, "model.obj");  // read, but run mode never opens it
        EXPECT_EQ(app.selftestPath, "x.png");
    }
}

TEST(CommandLine, ValuesFilesAndUnknownOptions)
{
    App app;
    parse(app, {"--bogus", "a.obj", "--config", "/cfg", "b.obj", "--update-feed", "http://u",
                "--selftest", "-shot.png", "--config", "/cfg2"});
    // The first plain argument stays the file, unlike options, where the last one wins. It also
    // shows that the unknown option takes no value: otherwise "a.obj" would be swallowed and
    // "b.obj" opened.
    EXPECT_EQ(app.fileToOpen, "a.obj");
    EXPECT_EQ(app.configDir, "/cfg2");  // a later occurrence wins
    EXPECT_EQ(app.updateFeed, "http://u");
    EXPECT_EQ(app.selftestPath, "-shot.png");
}

TEST(CommandLine, ValueMissingAtTheEndIsIgnored)
{
    const char* options[] = {"--run", "--log", "--selftest", "--control", "--update-feed",
                             "--config", "--content-scale", "--virtual-size"};
    for (const char* option : options) {
        App app;
        const Parsed p = parse(app, {"keep.obj", option});
        EXPECT_EQ(app.fileToOpen, "keep.obj") << option;
        EXPECT_FALSE(app.runMode) << option;
        EXPECT_FALSE(app.controlOn) << option;
        EXPECT_TRUE(app.configDir.empty()) << option;
        EXPECT_TRUE(app.selftestPath.empty()) << option;
        EXPECT_TRUE(app.updateFeed.empty()) << option;
        EXPECT_TRUE(p.logPath.empty()) << option;
    }
    // A trailing option does not swallow anything or become the file.
    App app;
    parse(app, {"--config"});
    EXPECT_TRUE(app.fileToOpen.empty());
    EXPECT_TRUE(app.configDir.empty());
}
