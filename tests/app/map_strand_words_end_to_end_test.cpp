// The UV, texture-map, paint, fibers and groom words end to end: one script
// file run as the run mode runs it, on the start-up sphere of an app without
// a window; every line answers ok, the undo takes back the groom stroke
// alone and Preferences' Set Units answers in the same run.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "features/groom.h"
#include "sculpt/picture_file.h"
#include "tests/test_files.h"

TEST(MapStrandWordsEndToEnd, RunScriptOnTheStartUpSphere)
{
    const testfiles::TempDir tmp;
    const std::string script =
        "uv create puv\n"
        "uv info\n"
        "uv export layout.png 256\n"
        "texmap new morvpaint\n"
        "texmap info\n"
        "paint_from polygroups\n"
        "fibers preview on\n"
        "fibers max 5\n"
        "fibers accept\n"
        "groom comb 0 1 0 0 0 1 0.1\n"
        "groom info\n"
        "undo\n"
        "expect strands > 0\n"
        "menu Preferences \"Set Units\"\n"
        "expect status \"Sizes are shown in cm\"\n";
    const std::string path = tmp / "words.txt";
    std::ofstream(path) << script;

    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    ASSERT_EQ(app.scene.tools.size(), 1u);
    const std::string log = tmp / "words.log";
    std::string error;
    ASSERT_TRUE(app.runScriptFile(path, log, error)) << error;
    std::ifstream in(log);
    const std::string transcript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    int lines = 0;
    for (char c : script) lines += c == '\n';
    EXPECT_NE(transcript.find("done: " + std::to_string(lines) + " command(s), 0 error(s)"), std::string::npos)
        << transcript;
    for (int n = 1; n <= lines; ++n)
        EXPECT_NE(transcript.find(std::to_string(n) + " ok: "), std::string::npos) << n << "\n" << transcript;
    EXPECT_NE(transcript.find("3 ok: the UV layout is saved to " + (tmp / "layout.png") + " (256 x 256)"),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("10 ok: Comb: groomed "), std::string::npos) << transcript;

    int w = 0, h = 0;
    ASSERT_TRUE(look::pictureSize(tmp / "layout.png", w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    ASSERT_EQ(app.scene.tools.size(), 2u);
    const SubTool& sphere = *app.scene.tools[0];
    EXPECT_TRUE(hasTexMap(sphere.texMap));
    EXPECT_EQ(sphere.mesh().uvs.size(), sphere.mesh().faces.size());
    // The strands stand as Accept made them: the undo took the stroke alone.
    const SubTool& strands = *app.scene.activeTool();
    EXPECT_TRUE(app.scene.groomable());
    ASSERT_EQ(strands.groom.rest.size(), size_t(strands.groom.rings) * strands.groom.strands);
    const size_t Q = groom::strandPoints(strands.groom);
    for (size_t s = 0; s < strands.groom.strands; s += 97)
        for (int j = 0; j < strands.groom.rings; ++j) {
            const vec3 c = groom::ringCentre(strands.mesh().positions.data() + s * Q, strands.groom.sides, j);
            ASSERT_LT(length(c - strands.groom.rest[s * size_t(strands.groom.rings) + size_t(j)]), 1e-4f)
                << "strand " << s << " ring " << j;
        }
    ASSERT_FALSE(app.scene.undoStack.empty());
    EXPECT_EQ(app.scene.undoStack.back()->label, "Append");
    ASSERT_EQ(app.scene.redoStack.size(), 1u);
    EXPECT_EQ(app.scene.redoStack.back()->label, "Groom");
}
