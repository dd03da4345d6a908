// Whole-script runs: script text in memory and script files with their
// transcript (the run mode and the Script menu).
#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "core/io_util.h"

ScriptResult App::runScriptText(const std::string& text, const std::string& baseDir)
{
    // A stroke in progress becomes its own undo step before the script runs.
    if (stroke.active) {
        stroke.end();
        dragMode = 0;
    }
    if (dragMode == 6) {
        gizmoRelease();
        dragMode = 0;
    }
    env.baseDir = baseDir;
    env.confinePaths = false;  // menu and --run scripts may use any path
    env.stop = false;
    ScriptResult result = runScript(env, text);
    updateScale();
    lastTranscript = result.log;
    setStatus("Script finished: " + std::to_string(result.commands) + " command(s), " +
              std::to_string(result.errors) + " error(s)");
    return result;
}

bool App::runScriptFile(const std::string& path, const std::string& transcriptPath, std::string& error)
{
    std::string text;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            error = "Cannot open " + path;
            return false;
        }
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        const bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad) {
            error = "Cannot open " + path;
            return false;
        }
    }
    const std::string base = std::filesystem::u8path(path).parent_path().u8string();
    const ScriptResult result = runScriptText(text, base);
    if (result.errors > 0) exitCode = 3;
    if (transcriptPath.empty()) return true;

    // The transcript goes to a temporary file that is renamed into place once
    // every byte and the close succeeded.
    io::OutFile out;
    if (io::openOut(out, transcriptPath, "wb")) {
        io::writeOut(out, result.log);
        if (io::finishOut(out)) return true;
    }
    error = "Could not write " + transcriptPath;
    return false;
}
