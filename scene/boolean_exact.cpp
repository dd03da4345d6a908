// The exact boolean of the active subtool with the one below it, and the
// installing of a boolean's result that the cell booleans share.
#include <string>
#include <utility>

#include "ops/boolean_exact.h"
#include "scene/mask_common.h"
#include "scene/scene.h"

// Combines the active subtool with the next one in the list as solids and puts the result in the
// active one's place. Every check and the whole computation come before Scene::installCombined,
// the step that changes the list, so a refusal leaves both meshes as they were, with the reason in
// `message` and 0 returned. Otherwise the return value is the new face count.
int Scene::exactBoolean(int op, std::string& message)
{
    groomUnlight();  // the groom highlight never reaches a step
    const int a = active;
    if (a < 0 || size_t(a) + 1 >= tools.size() || !tools[size_t(a)] || !tools[size_t(a) + 1] ||
        !tools[size_t(a)]->hasLevel() || !tools[size_t(a) + 1]->hasLevel())
    {
        message = "Put the other solid right below this one in the subtool list";
        return 0;
    }
    SubTool& top = *tools[size_t(a)];
    const Mesh& A = top.mesh();
    const Mesh& B = tools[size_t(a) + 1]->mesh();
    if (A.faces.empty() || B.faces.empty())
    {
        message = "One of the two subtools is empty";
        return 0;
    }

    // The upper mesh takes id and the lower id + 1; readBack() gets the same base along with both
    // source meshes.
    const uint32_t id = ops::reserveSolidIds(2);
    ops::Solid solidA, solidB;
    ops::makeSolids(ops::toManifold(A, id), ops::toManifold(B, id + 1), solidA, solidB);
    if (solidA.status != ops::kSolidOk)
    {
        message = std::string("This subtool ") + ops::solidReason(solidA.status);
        return 0;
    }
    if (solidB.status != ops::kSolidOk)
    {
        message = std::string("The subtool below ") + ops::solidReason(solidB.status);
        return 0;
    }
    ops::SolidMesh result;
    const int status = ops::combineSolids(solidA, solidB, op, result);
    if (status != ops::kSolidOk)
    {
        message = std::string("The boolean failed: ") + ops::solidReason(status);
        return 0;
    }
    ops::ReadBackResult back = ops::readBack(result, A, B, id, op);
    // Frees the combined solid before the new mesh is installed.
    result = ops::SolidMesh();
    if (!back.error.empty())
    {
        message = back.error;
        return 0;
    }

    return installCombined(std::move(back.mesh), op == 0 ? "Boolean Add" : op == 1 ? "Boolean Sub" : "Boolean And");
}

// Indexes the active subtool and the one below it unchecked, so the caller must have made sure
// that both exist.
int Scene::installCombined(Mesh m, const char* label)
{
    const int a = active;
    SubTool& top = *tools[size_t(a)];
    m.xf = top.mesh().xf;
    m.name = top.name;
    m.ensureAttributes();
    // A lower subtool that is used up moves into the step as it is.
    masks::pushListTaking(*this, top, label, boolKeepSolid ? nullptr : tools[size_t(a) + 1].get());
    // Must follow the push above, which records the state that this line replaces.
    masks::installRebuilt(top, std::move(m));
    top.morphLevel = -1;
    if (boolKeepSolid)
    {
        tools[size_t(a) + 1]->visible = false;
        tools[size_t(a) + 1]->markAllChanged();
    }
    else
    {
        tools.erase(tools.begin() + a + 1);
        dropLostTools();
    }
    modified = 1;
    // `top` refers to the subtool itself, not its slot in the list, so it outlives the erase.
    return int(top.mesh().faces.size());
}
