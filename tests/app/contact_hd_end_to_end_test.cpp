// Contact points, Geometry HD, the morph target and the unified skin on an
// app without a window: a script ties the first sphere to a second, moves
// that one and brings the first after it, divides a region, undoes, stores
// and skins; then Contact 2 and Sculpt HD are fired by id and finished by a
// click in the view.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "scene/undo.h"
#include "tests/app/view_drive.h"

namespace
{
vec3 centre(const Mesh& m)
{
    vec3 c;
    for (vec3 p : m.positions) c += p;
    return c / float(m.positions.size());
}
}  // namespace

TEST(ContactHdEndToEnd, ScriptThenArmedClicks)
{
    viewdrive::View v;
    App& app = v.app;
    app.buildCommands();
    ASSERT_EQ(app.scene.tools.size(), 1u);
    const vec3 start = centre(app.scene.tools[0]->mesh());

    const ScriptResult r = app.runScriptText("add sphere 0.5 1.5 0 0\n"
                                             "select 1\n"
                                             "contact 1 1 0 0\n"
                                             "select 2\n"
                                             "move 0 1 0\n"
                                             "select 1\n"
                                             "contact apply\n"
                                             "hd divide\n"
                                             "hd sculpt 0 2 0 1 square\n"
                                             "undo\n"
                                             "morph store\n"
                                             "skin\n"
                                             "select 1\n",
                                             "");
    EXPECT_EQ(r.commands, 13) << r.log;
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_NE(r.log.find("contact 1 tied to subtool 2"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("the subtool follows by 1 contact point(s)"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("1 HD level(s)"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("points added round the point (HD level 1)"), std::string::npos) << r.log;
    ASSERT_EQ(app.scene.tools.size(), 3u);
    SubTool& first = *app.scene.tools[0];
    // The first sphere moved with the second; the division was undone.
    const vec3 moved = centre(first.mesh());
    EXPECT_LT(length(moved - (start + vec3(0, 1, 0))), 1e-3f);
    EXPECT_EQ(first.hdLevels, 1);
    EXPECT_EQ(first.morphTarget.size(), first.mesh().positions.size());

    // Contact 2 and Sculpt HD by id, each finished by a click on the first
    // sphere, one step each.
    ASSERT_EQ(app.scene.active, 0);
    const vec2 at = v.pixel(moved);
    ASSERT_TRUE(v.hitAt(at).hit);
    size_t steps = app.scene.undoStack.size();
    app.fire(*app.item("tool.contact_2"));
    v.click(at);
    EXPECT_EQ(app.status().rfind("Contact 2 is tied to subtool ", 0), 0u) << app.status();
    EXPECT_TRUE(first.contacts[1].on);
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Contact Point");

    steps = app.scene.undoStack.size();
    const size_t points = first.mesh().positions.size();
    app.fire(*app.item("tool.sculpt_hd"));
    v.click(at);
    EXPECT_GT(first.mesh().positions.size(), points);
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Sculpt HD");
    ASSERT_TRUE(app.scene.undo());
    EXPECT_EQ(app.scene.tools[0]->mesh().positions.size(), points);
}
