// The Library: its folders under the configuration folder, the alpha,
// texture and preset lists read from them at start, and the pictures added
// while the program runs (imported files and pictures made in the program).
#include "app/library.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "app/app.h"
#include "core/io_util.h"
#include "sculpt/png_write.h"

namespace fs = std::filesystem;

namespace
{
// Fills the in-memory alpha, texture and preset lists from built-in pictures and the Library
// folders, and keeps lists, files, commands and the brush in step as pictures are added.
// loadLibrary clears and rebuilds the lists; importImage copies a picture file in and updates the
// list entry of that name. keepImage writes pixels made in the program as a PNG and hands its path
// to importImage, so both ways share one list update. The picture's name ties together the list
// entry, the thumbnail key and the command. Projects are not kept in these lists: listProjects
// follows their folder through a watch.
const char* const kLibraryFolders[] = {"Projects", "Brushes", "Alphas", "Textures", "Materials"};

const char* folderOf(bool texture) { return texture ? "Textures" : "Alphas"; }
const char* kindWord(bool texture) { return texture ? "texture" : "alpha"; }

// The folder's entries that `keep` accepts, in file-name order (component
// by component, by character codes). Reading stops at the first error.
template <class Keep>
std::vector<fs::path> sortedEntries(const std::string& dir, Keep keep)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(dir), ec);
    // A folder that is missing or cannot be opened sets ec at construction, so the result is empty
    // and nothing is thrown. An error midway keeps the entries read so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (keep(it->path().filename().u8string())) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Decodes the pictures on several threads and appends the readable ones in
// the order given.
void appendPictures(std::vector<App::LibImage>& list, const std::vector<fs::path>& files, bool color)
{
    // One slot per file: each thread writes only its own slot, so no lock is needed, and the
    // shared list is touched only after the parallel loop. Files are handed out one at a time
    // because decoding times differ.
    std::vector<BrushImagePtr> pics(files.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < int64_t(files.size()); ++i) {
        std::string error;
        pics[size_t(i)] = loadBrushImage(files[size_t(i)].u8string(), color, error);
    }
    // A picture that failed to decode left a null slot and is passed over; its error text is
    // dropped.
    for (size_t i = 0; i < files.size(); ++i)
        if (pics[i]) list.push_back({pics[i]->name, files[i].u8string(), pics[i]});
}

// Copies the file through a temporary name beside the destination, so a
// failed copy leaves the file that was there.
void copyInto(const fs::path& from, const fs::path& to)
{
    fs::path temp = to;
    // The process id keeps two running programs from writing the same temporary file. A leftover
    // such as wood.png.part1234 has the extension ".part1234", so isPictureFile does not list it.
    temp += ".part" + std::to_string(getpid());
    std::error_code ec;
    // The rename stays inside one folder and replaces the destination in a single step. It runs
    // only after a complete copy; ec then tells of a failure in either step.
    if (fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) fs::rename(temp, to, ec);
    if (ec) fs::remove(temp, ec);
}
}  // namespace

// Works byte by byte, which suits UTF-8, since the bytes of multi-byte characters never equal
// these ASCII signs. "a/b:c" becomes "a_b_c". An empty name stays empty, and names made of dots
// pass unchanged, so callers add their own extension.
std::string cleanFileName(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '\0' || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return out;
}

std::string lowerExtension(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    // "a.tar.PNG" gives ".png", while "README" and ".png" give nothing.
    if (dot == std::string::npos || dot == 0) return "";
    return lowerOf(fileName.substr(dot));
}

bool isPictureFile(const std::string& fileName)
{
    const std::string e = lowerExtension(fileName);
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".bmp" || e == ".tga";
}

bool isProjectFile(const std::string& fileName)
{
    return lowerExtension(fileName) == ".dskvo";
}

