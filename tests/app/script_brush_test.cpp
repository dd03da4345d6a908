// A script that sets up its own brush and lays strokes, dabs and a curve
// stroke on the default sphere through the app's script runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"

namespace
{
// For each point, the index of the point nearest its mirror image across x.
std::vector<size_t> mirrorPartners(const std::vector<vec3>& p)
{
    std::vector<size_t> partner(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        const vec3 m(-p[i].x, p[i].y, p[i].z);
        float best = 1e30f;
        for (size_t j = 0; j < p.size(); ++j) {
            const float d = length2(p[j] - m);
            if (d < best) {
                best = d;
                partner[i] = j;
            }
        }
    }
    return partner;
}
}  // namespace

TEST(ScriptBrush, AScriptSetsUpItsBrushAndLaysStrokes)
{
    App app;
    const BrushSettings inHand = app.brush;
    const std::vector<vec3> start = app.scene.activeTool()->mesh().positions;

    const char* script =
        "brush inflate\n"
        "size 0.3\n"
        "symmetry x\n"
        "stroke 0.35 0.3 0.88  0.35 0 0.94  0.35 -0.3 0.88\n"
        "expect undo = 1\n"
        "falloff flat\n"
        "dab 0.3 0 0.95\n"
        "stroke_curve draw 0 0.5 0.87  0 0 1  0 -0.5 0.87\n"
        "expect undo = 3\n"
        "stroke_curve set size on\n"
        "stroke_curve apply\n"
        "expect undo = 3\n"
        "undo\n"
        "expect undo = 2\n";
    const ScriptResult r = app.runScriptText(script, "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 14) << r.log;
    EXPECT_NE(r.log.find("4 ok: stroke with Inflate through 3 point(s), "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("7 ok: 1 dab(s) with Inflate"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("11 ok: Inflate brushed along curve 1"), std::string::npos) << r.log;

    // The applied curve stroke took its first one's place; undo took it back.
    ASSERT_EQ(app.scene.undoStack.size(), 2u);
    EXPECT_EQ(app.scene.redoStack.size(), 1u);
    ASSERT_EQ(app.scene.curves.size(), 1u);

    // What stays is the stroke and the dab, each mirrored across x.
    const std::vector<vec3>& now = app.scene.activeTool()->mesh().positions;
    ASSERT_EQ(now.size(), start.size());
    const std::vector<size_t> partner = mirrorPartners(start);
    float most = 0, worst = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const vec3 d = now[i] - start[i];
        const vec3 e = now[partner[i]] - start[partner[i]];
        most = std::max(most, length(d));
        worst = std::max(worst, length(vec3(-d.x, d.y, d.z) - e));
    }
    EXPECT_GT(most, 0.01f);
    EXPECT_LT(worst, 0.05f * most);
    // The right side changed where the stroke ran, and so did the left.
    float right = 0, left = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const float d = length(now[i] - start[i]);
        if (start[i].x > 0.2f)
            right = std::max(right, d);
        if (start[i].x < -0.2f)
            left = std::max(left, d);
    }
    EXPECT_GT(right, 0.01f);
    EXPECT_GT(left, 0.01f);

    // The brush in hand is as it was.
    EXPECT_EQ(app.brush.kind, inHand.kind);
    EXPECT_EQ(app.brush.radius, inHand.radius);
    EXPECT_EQ(app.brush.symX, inHand.symX);
    EXPECT_EQ(app.brush.falloff, inHand.falloff);
    EXPECT_EQ(app.env.brush.kind, kBrushInflate);
    EXPECT_FLOAT_EQ(app.env.brush.radius, 0.3f);
}
