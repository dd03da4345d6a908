/*
 * Turns the scene's shared stroke records into plain values and back, and carries those values to
 * and from disk as one string built and parsed by the stroke text functions.
 */
#include "sculpt/stroke_file.h"

#include <filesystem>
#include <system_error>

#include "core/io_util.h"

std::vector<StrokeRec> strokeCopies(const std::vector<std::shared_ptr<StrokeRec>>& list)
{
    std::vector<StrokeRec> out;
    out.reserve(list.size());
    for (const auto& r : list)
        if (r)
            out.push_back(*r);
    return out;
}

std::vector<std::shared_ptr<StrokeRec>> strokeList(std::vector<StrokeRec> strokes)
{
    std::vector<std::shared_ptr<StrokeRec>> out;
    out.reserve(strokes.size());
    // Each record gets a new owner here, so the list shares no record with another one.
    for (StrokeRec& r : strokes)
        out.push_back(std::make_shared<StrokeRec>(std::move(r)));
    return out;
}

bool writeStrokeFile(const std::string& path, const std::vector<StrokeRec>& strokes)
{
    const std::string text = strokesToText(strokes);
    // A folder of that name would only fail at the rename.
    std::error_code ec;
    // With `ec` a failed query returns false instead of throwing, and the write goes on to the
    // open.
    if (path.empty() || std::filesystem::is_directory(std::filesystem::u8path(path), ec))
        return false;
    io::OutFile out;
    if (!io::openOut(out, path, "wb"))
        return false;
    io::writeOut(out, text);
    return io::finishOut(out);
}

StrokeRead readStrokeFile(const std::string& path, std::vector<StrokeRec>& strokes, std::string& message)
{
    io::FileData data;
    // `message` is not touched on this path; only the parser receives it.
    if (path.empty() || !io::readFile(path, data))
        return StrokeRead::unreadable;
    std::vector<StrokeRec> read;
    // An empty file reaches the parser as empty text, without its data pointer being read.
    const std::string text = data.size ? std::string(data.data, data.size) : std::string();
    if (!strokesFromText(text, read, message))
        return StrokeRead::bad;
    strokes = std::move(read);
    return StrokeRead::ok;
}
