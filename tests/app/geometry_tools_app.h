// An app without a window holding a small sphere, for the geometry, solid,
// edge-loop and across-subtool command tests: commands fired, set and read
// by id, and fixtures that give a scene and its twin the same content.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace geotools
{

// Content put into a scene; applied alike to the app's scene and a twin.
using Fixture = std::function<void(Scene&)>;

inline Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

struct ToolsApp : apptest::Windowless
{
    testfiles::TempDir dir{"daskolin_geotools_"};
    ToolsApp()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
        app.heldLeft = 0;
        app.scene.reset(built(prim::sphere(1, 6)));
        app.updateScale();
    }
    std::string status() const { return app.scene.status; }
};

}  // namespace geotools
