// A window-less app with its commands built, for the ball-figure command
// tests: commands by id and the active figure's record.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/view_drive.h"

namespace morvtest
{
struct Commands : viewdrive::View
{
    Commands() { app.buildCommands(); }
    Command& cmd(const std::string& id)
    {
        Command* c = app.item(id);
        EXPECT_NE(c, nullptr) << id;
        static Command none;
        return c ? *c : none;
    }
    MorvSub* figure()
    {
        SubTool* t = app.scene.activeFigure();
        return t ? &t->ballFigure : nullptr;
    }
    bool lit(const std::string& id) { return cmd(id).checked && cmd(id).checked(); }
};
}  // namespace morvtest
