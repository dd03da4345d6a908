#include <gtest/gtest.h>

#include <omp.h>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void start(Scene& s, Mesh m)
{
    m.topologyChanged();
    s.reset(std::move(m));
    s.undoStack.clear();
}

const mat4 kShift = mat4::translate({1, 2, 3});

TEST(Gizmo, WholeSubtoolMovesEveryLevelAsOneStep)
{
    Scene s;
    start(s, testmesh::cube());
    s.divide(true);
    s.divide(true);
    SubTool& t = *s.tools[0];
    ASSERT_TRUE(s.lower());
    ASSERT_TRUE(s.higher());  // every levelSync entry now holds detail
    s.undoStack.clear();
    std::vector<std::vector<vec3>> before;
    for (const Mesh& m : t.levels)
        before.push_back(m.positions);
    const std::vector<vec3> sync0 = t.levelSync[0].positions, sync1 = t.levelSync[1].positions;

    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
    EXPECT_TRUE(s.gizmoWhole);
    s.gizmoPreview(kShift);
    expectNear(t.mesh().positions[0], before[2][0] + vec3(1, 2, 3));
    EXPECT_EQ(s.gizmoEnd("Move"), int(t.mesh().vertexCount()));
    EXPECT_EQ(s.gizmoTool, nullptr);
    EXPECT_FALSE(s.gizmoActive);
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < before[k].size(); i += 7)
            expectNear(t.levels[k].positions[i], before[k][i] + vec3(1, 2, 3));
    expectNear(t.levelSync[0].positions[3], sync0[3] + vec3(1, 2, 3));
    expectNear(t.levelSync[1].positions[9], sync1[9] + vec3(1, 2, 3));
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Move");
    EXPECT_NE(s.undoStack.back()->toolCopy, nullptr);
    ASSERT_TRUE(s.undo());
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(s.tools[0]->levels[k].positions, before[k]);
}

TEST(Gizmo, MaskWeightsAndSparseCommit)
{
    Scene s;
    start(s, testmesh::grid(2));
    s.divide(false);
    SubTool& t = *s.tools[0];
    s.undoStack.clear();
    Mesh& m = t.mesh();
    const std::vector<vec3> start = m.positions;
    const std::vector<vec3> level0 = t.levels[0].positions;
    m.mask.assign(m.vertexCount(), 0.0f);
    m.mask[0] = 1.0f;
    m.mask[1] = 0.25f;
    m.mask[2] = 0.5f;

    // Unmasked part: weight 1 - mask.
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoUnmasked));
    EXPECT_FALSE(s.gizmoWhole);
    s.gizmoPreview(kShift);
    expectNear(m.positions[0], start[0]);
    expectNear(m.positions[1], start[1] + vec3(1, 2, 3) * 0.75f);
    expectNear(m.positions[2], start[2] + vec3(1, 2, 3) * 0.5f);
    expectNear(m.positions[3], start[3] + vec3(1, 2, 3));
    const int moved = s.gizmoEnd("Move");
    EXPECT_EQ(moved, int(m.vertexCount()) - 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    const UndoStep& step = *s.undoStack.back();
    EXPECT_EQ(step.toolCopy, nullptr);
    EXPECT_EQ(step.level, 1);
    EXPECT_EQ(step.points.size(), m.vertexCount());
    EXPECT_EQ(step.positions, start);
    EXPECT_EQ(t.levels[0].positions, level0);  // only the current level changes
    expectNear(m.positions[1], start[1] + vec3(1, 2, 3) * 0.75f);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(t.mesh().positions, start);

    // Masked part: weight = mask; 1 moves fully, 0.5 halfway, 0 stays.
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoMasked));
    s.gizmoPreview(kShift);
    expectNear(m.positions[0], start[0] + vec3(1, 2, 3));
    expectNear(m.positions[2], start[2] + vec3(1, 2, 3) * 0.5f);
    expectNear(m.positions[3], start[3]);
    s.gizmoCancel();
    EXPECT_EQ(m.positions, start);
    EXPECT_FALSE(s.gizmoActive);
}

