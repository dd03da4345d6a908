// The procedural stamp shapes: a distance value over the stamp's unit disc
// and the height profile that turns it into relief.
#pragma once

#include <string>

// One shape: "spiral", "swirl", "ring", "disc", "rivet", "diamond", "square"
// or "cross" (compared exactly); any other name has height 0 everywhere.
struct StampShape
{
    std::string name;
    float pitch = 0.3f;  // radial distance between two turns of a spiral arm
    int kind = -1;       // index in the list above, -1 for another name

    StampShape() = default;
    explicit StampShape(const std::string& shapeName);

    // The distance value at (x, y) of the unit disc; 9 for another name.
    float d(float x, float y) const;
    // The height of distance value d; finite for every finite d.
    float h(float d) const;
    // h(d(x, y)).
    float height(float x, float y) const { return h(d(x, y)); }
};

// The unfiltered height of the named shape at (x, y); 0 for another name.
float stampHeight(const std::string& name, float x, float y);

// The shape's index in the list above (-1 for any other name), and the
// height by index, for loops that resolve the name once.
int stampShape(const std::string& name);
float stampHeightOf(int shape, float x, float y);
