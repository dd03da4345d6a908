// Acceptance tests of the project file, shared by its writer and reader.
#include <cmath>
#include <cstring>

#include "scene/project.h"

namespace project {

// Holds the section tags and the limits that decide whether stored data may be used. The tests
// only look at their arguments and change nothing, so writer and reader reach the same verdict on
// the same data. Comparisons are arranged so that negative numbers, values that are not numbers
// and large products fail instead of wrapping around.
const char* const kTags[16] = {"DSKX0003", "DSKM0001", "DSKC0001", "DSKY0001", "DSKS0001", "DSKQ0001",
                               "DSKK0001", "DSKF0001", "DSKA0001", "DSKN0001", "DSKC0001", "DSKG0001",
                               "DSKK0001", "DSKT0001", "DSKU0001", "DSKX0001"};

bool facesFit(const std::vector<Face>& faces, size_t V)
{
    const long F = long(faces.size());
    const int64_t n = int64_t(V);
    int bad = 0;
#pragma omp parallel for schedule(static) reduction(| : bad) if (F >= 65536)
    // A parallel loop cannot return early, so each face adds its verdict to one flag.
    for (long i = 0; i < F; ++i)
    {
        const Face& f = faces[size_t(i)];
        bad |= int(f[0] < 0 || f[0] >= n || f[1] < 0 || f[1] >= n || f[2] < 0 || f[2] >= n || f[3] >= n);
    }
    return bad == 0;
}

bool detailFits(const SubTool::LevelSync& d, size_t V)
{
    return d.positions.size() == V && d.colors.size() == V && d.mask.size() == V;
}

bool ballsFit(const std::vector<MorvBall>& balls)
{
    for (size_t k = 0; k < balls.size(); ++k)
    {
        const MorvBall& b = balls[k];
        // Written as !(radius > 0) so that a NaN radius fails too. Parents come earlier in the
        // list, which rules out cycles; ball 0 can only have -1.
        if (b.parent < -1 || int64_t(b.parent) >= int64_t(k) || !(b.radius > 0) || !std::isfinite(b.radius) ||
            !std::isfinite(b.center.x) || !std::isfinite(b.center.y) || !std::isfinite(b.center.z))
            return false;
    }
    return true;
}

bool edgesFit(const std::vector<std::array<int32_t, 2>>& edges, size_t V)
{
    // Negative ends are refused before the larger end is cast to unsigned.
    for (const auto& e : edges)
        if (e[0] < 0 || e[1] < 0 || uint64_t(e[0] > e[1] ? e[0] : e[1]) >= V)
            return false;
    return true;
}

bool groomFits(int64_t rings, int64_t sides, int64_t tip, uint64_t strands, size_t V)
{
    if (strands == 0 || rings < 2 || rings > 64 || sides < 2 || sides > 8 || (tip != 0 && tip != 1))
        return false;
    // Between 4 and 513 after the range test, so the division below is never by zero. 100 strands
    // of 8 rings, 3 sides and a tip need 100 * 25 = 2500 points.
    const uint64_t perStrand = uint64_t(rings * sides + tip);
    return strands <= UINT64_MAX / perStrand && strands * perStrand == uint64_t(V);
}

bool pictureFits(int64_t width, int64_t height, uint64_t bytes)
{
    return width >= 1 && width <= kMaxPicture && height >= 1 && height <= kMaxPicture &&
           bytes == uint64_t(width) * uint64_t(height) * 3;
}

std::string message(ReadResult r, const std::string& path)
{
    switch (r)
    {
    case ReadResult::Ok: return std::string();
    case ReadResult::CannotOpen: return "Cannot open " + path;
    case ReadResult::NotProject: return "Not an Daskolin project";
    // Leaves the switch for the damaged text below.
    case ReadResult::Damaged: break;
    }
    return "Project file is damaged: " + path;
}

}  // namespace project
