// An app without a window holding a small sphere, for the geometry, solid,
// edge-loop and across-subtool command tests: commands fired, set and read
// by id, and fixtures that give a scene and its twin the same content.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "core/prim.h"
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

struct ToolsApp
{
    testfiles::TempDir dir{"daskolin_geotools_"};
    App app;
    ToolsApp()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
        app.heldLeft = 0;
        app.scene.reset(built(prim::sphere(1, 6)));
        app.updateScale();
    }
    Command& cmd(const std::string& id)
    {
        Command* c = app.item(id);
        EXPECT_TRUE(c && !c->placeholder) << id;
        static Command none;
        return c ? *c : none;
    }
    void fire(const std::string& id) { app.fire(cmd(id)); }
    void set(const std::string& id, float v) { cmd(id).set(v); }
    float get(const std::string& id) { return cmd(id).get(); }
    bool lit(const std::string& id)
    {
        const Command& c = cmd(id);
        return c.checked && c.checked();
    }
    std::string status() const { return app.scene.status; }
};

}  // namespace geotools
