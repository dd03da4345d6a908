// One script line run through the dispatcher, for the word tests.
#pragma once

#include <string>

#include "script/script.h"

namespace scripttest
{
// The line's reply, or "FAIL: " and the message it failed with.
inline std::string reply(ScriptEnv& env, const std::string& text)
{
    Args a;
    tokenize(text, a.words);
    try {
        return runLine(env, a);
    } catch (const Fail& e) {
        return std::string("FAIL: ") + e.what();
    }
}
}  // namespace scripttest