TEST(Gizmo, TargetsWithoutMask)
{
    Scene s;
    start(s, testmesh::grid(2));
    // Masked target with nothing masked: refused.
    EXPECT_FALSE(s.gizmoBegin(Scene::kGizmoMasked));
    EXPECT_FALSE(s.gizmoActive);
    EXPECT_EQ(s.gizmoTool, nullptr);

    // Unmasked target with nothing masked: the whole subtool, committed by transform.
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoUnmasked));
    EXPECT_TRUE(s.gizmoWhole);
    s.gizmoPreview(kShift);
    EXPECT_EQ(s.gizmoEnd("Move"), 9);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_NE(s.undoStack.back()->toolCopy, nullptr);

    // A point-function preview commits sparse, even for the whole subtool.
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
    s.gizmoPreviewMap([](uint64_t i, vec3 p) { return i == 4 ? p + vec3(0, 0, 1) : p; });
    EXPECT_EQ(s.gizmoEnd("Bend"), 1);
    ASSERT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack.back()->toolCopy, nullptr);
    EXPECT_EQ(s.undoStack.back()->label, "Bend");
    EXPECT_FLOAT_EQ(s.tools[0]->mesh().positions[4].z, 4.0f);

    // Begin and end without a preview, or with a move below 1e-8: nothing recorded.
    const std::vector<vec3> here = s.tools[0]->mesh().positions;
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
    EXPECT_EQ(s.gizmoEnd("Move"), 0);
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
    s.gizmoPreview(mat4::translate({0, 0, 5e-9f}));
    EXPECT_EQ(s.gizmoEnd("Move"), 0);
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.tools[0]->mesh().positions, here);
}

TEST(Gizmo, PivotAndLostDrag)
{
    Scene s;
    Mesh m = testmesh::grid(4);
    m.topologyChanged();
    for (size_t i = 0; i < m.vertexCount(); ++i)
        m.mask[i] = m.positions[i].x >= 3 ? 1.0f : 0.0f;  // the columns x = 3 and 4
    s.reset(m);
    expectNear(s.gizmoPivot(Scene::kGizmoMasked), {3.5f, 2, 0});
    expectNear(s.gizmoPivot(Scene::kGizmoUnmasked), {1, 2, 0});
    expectNear(s.gizmoPivot(Scene::kGizmoWhole), {2, 2, 0});
    // During a drag the pivot stays at the start.
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoMasked));
    s.gizmoPreview(kShift);
    expectNear(s.gizmoPivot(Scene::kGizmoMasked), {3.5f, 2, 0});

    // A drag whose subtool is no longer active is forgotten without a step.
    s.add(testmesh::grid(1));
    s.undoStack.clear();
    s.gizmoPreview(kShift);  // ignored
    EXPECT_EQ(s.gizmoEnd("Move"), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.gizmoTool, nullptr);
}

}  // namespace

TEST(Gizmo, WholeSubtoolPreviewTurnsAndScalesItsNormalsWithThePoints)
{
    // The preview's normals follow the matrix; they match the normals
    // measured from the moved faces, and the cancel puts the start back.
    Scene s;
    start(s, testmesh::cube());
    s.divide(true);
    Mesh& m = s.tools[0]->mesh();
    const std::vector<vec3> startNormals = m.normals;
    ASSERT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
    const mat4 cases[] = {mat4::translate({0.5f, 0, 0}), mat4::rotate({1, 1, 0}, 0.7f),
                          mat4::translate({0.5f, 0, 0}) * mat4::rotate({0, 0, 1}, 0.3f),
                          mat4::scale({2, 0.5f, 1}), mat4::translate({1, 2, 3})};
    for (const mat4& c : cases) {
        s.gizmoPreview(c);
        Mesh measured = m;
        measured.computeNormals();
        for (size_t i = 0; i < m.normals.size(); ++i) {
            EXPECT_NEAR(length(m.normals[i]), 1, 1e-5f);
            EXPECT_GT(dot(m.normals[i], measured.normals[i]), 0.97f) << i;
        }
    }
    s.gizmoCancel();
    for (size_t i = 0; i < m.normals.size(); ++i) expectNear(m.normals[i], startNormals[i]);
}

TEST(Gizmo, WholeSubtoolPreviewIsTheMatrixOnEveryThreadCount)
{
    // Enough points for the preview to run on the team: each point is the
    // matrix applied to its start, the normals the same on 1 and 8 threads.
    const mat4 cases[] = {mat4::translate({0.5f, -0.25f, 0.1f}), mat4::rotate({1, 1, 0}, 0.7f),
                          mat4::scale({2, 0.5f, 1})};
    auto preview = [&](int threads, const mat4& c, std::vector<vec3>& normals) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        Scene s;
        start(s, testmesh::bumpySphere(40));
        const std::vector<vec3> from = s.tools[0]->mesh().positions;
        EXPECT_TRUE(s.gizmoBegin(Scene::kGizmoWhole));
        s.gizmoPreview(mat4::translate({0, 0, 1}));  // a move first: the next matrix starts from a shown one
        s.gizmoPreview(c);
        const Mesh& m = s.tools[0]->mesh();
        EXPECT_GT(m.positions.size(), 4096u);
        for (size_t i = 0; i < from.size(); ++i)
            if (!(m.positions[i] == c.transformPoint(from[i]))) {
                ADD_FAILURE() << "point " << i;
                break;
            }
        normals = m.normals;
        omp_set_num_threads(saved);
    };
    for (const mat4& c : cases) {
        std::vector<vec3> one, eight;
        preview(1, c, one);
        preview(8, c, eight);
        EXPECT_EQ(one, eight);
    }
}
