// Handlers of the script command words, one group per file. Each takes the
// environment and the words of its line and returns the reply or throws Fail.
#pragma once

#include <string>

#include "script/script.h"

using ScriptHandler = std::string (*)(ScriptEnv& env, const Args& a);

// Undo, checks and run control (words_run.cpp).
std::string wordUndo(ScriptEnv& env, const Args& a);  // undo and redo
std::string wordExpect(ScriptEnv& env, const Args& a);
std::string wordStopwatch(ScriptEnv& env, const Args& a);
std::string wordEcho(ScriptEnv& env, const Args& a);
std::string wordHelp(ScriptEnv& env, const Args& a);
std::string wordQuit(ScriptEnv& env, const Args& a);  // quit and exit

// Window and interface (words_ui.cpp).
std::string wordTool(ScriptEnv& env, const Args& a);
std::string wordDrag(ScriptEnv& env, const Args& a);
std::string wordMenu(ScriptEnv& env, const Args& a);
std::string wordInterface(ScriptEnv& env, const Args& a);  // ui, layout, customize, hotkey, library
std::string wordWindow(ScriptEnv& env, const Args& a);