// Between calls the caller must hand back names as it was left: the update path relies on its sort
// order and corrects it in place.
void listProjects(DirWatch& watch, const std::string& dir, std::vector<std::string>& names)
{
    std::vector<std::string> changed;
    if (!dirwatch::take(watch, dir, changed)) {
        // Watch first, then list: nothing that changes after the listing
        // began goes unnoticed.
        dirwatch::start(watch, dir);
        names.clear();
        for (const fs::path& p : sortedEntries(dir, isProjectFile)) names.push_back(p.filename().u8string());
        return;
    }
    // A notice only says which name to look at; the disk as it is now decides whether to insert or
    // erase. A name reported twice, or created and deleted again, therefore still ends up right.
    for (const std::string& name : changed) {
        if (!isProjectFile(name)) continue;
        const auto at = std::lower_bound(names.begin(), names.end(), name);
        const bool listed = at != names.end() && *at == name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present, just as it
        // does in the full listing.
        const bool here = fs::exists(fs::symlink_status(fs::u8path(dir) / fs::u8path(name), ec));
        if (here && !listed) names.insert(at, name);
        if (!here && listed) names.erase(at);
    }
}

bool writeTextFile(const std::string& path, const std::string& text)
{
    io::OutFile out;
    if (!io::openOut(out, path, "wb")) return false;
    io::writeOut(out, text);
    return io::finishOut(out);
}

bool readTextFile(const std::string& path, std::string& text)
{
    io::FileData data;
    if (!io::readFile(path, data)) return false;
    text.assign(data.begin(), data.end());
    return true;
}

std::string App::libraryDir(const std::string& sub) const
{
    fs::path p = fs::u8path(configDir) / "Library";
    // Appending an empty part would leave a trailing separator on the path, so an empty sub
    // returns the Library folder itself.
    if (!sub.empty()) p /= fs::u8path(sub);
    return p.u8string();
}

// Run mode still reads the folders, but it creates none and makes no thumbnails. The lists are
// emptied first, so a further call rebuilds them without doubling entries.
void App::loadLibrary()
{
    // Without a configuration folder there is no Library on disk.
    const bool onDisk = !configDir.empty();
    if (onDisk && !runMode)
        for (const char* sub : kLibraryFolders) {
            std::error_code ec;
            fs::create_directories(fs::u8path(libraryDir(sub)), ec);
        }
    libAlphas.clear();
    libTextures.clear();
    libPresets.clear();
    // Built-in pictures come first and carry an empty file path, having no file in the Library.
    for (const std::string& n : builtinAlphaNames()) libAlphas.push_back({n, "", builtinAlpha(n, 256)});
    for (const std::string& n : builtinTextureNames()) libTextures.push_back({n, "", builtinTexture(n, 256)});
    if (onDisk) {
        // The last argument is the colour flag: alphas are loaded without colour, textures with
        // it.
        appendPictures(libAlphas, sortedEntries(libraryDir("Alphas"), isPictureFile), false);
        appendPictures(libTextures, sortedEntries(libraryDir("Textures"), isPictureFile), true);
        const auto isPreset = [](const std::string& n) { return lowerExtension(n) == ".dskbrush"; };
        for (const fs::path& p : sortedEntries(libraryDir("Brushes"), isPreset))
            libPresets.push_back({p.stem().u8string(), p.u8string()});
    }
    if (runMode) return;
    for (const LibImage& item : libAlphas) imageThumb("alpha:" + item.name, *item.image);
    for (const LibImage& item : libTextures) imageThumb("texture:" + item.name, *item.image);
}

Command& App::addLibraryItem(bool texture, const std::string& name)
{
    section = texture ? "Textures" : "Alphas";
    const std::string label = std::string(texture ? "Texture: " : "Alpha: ") + name;
    Command* c = nullptr;
    if (texture) {
        // The action captures the name and searches the list each time it runs. A captured pointer
        // could dangle when the vector grows, and a captured image would go stale when importImage
        // replaces it. Should two entries share a name, the later one wins.
        c = &add(
            "Texture", label.c_str(), "", 0,
            [this, name] {
                for (const LibImage& item : libTextures)
                    if (item.name == name) brush.texture = item.image;
                setTool(kBrushPaint, -1, 0, 0);
                view.paint = 1;
            },
            [this, name] { return brush.texture && brush.texture->name == name; });
    } else {
        c = &add(
            "Alpha", label.c_str(), "", 0,
            [this, name] {
                for (const LibImage& item : libAlphas)
                    if (item.name == name) setBrushAlpha(brush, item.image);
            },
            [this, name] { return brush.alpha && brush.alpha->name == name; });
    }
    // After "thumb:" this must match the key given to imageThumb, for example "alpha:Cloud".
    c->icon = std::string("thumb:") + kindWord(texture) + ":" + name;
    c->name = name;
    c->shortLabel = name;
    return *c;
}

