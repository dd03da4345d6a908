// An app without a window holding a small sphere, for the array command
// tests: commands fired and set by id, file prompts answered with a path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"

namespace arraytest
{

inline Mesh sphere()
{
    Mesh m = prim::sphere(1.0f, 6);
    m.topologyChanged();
    return m;
}

struct ArrayApp : apptest::Windowless
{
    explicit ArrayApp(const std::string& dir)
    {
        app.configDir = dir + "/config";
        app.controlDir = dir + "/control";
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(sphere());
        app.updateScale();
    }
    SubTool& tool() { return *app.scene.tools[0]; }
};

}  // namespace arraytest
