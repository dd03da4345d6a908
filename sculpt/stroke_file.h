// Stroke files on disk: the scene's stroke lists written as stroke text and
// read back, shared by the Stroke commands and the script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sculpt/stroke_rec.h"

// Copies of the records a scene list holds, in order (empty slots skipped).
std::vector<StrokeRec> strokeCopies(const std::vector<std::shared_ptr<StrokeRec>>& list);
// The records as a scene list.
std::vector<std::shared_ptr<StrokeRec>> strokeList(std::vector<StrokeRec> strokes);

// Writes the strokes as a stroke file: into a temporary file beside `path`,
// renamed over it once every write and the close succeeded. False when
// anything failed; an existing file at `path` then stays as it was.
bool writeStrokeFile(const std::string& path, const std::vector<StrokeRec>& strokes);

enum class StrokeRead
{
    ok,
    unreadable,  // the file could not be opened or read
    bad,         // the text is no stroke file; the message says why
};

// Reads a stroke file into `strokes`, which is replaced only on success.
StrokeRead readStrokeFile(const std::string& path, std::vector<StrokeRec>& strokes, std::string& message);
