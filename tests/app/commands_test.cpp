/*
 * Registers commands on a bare App and checks what becomes of them. The add calls append to
 * app.commands and derive a name and an id from the label; finishCommands then settles the ids so
 * that item can look them up. From there a command runs either at once through fire or later
 * through fireQueue, which holds indexes into app.commands. Because indexes and ids are the
 * handles, the order of registration matters to several tests. The last tests cover the palette
 * row lookup and the short form of large counts.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

TEST(Commands, IdsAndNamesFromLabels)
{
    struct Case
    {
        const char* category;
        const char* label;
        const char* name;
        const char* id;
    };
    // The name drops trailing dots and a closing parenthesis, so "Import Mesh (OBJ, STL, PLY)..."
    // becomes "Import Mesh", but a label of nothing but dots is kept whole. In the id, each run of
    // other characters, the two bytes of the degree sign included, turns into one underscore, with
    // none left at either end: " Tool--Box " gives "tool_box".
    const Case cases[] = {
        {"File", "Open Project...", "Open Project", "file.open_project"},
        {"File", "Import Mesh (OBJ, STL, PLY)...", "Import Mesh", "file.import_mesh"},
        {"File", "Export for 3D Print (STL)...", "Export for 3D Print", "file.export_for_3d_print"},
        {"File", "Save Viewport Image (PNG)...", "Save Viewport Image", "file.save_viewport_image"},
        {"Subtool", "Show / Hide Active", "Show / Hide Active", "subtool.show_hide_active"},
        {"Geometry", "Divide (add a subdivision level)", "Divide", "geometry.divide"},
        {"Brush", "Draw Size: Bigger", "Draw Size: Bigger", "brush.draw_size_bigger"},
        {"Mask", "Lasso and Box: Mask Through the Model", "Lasso and Box: Mask Through the Model",
         "mask.lasso_and_box_mask_through_the_model"},
        {"Edit", "...", "...", "edit."},
        {"Edit", "<<", "<<", "edit."},
        {"Brush", "Size \xc2\xb0", "Size \xc2\xb0", "brush.size"},
        {" Tool--Box ", "  Go!  Now ", "  Go!  Now ", "tool_box.go_now"},
    };
    App app;
    for (const Case& c : cases) {
        // The reference is read before the next add, since a later registration can move the
        // vector that holds the commands.
        const Command& cmd = app.add(c.category, c.label, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(cmd.name, c.name) << c.label;
        EXPECT_EQ(cmd.id, c.id) << c.label;
        EXPECT_EQ(cmd.menu, c.category);
        EXPECT_TRUE(cmd.keyText.empty());
    }
    EXPECT_EQ(slug(""), "");
    // Only ASCII letters are lowered: the two UTF-8 bytes of the capital A with dots pass through
    // unchanged.
    EXPECT_EQ(lowerOf("AbC-\xc3\x84z"), "abc-\xc3\x84z");
}

TEST(Commands, RegistrationDefaultsAndKinds)
{
    App app;
    // The section set here is stamped on commands registered after it.
    app.section = "Files";
    Command& b = app.add("File", "Open", "Ctrl+O", 0x1000 | 79, [] {}, nullptr);
    EXPECT_EQ(b.section, "Files");
    EXPECT_EQ(b.format, "%.2f");
    EXPECT_EQ(b.labelWidth, -1);
    EXPECT_EQ(b.max, 1);

    float value = 0.5f;
    // Both lambdas hold value by reference, so it has to outlive the command. The minimum of 0.01
    // stays above zero, where a logarithmic scale is defined.
    Command& s = app.addSlider("Brush", "Strength", [&] { return value; }, [&](float v) { value = v; }, 0.01f,
                               10, "%.3f", true, false);
    EXPECT_EQ(s.kind, kSlider);
    EXPECT_EQ(s.icon, "slider");
    EXPECT_EQ(s.format, "%.3f");
    EXPECT_TRUE(s.logScale);
    EXPECT_EQ(s.min, 0.01f);

    Command& w = app.addWidget("Color", "Picker", [](float) {});
    EXPECT_EQ(w.kind, kWidget);
    EXPECT_EQ(w.icon, "palette");

    app.finishCommands();
    EXPECT_EQ(app.commands[0].icon, "generic");
    EXPECT_EQ(app.commands[0].defaultChord, 0x1000 | 79);
    EXPECT_EQ(app.commands[0].defaultKeyText, "Ctrl+O");
    EXPECT_EQ(app.item("file.open"), &app.commands[0]);
    EXPECT_EQ(app.item("brush.strength"), &app.commands[1]);
    EXPECT_EQ(app.item("nothing.here"), nullptr);
}

TEST(Commands, DuplicateIdsGetTheirIndex)
{
    App app;
    app.add("File", "Open...", nullptr, 0, nullptr, nullptr);
    app.add("Edit", "Undo", nullptr, 0, nullptr, nullptr);
    app.add("File", "Open (again)", nullptr, 0, nullptr, nullptr);
    app.add("File", "Open", nullptr, 0, nullptr, nullptr);
    app.finishCommands();
    // All three File labels reduce to "file.open". The first keeps it; the others get their
    // position in app.commands, not a running count, so the second Open, at index 2 after Undo, is
    // "file.open_2".
    EXPECT_EQ(app.commands[0].id, "file.open");
    EXPECT_EQ(app.commands[2].id, "file.open_2");
    EXPECT_EQ(app.commands[3].id, "file.open_3");
    for (int i : {0, 2, 3}) EXPECT_EQ(app.item(app.commands[i].id), &app.commands[i]);
    // Finishing again keeps the ids stable.
    app.finishCommands();
    EXPECT_EQ(app.commands[2].id, "file.open_2");
    EXPECT_EQ(app.item("file.open_2"), &app.commands[2]);
}

TEST(Commands, FireRunsButtonsAndPopsSlidersOut)
{
    App app;
    int runs = 0;
    float value = 0.25f;
    app.add("Edit", "Do", nullptr, 0, [&] { ++runs; }, nullptr);
    app.addSlider("Brush", "Size", [&] { return value; }, [&](float v) { value = v; }, 0, 1, "%.2f", false,
                  false);
    app.add("Edit", "Nothing", nullptr, 0, nullptr, nullptr);
    app.finishCommands();

    app.fire(app.commands[0]);
    EXPECT_EQ(runs, 1);
    // Firing a slider stores its id in popId and leaves its setter uncalled.
    app.fire(app.commands[1]);
    EXPECT_EQ(app.popId, "brush.size");
    EXPECT_EQ(app.popFrames, 0);
    EXPECT_EQ(value, 0.25f);  // firing a slider does not change it
    app.fire(app.commands[2]);  // no action: nothing happens

    // A placeholder still holds its action, yet firing it must not run it: runs stays at 1.
    app.commands[0].placeholder = true;
    app.commands[0].buildGroup = 6;
    app.fire(app.commands[0]);
    EXPECT_EQ(runs, 1);
}

TEST(Commands, QueueFiresInOrderSkipsBadIndexesAndDefersNewActivations)
{
    App app;
    std::string order;
    app.add("A", "One", nullptr, 0, [&] { order += "1"; }, nullptr);
    app.add("A", "Two", nullptr, 0, [&] { order += "2"; }, nullptr);
    app.add("A", "Chain", nullptr, 0,
            [&] {
                order += "c";
                app.activate(app.commands[0]);
            },
            nullptr);
    app.finishCommands();

    // The queue becomes 1, -1, 99, 2, 0. The two indexes outside app.commands are skipped, giving
    // "2", "c", "1"; Chain's own activation of command 0 is left for the next call, which adds the
    // last "1".
    app.activate(app.commands[1]);
    app.fireQueue.push_back(-1);
    app.fireQueue.push_back(99);
    app.activate(app.commands[2]);
    app.activate(app.commands[0]);
    app.fireQueued();
    EXPECT_EQ(order, "2c1");
    // The command queued while the queue was fired waits for the next frame.
    ASSERT_EQ(app.fireQueue.size(), 1u);
    EXPECT_EQ(app.fireQueue[0], 0);
    app.fireQueued();
    EXPECT_EQ(order, "2c11");
    EXPECT_TRUE(app.fireQueue.empty());
}

TEST(Commands, RegisteringDuringAnActionDoesNotBreakIt)
{
    App app;
    int registered = 0;
    std::string seen;
    // Captured by value, this string belongs to the action's closure, so reading it after the
    // registrations shows that the closure outlived the growth of app.commands.
    std::string captured = "kept after the move";
    app.add("Library", "Import", nullptr, 0,
            [&app, &registered, &seen, captured] {
                // Enough registrations to move the vector several times.
                for (int i = 0; i < 200; ++i)
                    app.add("Picker", ("Item " + std::to_string(i)).c_str(), nullptr, 0, [] {}, nullptr);
                app.finishCommands();
                registered = static_cast<int>(app.commands.size());
                seen = captured;  // the running action's own state is still alive
            },
            nullptr);
    app.finishCommands();
    app.fire(app.commands[0]);
    EXPECT_EQ(registered, 201);
    EXPECT_EQ(seen, "kept after the move");
    // Import is at index 0, so item 199 ends up at index 200.
    EXPECT_EQ(app.item("picker.item_199"), &app.commands[200]);
}

TEST(Commands, RowOfFindsTheCommandsRowInItsPalette)
{
    App app;
    app.add("Brush", "Standard", nullptr, 0, nullptr, nullptr);
    app.add("Brush", "Clay", nullptr, 0, nullptr, nullptr);
    app.finishCommands();
    App::PalRow row;
    // rowOf looks under the command's menu in palRows for a row holding its index, here 1 for
    // Clay. Standard has no such row, and a menu without a palette gives null as well.
    row.command = 1;
    row.label = "Clay";
    app.palRows["Brush"].push_back(row);
    const App::PalRow* found = app.rowOf(app.commands[1]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->label, "Clay");
    EXPECT_EQ(app.rowOf(app.commands[0]), nullptr);
    app.commands[1].menu = "Other";
    EXPECT_EQ(app.rowOf(app.commands[1]), nullptr);
}

TEST(CountText, Table)
{
    EXPECT_EQ(countText(0), "0");
    EXPECT_EQ(countText(9999), "9999");
    EXPECT_EQ(countText(10000), "10.0k");
    // The unit is picked before rounding: 999999 is below a million, so it stays in thousands and
    // 999.999 rounds up to "1000.0k".
    EXPECT_EQ(countText(999999), "1000.0k");
    EXPECT_EQ(countText(1000000), "1.00M");
}
