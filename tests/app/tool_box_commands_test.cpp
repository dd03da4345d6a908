// The position and size sliders: the cached box they show, the pending box
// their setters edit, and its one application when the button is let go.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "tests/app/geometry_tools_app.h"

using geotools::built;
using geotools::ToolsApp;

namespace
{
// A box from (0, 0, 0) to (2, 1, 0.5).
Mesh slab()
{
    Mesh m = prim::cube(1, 2);
    for (vec3& p : m.positions) p = vec3((p.x + 1), (p.y + 1) * 0.5f, (p.z + 1) * 0.25f);
    return built(m);
}
}  // namespace

TEST(ToolBoxCommands, CacheRecomputesOnItsKeys)
{
    ToolsApp t;
    App& a = t.app;
    a.scene.reset(slab());
    EXPECT_EQ(a.toolBox(true), vec3(1, 0.5f, 0.25f));
    EXPECT_EQ(a.toolBox(false), vec3(2, 1, 0.5f));
    Mesh& m = a.scene.activeTool()->mesh();

    // An edit in place that changes none of the keys shows only after 31 frames.
    for (vec3& p : m.positions) p.x += 1;
    a.frameNo += 30;
    EXPECT_FLOAT_EQ(a.toolBox(true).x, 1);
    a.frameNo += 1;
    EXPECT_FLOAT_EQ(a.toolBox(true).x, 2);
    // A counter that ran back.
    for (vec3& p : m.positions) p.x += 1;
    a.frameNo -= 1;
    EXPECT_FLOAT_EQ(a.toolBox(true).x, 3);

    // An undo step added, and taken away.
    a.scene.snapshotTool("test");
    for (vec3& p : m.positions) p.y += 1;
    EXPECT_FLOAT_EQ(a.toolBox(true).y, 1.5f);
    for (vec3& p : a.scene.activeTool()->mesh().positions) p.y += 1;
    a.scene.undoStack.pop_back();
    EXPECT_FLOAT_EQ(a.toolBox(true).y, 2.5f);

    // A new point storage, and a new point count.
    Mesh moved = a.scene.activeTool()->mesh();
    for (vec3& p : moved.positions) p.z += 1;
    a.scene.activeTool()->mesh().positions = std::move(moved.positions);
    EXPECT_FLOAT_EQ(a.toolBox(true).z, 1.25f);
    a.scene.activeTool()->mesh().positions.push_back(vec3(0, 0, 9));
    EXPECT_FLOAT_EQ(a.toolBox(false).z, 8);

    // Zero for a level without points and without a subtool.
    a.scene.activeTool()->mesh().positions.clear();
    EXPECT_EQ(a.toolBox(true), vec3());
    EXPECT_EQ(a.toolBox(false), vec3());
    a.scene.reset(slab());
    a.scene.active = 4;
    EXPECT_EQ(a.toolBox(false), vec3());
}

TEST(ToolBoxCommands, SlidersEditThePendingBox)
{
    struct Case
    {
        const char* id;
        float value;
        vec3 center, size;
    };
    const Case cases[] = {
        {"geometry.x_position", 3, {3, 0.5f, 0.25f}, {2, 1, 0.5f}},
        {"geometry.z_position", -1, {1, 0.5f, -1}, {2, 1, 0.5f}},
        {"geometry.xyz_size", 4, {1, 0.5f, 0.25f}, {4, 2, 1}},
        {"geometry.xyz_size", 0.0001f, {1, 0.5f, 0.25f}, {0.001f, 0.0005f, 0.00025f}},
        {"geometry.y_size", 0, {1, 0.5f, 0.25f}, {2, 0.001f, 0.5f}},
        {"geometry.x_size", 5, {1, 0.5f, 0.25f}, {5, 1, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ToolsApp t;
        t.app.scene.reset(slab());
        t.set(c.id, c.value);
        ASSERT_TRUE(t.app.boxPending);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(t.app.boxCenter[k], c.center[k], 1e-6f);
            EXPECT_NEAR(t.app.boxSize[k], c.size[k], 1e-7f);
        }
        // While pending the sliders show the pending box.
        EXPECT_FLOAT_EQ(t.get("geometry.x_position"), c.center.x);
        EXPECT_FLOAT_EQ(t.get("geometry.y_size"), c.size.y);
        EXPECT_FLOAT_EQ(t.get("geometry.xyz_size"), std::max(c.size.x, std::max(c.size.y, c.size.z)));
    }
    // XYZ Size on a level too small to scale leaves the size as it was.
    ToolsApp t;
    for (vec3& p : t.app.scene.activeTool()->mesh().positions) p = vec3(1, 1, 1);
    t.set("geometry.xyz_size", 3);
    EXPECT_EQ(t.app.boxSize, vec3());
}

TEST(ToolBoxCommands, AppliedOnceWhenTheButtonIsLetGo)
{
    ToolsApp t;
    App& a = t.app;
    a.scene.reset(slab());
    a.scene.undoStack.clear();
    a.heldLeft = 1;
    // Dragged back and forth: nothing moves, nothing is recorded.
    for (float v : {2.0f, -3.0f, 4.0f}) {
        t.set("geometry.x_position", v);
        a.boxTick();
    }
    t.set("geometry.x_size", 4);
    a.boxTick();
    EXPECT_TRUE(a.scene.undoStack.empty());
    EXPECT_EQ(a.scene.toolCenter(), vec3(1, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(t.get("geometry.x_position"), 4);

    a.heldLeft = 0;
    a.boxTick();
    EXPECT_FALSE(a.boxPending);
    ASSERT_EQ(a.scene.undoStack.size(), 1u);
    EXPECT_EQ(a.scene.undoStack.back()->label, "Position and Size");
    EXPECT_EQ(t.status(), "The subtool is moved or resized (one undo step)");
    const vec3 c = a.scene.toolCenter(), s = a.scene.toolSize();
    EXPECT_NEAR(c.x, 4, 1e-5f);
    EXPECT_NEAR(s.x, 4, 1e-5f);
    EXPECT_NEAR(s.y, 1, 1e-5f);
    // The sliders show the new box at once.
    EXPECT_NEAR(t.get("geometry.x_position"), 4, 1e-5f);
    a.boxTick();
    EXPECT_EQ(a.scene.undoStack.size(), 1u);

    // Without an active subtool the pending box is dropped, nothing said.
    t.set("geometry.y_position", 1);
    a.scene.active = 3;
    a.scene.status = "kept";
    a.boxTick();
    EXPECT_FALSE(a.boxPending);
    EXPECT_EQ(t.status(), "kept");
    EXPECT_EQ(a.scene.undoStack.size(), 1u);
}
