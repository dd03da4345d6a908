/*
 * Finds a primitive by a typed name. The name is folded to a bare lower-case key, which is
 * compared with a constant table pairing keys with argument-free builders. The first match is
 * built into the caller's mesh and its attributes are then sized; no match leaves that mesh alone.
 */
#include "ops/prim_name.h"

#include <utility>

#include "core/prim.h"
#include "ops/prim_extra.h"

namespace {

struct Shape
{
    const char* key;
    Mesh (*build)();
};

// Keys must be stored already folded, or no typed name can reach them. The empty profile of the
// sweep entries selects the default vase.
const Shape kShapes[] = {
    {"cube", [] { return prim::cube(1, 24); }},
    {"sphere", [] { return prim::sphere(1, 48); }},
    {"cylinder", [] { return prim::cylinder(0.6f, 2, 48, 16); }},
    {"cone", [] { return prim::cone(0.8f, 2, 48, 16); }},
    {"torus", [] { return prim::torus(1, 0.35f, 64, 32); }},
    {"ring", [] { return prim::torus(1, 0.35f, 64, 32); }},
    {"plane", [] { return prim::plane(2, 32); }},
    {"gear", [] { return prim::gear(1, 16, 0.4f); }},
    {"terrain", [] { return prim::terrain(2, 96, 0.5f); }},
    {"circle", [] { return prim::circle(1, 48, 8); }},
    {"helix", [] { return prim::helix(0.7f, 2, 4, 0.1f); }},
    {"spiral", [] { return prim::spiral(1, 3, 0.12f); }},
    {"arrow", [] { return prim::arrow(2, 0.4f); }},
    {"sweep", [] { return prim::sweepProfile({}, 48); }},
    {"sweepprofile", [] { return prim::sweepProfile({}, 48); }},
};

}  // namespace

bool primByName(const std::string& name, Mesh& out)
{
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == ' ')
            continue;
        // Folds ASCII letters only; other bytes, digits and hyphens included, must match exactly.
        key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    if (key.empty())
        return false;
    for (const Shape& s : kShapes) {
        if (key != s.key)
            continue;
        out = s.build();
        out.ensureAttributes();
        return true;
    }
    return false;
}
