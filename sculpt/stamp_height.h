// Heights of the procedural stamp shapes, unfiltered.
#pragma once

#include <string>

// The height 0..1 of stamp shape `name` ("spiral", "swirl", "ring", "disc",
// "rivet", "diamond", "square", "cross") at (x, y) of its square [-1, 1]^2;
// 0 for any other name.
float stampHeight(const std::string& name, float x, float y);

// The shape's index in the list above (-1 for any other name), and the
// height by index, for loops that resolve the name once.
int stampShape(const std::string& name);
float stampHeightOf(int shape, float x, float y);
