// Pieces of the ball-figure display and solid.
#pragma once

#include "core/mesh.h"

// Appends one piece made from the unit template sphere to out: without b a
// ball at a of radius ra; with b a link from a (radius ra) to b (radius rb),
// the template's upper half capping b and its lower half capping a. Every
// point takes the colour, every face the group. A link whose ends coincide
// adds nothing.
void lump(Mesh& out, const Mesh& sphere, vec3 a, float ra, const vec3* b, float rb, vec3 colour, int group);
