// An app without a window holding a small sphere, for the array command
// tests: commands fired and set by id, file prompts answered with a path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "core/prim.h"

namespace arraytest
{

inline Mesh sphere()
{
    Mesh m = prim::sphere(1.0f, 6);
    m.topologyChanged();
    return m;
}

struct ArrayApp
{
    App app;
    explicit ArrayApp(const std::string& dir)
    {
        app.configDir = dir + "/config";
        app.controlDir = dir + "/control";
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(sphere());
        app.updateScale();
    }
    Command& cmd(const std::string& id)
    {
        Command* c = app.item(id);
        EXPECT_NE(c, nullptr) << id;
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
    // Fires a command that asks for a path and types the path.
    void fireWithPath(const std::string& id, const std::string& path)
    {
        fire(id);
        ASSERT_TRUE(app.openAsk) << id;
        app.openAsk = false;
        auto done = app.askDone;
        ASSERT_TRUE(done);
        done(path);
    }
    SubTool& tool() { return *app.scene.tools[0]; }
};

}  // namespace arraytest
