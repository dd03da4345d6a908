// Helpers of the Library's folders and pictures that need no App: file-name
// cleaning, the picture and preset extensions, and the thumbnail pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dir_watch.h"
#include "sculpt/brushimg.h"

// The name with each of \ / : * ? " < > | and a zero byte made "_", so that
// it stays one file name inside its folder.
std::string cleanFileName(const std::string& name);

// The file name's extension from its last dot (none when that dot is the
// first character), lower-cased.
std::string lowerExtension(const std::string& fileName);
// ".png", ".jpg", ".jpeg", ".bmp" or ".tga", in any case.
bool isPictureFile(const std::string& fileName);
// ".dskvo", in any case.
bool isProjectFile(const std::string& fileName);

// The project files of a folder by file name (entries of any kind whose
// extension is ".dskvo"), sorted by character codes; a missing folder lists
// none. names holds the last listing: while the watch's notices can be
// trusted only the names they report are looked at again, else the folder
// is watched afresh and read whole.
void listProjects(DirWatch& watch, const std::string& dir, std::vector<std::string>& names);

// The 96 x 96 RGBA thumbnail of a picture, top row first: grey pictures as
// 0.86 a + 0.1, colour pictures fading to a dark grey of 0.1 where the alpha
// is 0; opaque.
std::vector<uint8_t> thumbPixels(const BrushImage& image);

// The program's mark: 96 x 96 RGBA pixels, top row first, clear corners.
const std::vector<uint8_t>& markPixels();

// Writes text to path through a temporary file renamed into place; false,
// with the file that was there kept, when a write or the close fails.
bool writeTextFile(const std::string& path, const std::string& text);
// Reads a regular file whole; false when it cannot be opened or read.
bool readTextFile(const std::string& path, std::string& text);
// Writes a picture's grey samples as an 8-bit grey PNG, top row first
// (through a temporary file); false when it cannot be written.
bool writeAlphaPng(const BrushImage& pic, const std::string& path);

constexpr int kThumbSize = 96;
constexpr int kRenderThumbSize = 128;
