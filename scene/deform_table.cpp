// The deformer table, the lookup by typed name and the Deform Noise hash.
#include "scene/deformers.h"

// Holds the fixed list of deformers and turns a typed name into a position in it. deformKind
// reduces the name to a bare key and compares that with each row's id and reduced label, so the
// ids must stay in lower case without spaces or underscores. Since the returned index stands for
// the deformer, inserting or reordering rows changes what stored indices mean. deformNoise stands
// apart from the table: it computes its value from its two arguments alone and keeps no state.
const std::vector<DeformRow>& deformList()
{
    // A function-local static is built once, also when two threads ask first.
    static const std::vector<DeformRow> rows = {
        {"unify", "Unify", "Scales the subtool so it just fits the unit box, with its middle at the center of the world",
         0, 0, true},
        {"polish", "Polish", "Evens the whole surface out. With Keep Form on it keeps the model's volume", 0, 100,
         false},
        {"polishfeatures", "Polish By Features",
         "Evens the surface out and holds polygroup borders (and creased edges) in place", 0, 100, false},
        {"polishgroups", "Polish By Groups", "Evens the surface out and makes polygroup borders run smoothly", 0, 100,
         false},
        {"polishcrisp", "Polish Crisp Edges",
         "Evens out everything between creased edges; without creases, between polygroup borders", 0, 100, false},
        {"relax", "Relax",
         "Evens out the spacing of the points by sliding them along the surface: the polygons get tidier, the form "
         "stays",
         0, 100, false},
        {"smartresym", "Smart ReSym",
         "Makes the model symmetrical again across the chosen axes by matching each point to the surface on the other "
         "side. Mask one side to keep it as it is",
         0, 0, true},
        {"resym", "ReSym",
         "Makes the model symmetrical again across the chosen axes by pairing points that lie nearly opposite each "
         "other. Mask one side to keep it as it is",
         0, 0, true},
        {"offset", "Offset", "Moves the subtool along the chosen axes (100 = its own size)", -100, 100, false},
        {"rotate", "Rotate", "Turns the subtool round the chosen axes, in degrees", -180, 180, false},
        {"size", "Size", "Stretches or shrinks the subtool along the chosen axes (100 = twice the size, -100 = flat)",
         -100, 100, false},
        {"bend", "Bend", "Bends the subtool round the chosen axis with a sharp fold in the middle", -100, 100, false},
        {"sbend", "Smooth Bend", "Bends the subtool round the chosen axis in a smooth curve", -100, 100, false},
        {"skew", "Skew", "Pushes the two halves of the subtool sideways, with a crease between them", -100, 100,
         false},
        {"sskew", "Smooth Skew", "Pushes the ends of the subtool sideways in a smooth curve", -100, 100, false},
        {"rflatten", "Radial Flatten", "Cuts the subtool to a cylinder round the chosen axis (below 0: fills it out to one)",
         -100, 100, false},
        {"flatten", "Flatten",
         "Cuts a flat face on one side of the subtool along the chosen axis (below 0: on the other side)", -100, 100,
         false},
        {"sflatten", "Spherical Flatten", "Cuts the subtool to a ball (below 0: fills it out to one)", -100, 100,
         false},
        {"twist", "Twist", "Twists the subtool round the chosen axis", -100, 100, false},
        {"taper", "Taper", "Narrows the subtool toward one end of the chosen axis (below 0: widens it)", -100, 100,
         false},
        {"squeeze", "Squeeze", "Bulges the middle of the subtool along the chosen axis (below 0: squeezes it in)", -100,
         100, false},
        {"noise", "Deform Noise", "Moves every point a random step along the chosen axes", -100, 100, false},
        {"smooth", "Deform Smooth", "Smooths the whole subtool (below 0: roughens it)", -100, 100, false},
        {"inflate", "Inflate", "Blows the subtool up along its surface (below 0: draws it in)", -100, 100, false},
        {"balloon", "Inflate Balloon",
         "Blows the subtool up like a balloon: outward from its middle as well as along its surface", -100, 100, false},
        {"spherize", "Spherize", "Turns the subtool toward a ball along the chosen axes (below 0: away from one)", -100,
         100, false},
        {"gravity", "Deform Gravity", "Lets the outer parts of the subtool sag along the chosen axis", -100, 100,
         false},
        {"perspective", "Perspective",
         "Narrows the subtool along the chosen axis as if it stretched away into the distance", -100, 100, false},
    };
    return rows;
}

namespace {

// The characters of `text` except those in `drop`, in ASCII lower case.
std::string keyOf(const char* text, const char* drop)
{
    std::string key;
    for (const char* c = text; *c; ++c)
    {
        bool dropped = false;
        for (const char* d = drop; *d && !dropped; ++d)
            dropped = *c == *d;
        // Only A to Z are changed, independent of the locale; other bytes, such as those of UTF-8
        // text, pass through as they are.
        if (!dropped)
            key += *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
    }
    return key;
}

}  // namespace

// Accepts either form of a row's name: "Polish_Groups" becomes "polishgroups" and meets the id,
// while "polish by groups" becomes "polishbygroups" and meets the label. Both give index 3. The
// match must be complete, so a shortened name is not found.
int deformKind(const std::string& name)
{
    const std::string key = keyOf(name.c_str(), " _");
    // A name made only of spaces and underscores ends up here as well.
    if (key.empty())
        return -1;
    const std::vector<DeformRow>& rows = deformList();
    // The first matching row wins, so a new id or label must not reduce to the key of an earlier
    // row. Labels lose only their spaces, so an underscore in a label could never match a typed
    // name.
    for (size_t i = 0; i < rows.size(); ++i)
        if (key == rows[i].id || key == keyOf(rows[i].label, " "))
            return int(i);
    return -1;
}

float deformNoise(uint32_t point, int axis)
{
    // Unsigned arithmetic wraps by definition, which keeps the result the same on every platform.
    // The axis adds its own offset, so one point gets separate values for its axes.
    uint32_t q = point * 0x9e3779b1u + uint32_t(axis) * 40503u;
    // The shifts fold high bits into the low ones, which matters because only the low 16 bits are
    // used at the end.
    q ^= q >> 15;
    q *= 0x85ebca77u;
    q ^= q >> 13;
    // The remainder runs from 0 to 65535, and 65535 / 32767.5 is 2, so both ends of -1 .. 1 can
    // occur. Point 0 on axis 0 hashes to 0 and gives -1.
    return float(q % 65536u) / 32767.5f - 1.0f;
}
