// The pickers and the quick menu end to end: the program in its window runs
// a control-folder script that opens the brush picker with B, types a
// brush's two letters, takes an alpha by its first letter and runs Swap
// Colors from the quick menu's search box; firing the chosen commands by id
// gives the same state.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "tests/app/controlled_program.h"

using namespace controltest;

TEST(PickerEndToEnd, KeysTypedLettersAndTheQuickMenu)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    App byId;
    byId.runMode = true;
    byId.buildCommands();
    for (const char* id : {"brush.pick_brush", "alpha.pick_alpha", "help.quick_menu", "alpha.alpha_pores"}) {
        const Command* c = byId.item(id);
        ASSERT_TRUE(c && !c->placeholder) << id;
    }

    ControlledProgram p;
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    p.drop("pick.txt",
           "ui key B\n"
           "expect ui picker \"brush\"\n"
           "ui key M\n"
           "ui key R\n"
           "expect ui brush \"Morv\"\n"
           "expect ui picker \"none\"\n"
           "ui key F4\n"
           "ui key P\n"
           "expect ui alpha \"Pores\"\n"
           "ui key Space\n"
           "expect ui quick \"open\"\n"
           "ui type \"swap colors\"\n"
           "ui key Enter\n"
           "expect ui color \"#FFFFFF\"\n"
           "expect ui quick \"closed\"\n");
    const std::string log = p.transcript("pick.txt");
    EXPECT_NE(log.find("done: 15 command(s), 0 error(s)\n"), std::string::npos)
        << log << readBytes(p.output.string());
    EXPECT_TRUE(p.running());

    // The commands the pickers queued, fired by id.
    for (const char* id : {"brush.morv_brush", "alpha.alpha_pores", "color.swap_colors"}) byId.fire(*byId.item(id));
    byId.fireQueued();
    EXPECT_EQ(byId.uiQuery("brush"), "Morv");
    EXPECT_EQ(byId.uiQuery("alpha"), "Pores");
    EXPECT_EQ(byId.uiQuery("picker"), "none");
    EXPECT_EQ(byId.uiQuery("color"), "#FFFFFF");
}
