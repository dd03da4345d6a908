// Shapes by the names users type: one table maps a loosely written name to a
// primitive builder with fixed sizes, so every command that offers a shape by
// name builds the same shape at the same size.
#pragma once

#include <string>

#include "core/mesh.h"

// Builds the shape `name` names into `out` (replacing all it held, its name
// included) with its attributes sized; false, `out` untouched, when no shape
// has that name. The name is matched without case, blanks or underscores.
bool primByName(const std::string& name, Mesh& out);
