// The script language: the environment a script runs in, the words of one
// line with their checked accessors, the line runner with its transcript,
// the command dispatcher and the shared argument and reply helpers.
//
// A script is text, one command per line. The runner splits each line into
// words and hands them to runLine, which picks the command by its first word
// and returns one reply text or throws Fail. Every line that holds a command
// adds one "%d ok: " or "%d error: " line to the transcript; a failed line
// never stops the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/camera.h"
#include "core/math.h"
#include "ops/noise.h"
#include "render/render.h"
#include "scene/scene.h"
#include "sculpt/brush.h"

// The error of a script command; its text is the whole message.
struct Fail : std::runtime_error
{
    explicit Fail(const std::string& message) : std::runtime_error(message) {}
};

// The environment of every script line: what it acts on, the script's own
// settings, the hooks through which the window answers, and the run state.
// An empty hook means there is no window for it: its commands say so.
struct ScriptEnv
{
    Scene* scene = nullptr;
    Camera* camera = nullptr;        // null: "there is no camera in this mode"
    RenderSettings* view = nullptr;  // null: "there is no display in this mode"
    BrushSettings brush;             // the script's own brush
    bool clipRadius = false;
    bool clipGroups = false;
    NoiseSet noise;
    float noiseSmooth = 0;
    float pressure = 1.0f;
    float aspect = 4.0f / 3.0f;  // width over height of the script's view
    std::string graphics;        // the renderer's graphics-driver text
    std::string baseDir;         // folder relative paths resolve against
    // Set for control-folder runs: every path must stay inside baseDir.
    bool confinePaths = false;

    // Hooks, in this order.
    std::function<bool(const std::string& path, int width, int height, std::string& error)> render;
    std::function<bool(int width, int height, std::vector<uint8_t>& rgba, std::string& error)> renderPixels;
    std::function<bool(const std::string& path, std::string& error)> screenshot;
    std::function<void()> refresh;
    std::function<std::string()> checkDisplay;
    std::function<std::string(const std::string& name, const std::string& option)> tool;
    std::function<void(const std::vector<vec2>& points, const std::string& mods)> drag;
    std::function<std::string(const std::vector<std::string>& words)> appCommand;
    std::function<void()> quit;
    std::function<std::string(const std::string& menu, const std::string& item)> menu;
    std::function<std::string(const std::string& action)> window;

    bool stop = false;      // set by quit; the runner ends after that line
    double stopwatch = -1;  // steady-clock seconds of the last stopwatch, -1 none
};

// The words of one line; word 0 is the command word as typed. Accessors
// count arguments from 1 and throw Fail with the messages the language
// promises; a word asked for past the end fails with the usage text of the
// last need() (or a plain sentence when there was none).
struct Args
{
    std::vector<std::string> words;
    mutable std::string usage;

    size_t size() const { return words.size(); }
    // Number of arguments (words after the command word).
    int count() const { return words.empty() ? 0 : int(words.size()) - 1; }
    // Word i; fails as above when the line has no word i.
    const std::string& operator[](size_t i) const;
    // min <= count() <= max, else "usage: " + usage.
    void need(int min, int max, const std::string& usageText) const;
    // Word i as a finite float.
    float num(size_t i) const;
    // Words i, i+1, i+2 as a vector; read last first.
    vec3 v3(size_t i) const;
    // Word i as on (on, 1, true, yes) or off (off, 0, false, no).
    bool onoff(size_t i) const;
    [[noreturn]] void missing() const;
};

// The outcome of one run.
struct ScriptResult
{
    int commands = 0;
    int errors = 0;
    std::string log;
};

// --- the runner ---
// Splits a line into words: blanks, tabs, line breaks and commas separate;
// double quotes group (two quotes with nothing between give an empty word);
// '#' starts a comment as the first word, before a blank, or at the end of
// the line. Throws Fail "a quote is not closed".
void tokenize(std::string_view line, std::vector<std::string>& words);
// Runs every line of the text and ends the transcript with the summary line.
ScriptResult runScript(ScriptEnv& env, std::string_view text);
// Runs one line (numbered from 1) into the result; never throws.
void runScriptLine(ScriptEnv& env, std::string_view line, int lineNo, ScriptResult& result);
// Appends "done: %d command(s), %d error(s)\n".
void finishScript(ScriptResult& result);

// --- the dispatcher ---
// Runs one command line and returns its reply; throws Fail.
std::string runLine(ScriptEnv& env, const Args& args);
// The built-in help text.
const std::string& scriptHelp();
// The command words in dispatch order, as compared after squash().
const std::vector<const char*>& scriptWords();

// --- text helpers ---
std::string lower(std::string_view s);
// Lower-cased, without blanks, '-' and '_'.
std::string squash(std::string_view s);
// printf into a 1024-byte buffer: a result is cut after 1023 bytes.
std::string fmt(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// --- shared argument and reply helpers ---
// A count or index typed as a number: truncated toward zero, held to the
// int range.
int wholeNumber(float v);
// x, y, z (any case) as 0, 1, 2.
int axisOf(const std::string& word);
// The active subtool; fails "there is no active subtool".
SubTool& tool(ScriptEnv& env);
// A script path against the base folder; for confined runs it must stay
// inside that folder.
std::string resolvePath(const ScriptEnv& env, const std::string& path);
// A status text as a reply: "error: ..." fails with the rest.
std::string statusReply(const std::string& status);
// Any word from word 2 on, lower-cased, equals `word`.
bool hasWord(const Args& a, const char* word);
// The number after `word` among words 2..n-1, else `fallback`.
float wordNumber(const Args& a, const char* word, float fallback);
// Word 2 as a sculpt layer of the active subtool, counted from 0.
int layerIndex(ScriptEnv& env, const Args& a, const std::string& usageText);
// Word 2 as a ball of the active subtool's figure, counted from 0.
int ballIndex(ScriptEnv& env, const Args& a);
// Word 3 as a drawn topology point, counted from 0.
int topoPointIndex(ScriptEnv& env, const Args& a);
// Word 2 as a stroke curve (the last one when absent), counted from 0.
int curveIndex(ScriptEnv& env, const Args& a);
// A polygroup: "at x y" under a view position, else the number in word 2.
int groupArg(ScriptEnv& env, const Args& a);
// "%zu of %zu polygons show" for the active subtool's level.
std::string showCount(ScriptEnv& env);
// Marks the scatter changed and rebuilds the shown parts: prefix +
// ": %zu parts showing", or fails when the parts pass the polygon limit
// (the setting written before stays).
std::string scatterReply(ScriptEnv& env, const std::string& prefix);
// Writes a 32-bit value big-endian; false when the write failed.
bool putBE32(std::FILE* f, uint32_t value);
// Brings t's live subdivision up to date; its last preview level when live
// subdivision is on and has levels, else the current level.
Mesh& shownMesh(SubTool& t);
// Fails, changing nothing, when m could carry a point of t's current level
// (with allLevels, of every level and the stored detail) out of the float
// range.
void needFinite(const SubTool& t, const mat4& m, bool allLevels);

// Stand-in handler: "<word> is not built yet".
std::string notBuilt(ScriptEnv& env, const Args& a);
