// An app without a window whose commands the tests reach by id: found,
// fired, set, read and their toggles asked. A missing id, or one whose row
// is not built yet, fails the test and the helper then acts on nothing.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/app.h"

namespace apptest
{
struct Windowless
{
    App app;

    // The command with this id; an empty command when there is none.
    Command& cmd(const std::string& id)
    {
        static Command none;
        Command* c = find(id);
        return c ? *c : none;
    }
    // Fires it as its button does.
    void fire(const std::string& id)
    {
        if (Command* c = find(id)) app.fire(*c);
    }
    // Fires a command that asks for a path (or other text) and types it.
    void fireWithPath(const std::string& id, const std::string& path)
    {
        fire(id);
        ASSERT_TRUE(app.openAsk) << id;
        app.openAsk = false;
        auto done = app.askDone;
        ASSERT_TRUE(done) << id;
        done(path);
    }
    // Moves its slider to v.
    void set(const std::string& id, float v)
    {
        Command* c = find(id);
        if (!c) return;
        if (c->set) c->set(v);
        else ADD_FAILURE() << id << " has no slider";
    }
    // Its slider's value; NaN when it has none.
    float get(const std::string& id)
    {
        Command* c = find(id);
        if (c && c->get) return c->get();
        if (c) ADD_FAILURE() << id << " has no slider";
        return std::numeric_limits<float>::quiet_NaN();
    }
    // Whether its toggle is on (false for a command that is no toggle).
    bool lit(const std::string& id)
    {
        Command* c = find(id);
        return c && c->checked && c->checked();
    }

private:
    Command* find(const std::string& id)
    {
        Command* c = app.item(id);
        EXPECT_TRUE(c && !c->placeholder) << id << (c ? " is not built" : " is no command");
        return c && !c->placeholder ? c : nullptr;
    }
};
}  // namespace apptest