std::string App::importImage(const std::string& path, bool texture)
{
    std::string error;
    // Decoding comes before any change, so an unreadable file leaves the folder, the lists and the
    // brush untouched.
    const BrushImagePtr pic = loadBrushImage(path, texture, error);
    if (!pic) return "error: " + error;

    const fs::path source = fs::u8path(path);
    const fs::path folder = fs::u8path(libraryDir(folderOf(texture)));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The copy keeps the source's file name. When nothing has that name yet, the equivalence test
    // below answers false and the copy goes ahead.
    const fs::path dest = fs::absolute(folder / source.filename(), ec);
    // The same file reached through another spelling or a link is never
    // copied onto itself.
    if (!fs::equivalent(source, dest, ec)) copyInto(source, dest);
    const std::string file = dest.u8string();

    std::vector<LibImage>& list = texture ? libTextures : libAlphas;
    bool found = false;
    // An entry of the same name is replaced in place and needs no new command, because the
    // existing one looks its picture up by name.
    for (LibImage& item : list)
        if (item.name == pic->name) {
            item.image = pic;
            item.file = file;
            found = true;
        }
    if (!found) {
        list.push_back({pic->name, file, pic});
        // Only a new name adds a command; the finishing, menu and hotkey passes then run again
        // over the grown set.
        addLibraryItem(texture, pic->name);
        finishCommands();
        applyMenuSpec();
        applyHotkeys();
    }
    if (!runMode) imageThumb(std::string(kindWord(texture)) + ":" + pic->name, *pic);
    if (texture) {
        brush.texture = pic;
        setTool(kBrushPaint, -1, 0, 0);
    } else {
        setBrushAlpha(brush, pic);
    }
    return std::string("the ") + kindWord(texture) + " " + pic->name + " is in the Library and on the brush";
}

// Returns the name actually used, which may carry a number, or a text beginning with "error".
std::string App::keepImage(const BrushImage& image, const std::string& name, bool texture)
{
    const fs::path folder = fs::u8path(libraryDir(folderOf(texture)));
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string base = cleanFileName(name);
    std::string chosen;
    // Tries "Cloud", then "Cloud 2" up to "Cloud 999", and takes the first with no .png entry, so
    // no existing picture is overwritten.
    for (int k = 1; k <= 999 && chosen.empty(); ++k) {
        const std::string candidate = k == 1 ? base : base + " " + std::to_string(k);
        if (!fs::exists(fs::symlink_status(folder / fs::u8path(candidate + ".png"), ec))) chosen = candidate;
    }
    if (chosen.empty()) return "error: every name from " + base + " to " + base + " 999 is taken in " + folder.u8string();

    const size_t n = size_t(image.width) * size_t(image.height);
    const std::string path = (folder / fs::u8path(chosen + ".png")).u8string();
    // Both sides are checked before n sizes the buffer, and the sample count must match, or the
    // loop would read past the end of grey.
    if (image.width < 1 || image.height < 1 || image.grey.size() != n) return "error: could not write " + path;
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const float v = image.grey[i];
        // The negated test sends NaN to 0 along with negative values. Above that, v is capped at 1
        // and rounded: 0.5 gives 128, and 1 gives 255.
        const uint8_t g = !(v >= 0) ? 0 : uint8_t(std::min(v, 1.0f) * 255 + 0.5f);
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
    }
    if (!render::writePngPixels(path, image.width, image.height, 3, rgb.data(), false))
        return "error: could not write " + path;

    // The file already lies in its Library folder, so importImage finds source and destination
    // equivalent and skips the copy. Failure is recognised by the "error" prefix, so that wording
    // has to stay.
    const std::string imported = importImage(path, texture);
    if (imported.rfind("error", 0) == 0) return imported;
    for (const LibImage& item : texture ? libTextures : libAlphas) {
        if (item.name != chosen) continue;
        if (texture) {
            brush.texture = item.image;
        } else {
            // The modifiers go back to their defaults before the alpha is set again, and
            // alphaChanged follows once both are in place.
            brush.alphaMods = AlphaMods{};
            setBrushAlpha(brush, item.image);
            alphaChanged();
        }
    }
    return chosen;
}
