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
    MorvSub* figure()
    {
        SubTool* t = app.scene.activeFigure();
        return t ? &t->ballFigure : nullptr;
    }
};
}  // namespace morvtest
