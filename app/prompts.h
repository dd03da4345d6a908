// File prompts and document actions: the pieces that do not need a window.
#pragma once

#include <string>

#include "core/mesh.h"

struct Scene;

// A path typed into the prompt, read as a file dialog returns it: blanks
// around it and one pair of enclosing double quotes dropped, "~" and "~/"
// the home folder, a relative path made absolute, and for a save a file name
// without an extension given defaultExt. Empty when nothing but blanks was
// typed.
std::string typedPath(const std::string& typed, bool save, const std::string& defaultExt);

// Every shown subtool's current level in list order as one mesh of points
// and faces only (the print export).
Mesh printMesh(const Scene& scene);
