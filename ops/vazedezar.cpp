// Detail tiles: the five tile shapes, their placement on base faces and the
// full and incremental builds of the tiled mesh.
#include "ops/vazedezar.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace micro {

namespace {

// Covers each base face that is not masked plain with a copy of one small tile mesh, bent to the
// face and raised along its normals. build counts the tiles into Layout's prefix sums, which fix
// where each tile's points and faces sit after the base's own, then sizes the arrays and fills the
// tiles side by side. update uses the same Layout to move only the tiles of listed faces, leaving
// faces and adjacency as they are. It therefore needs the tiled mesh and Layout of an earlier
// build over the same base faces.
constexpr float kPi = 3.14159265358979f;
// Face loops below this many faces run on the calling thread.
constexpr int kParallelFaces = 2048;
// Tiles placed again after a dab, from this many on the team.
constexpr long kParallelTiles = 256;

// A tile with the bilinear weights of each of its points: clamped (normal,
// colour, mask) and not clamped (position).
struct Tile
{
    // Points are in tile space: x and y run from 0 to 1 across the base face and may go beyond it,
    // z is the height before scaling.
    TileMesh mesh;
    // Both are indexed like mesh.positions, with the four weights in base corner order.
    std::vector<std::array<float, 4>> clamped, open;
    // The tile's own packed point-to-face and neighbour tables.
    std::vector<int> faceStart, faceItems, nbrStart, nbrItems;
};

// A dome of six rings of 16 points (0 to 95) closed by point 96 at the top, giving 80 quads and 16
// triangles.
TileMesh studs()
{
    TileMesh t;
    for (int j = 0; j <= 5; ++j)
        for (int k = 0; k < 16; ++k)
        {
            // The factor 0.92 stops the last ring at about 83 degrees, radius about 0.043, so its
            // 16 points stay apart and the cap triangles keep some area. The lowest ring lies at z
            // = -0.03, just under the base face.
            const float a = float(j) * (kPi / 2) / 5 * 0.92f, phi = float(k) * 2 * kPi / 16;
            t.positions.push_back(vec3(0.5f + 0.34f * std::cos(a) * std::cos(phi),
                                       0.5f + 0.34f * std::cos(a) * std::sin(phi), 0.34f * std::sin(a) - 0.03f));
        }
    t.positions.push_back(vec3(0.5f, 0.5f, 0.31f));
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 16; ++k)
        {
            const int k1 = (k + 1) % 16;
            t.faces.push_back({16 * j + k, 16 * j + k1, 16 * (j + 1) + k1, 16 * (j + 1) + k});
        }
    for (int k = 0; k < 16; ++k)
        t.faces.push_back({80 + k, 80 + (k + 1) % 16, 96, -1});
    return t;
}

// A curved sheet with thickness: points 0 to 80 are the upper 9 x 9 grid and 81 to 161 the lower
// one at the same u and v, so adding 81 to an index steps from the top to the point below it.
TileMesh scales()
{
    TileMesh t;
    t.positions.resize(162);
    for (int j = 0; j <= 8; ++j)
        for (int k = 0; k <= 8; ++k)
        {
            const float s = float(j) / 8, c = float(k) / 4 - 1;
            // Half the width of row s: 0.56 at s = 0 and 0 at s = 1, where all nine points of a
            // row meet at u = 0.5. The max keeps rounding from handing sqrt a negative number.
            const float w = 0.56f * std::sqrt(std::max(0.0f, 1 - s * s * s * s));
            // v runs from -0.06 to 1.18, so a scale reaches over the face beyond its far side.
            // This overhang is what the unclamped weights are for.
            const float v = 1.24f * s - 0.06f, u = 0.5f + c * w;
            const float round = std::sqrt(std::max(0.0f, 1 - c * c));
            t.positions[size_t(9 * j + k)] = vec3(u, v, 0.05f + (0.08f + 0.26f * s) * round);
            t.positions[size_t(81 + 9 * j + k)] = vec3(u, v, 0.03f + 0.2f * s * round);
        }
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
        {
            const int a = 9 * j + k;
            t.faces.push_back({a, a + 1, a + 10, a + 9});
        }
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
        {
            const int a = 81 + 9 * j + k;
            // The lower grid lists its corners in the reverse order of the upper one, so that it
            // faces the other way.
            t.faces.push_back({a, a + 9, a + 10, a + 1});
        }
    for (int j = 0; j < 8; ++j)
    {
        const int a = 9 * j;
        // Side walls along columns 0 and 8 join both grids. Each runs along the shared edge
        // against the direction of the neighbouring grid face, which keeps the winding consistent.
        t.faces.push_back({a, a + 9, a + 90, a + 81});
        t.faces.push_back({a + 8, a + 89, a + 98, a + 17});
    }
    return t;
}

// A ring of 18 sections with 6 points each, tilted by alpha about the u axis. With radius 0.6 plus
// 0.065 around 0.5 it spans u from -0.165 to 1.165 and so reaches into the neighbouring faces.
TileMesh chain()
{
    TileMesh t;
    const float alpha = 0.55f;
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 6; ++j)
        {
            const float th = float(i) * 2 * kPi / 18, phi = float(j) * 2 * kPi / 6;
            const float rho = 0.6f + 0.065f * std::cos(phi);
            const float a = rho * std::cos(th), b = rho * std::sin(th), c = 0.065f * std::sin(phi);
            t.positions.push_back(vec3(0.5f + a, 0.5f + b * std::cos(alpha) - c * std::sin(alpha),
                                       0.3f + b * std::sin(alpha) + c * std::cos(alpha)));
        }
    for (int i = 0; i < 18; ++i)
    {
        const int i1 = (i + 1) % 18;
        for (int j = 0; j < 6; ++j)
        {
            const int j1 = (j + 1) % 6;
            t.faces.push_back({6 * i + j, 6 * i + j1, 6 * i1 + j1, 6 * i1 + j});
        }
    }
    return t;
}

// Two crossing strands of 78 points each (13 sections of 6): strand 0 runs along u, strand 1 along
// v.
TileMesh weave()
{
    TileMesh t;
    t.positions.resize(156);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i <= 12; ++i)
            for (int j = 0; j < 6; ++j)
            {
                const float s = float(i) / 12, phi = float(j) * 2 * kPi / 6;
                const float m = 0.5f + 0.21f * std::cos(phi), e = 0.045f * std::sin(phi);
                // The strands wave in opposite directions. At s = 0 and 1 strand 0 has its centre
                // at 0.185 and strand 1 at 0.035; at s = 0.5, where they cross, the heights are
                // swapped. Equal heights at both ends let strands meet across neighbouring tiles.
                const float g = 0.075f * std::cos(2 * kPi * s);
                t.positions[size_t(78 * d + 6 * i + j)] =
                    d == 0 ? vec3(s, m, 0.11f + g + e) : vec3(m, s, 0.11f - g + e);
            }
    for (int d = 0; d < 2; ++d)
    {
        const int b = 78 * d;
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 6; ++j)
            {
                const int j1 = (j + 1) % 6;
                t.faces.push_back({b + 6 * i + j, b + 6 * i + j1, b + 6 * (i + 1) + j1, b + 6 * (i + 1) + j});
            }
    }
    return t;
}

// Rings 0 and 1 share the outer outline and make the upright wall from -0.02 to 0.09; ring 2 is
// inset to 0.11 .. 0.89 at height 0.13, which makes the bevel. Nine quads, with no bottom.
TileMesh plates()
{
    TileMesh t;
    const float lo[2] = {0.07f, 0.11f}, hi[2] = {0.93f, 0.89f};
    const float h[3] = {-0.02f, 0.09f, 0.13f};
    for (int ring = 0; ring < 3; ++ring)
    {
        const int r = ring == 2 ? 1 : 0;
        t.positions.push_back(vec3(lo[r], lo[r], h[ring]));
        t.positions.push_back(vec3(hi[r], lo[r], h[ring]));
        t.positions.push_back(vec3(hi[r], hi[r], h[ring]));
        t.positions.push_back(vec3(lo[r], hi[r], h[ring]));
    }
    for (int k = 0; k < 4; ++k)
    {
        const int k1 = (k + 1) % 4;
        t.faces.push_back({k, k1, 4 + k1, 4 + k});
        t.faces.push_back({4 + k, 4 + k1, 8 + k1, 8 + k});
    }
    t.faces.push_back({8, 9, 10, 11});
    return t;
}

Tile withWeights(TileMesh m)
{
    Tile t;
    t.mesh = std::move(m);
    for (const vec3& p : t.mesh.positions)
    {
        // The weights follow the corners (0,0), (1,0), (1,1), (0,1) and sum to 1. A scale point at
        // u = 0.5, v = -0.06 has open weights 0.53, 0.53, -0.03, -0.03, which carry its position
        // past the side; clamped they are 0.5, 0.5, 0, 0, so colours and masks stay within the
        // range of the corners.
        const float u = p.x, v = p.y;
        t.open.push_back({(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v});
        const float cu = std::min(1.0f, std::max(0.0f, u)), cv = std::min(1.0f, std::max(0.0f, v));
        t.clamped.push_back({(1 - cu) * (1 - cv), cu * (1 - cv), cu * cv, (1 - cu) * cv});
    }
    packAdjacency(int(t.mesh.positions.size()), t.mesh.faces, t.faceStart, t.faceItems, t.nbrStart, t.nbrItems);
    return t;
}

// The table is built once, on the first call, and the references handed out stay valid until the
// program ends. A kind out of range gives the nearest tile.
const Tile& tile(int kind)
{
    static const std::array<Tile, kTileKinds> table = {
        {withWeights(studs()), withWeights(scales()), withWeights(chain()), withWeights(weave()),
         withWeights(plates())}};
    return table[size_t(std::min(kTileKinds - 1, std::max(0, kind)))];
}

int clampKind(int kind) { return std::min(kTileKinds - 1, std::max(0, kind)); }

// A NaN or infinite size becomes 1; other values are held within 0.2 .. 3. The finite test comes
// first because min and max do not filter NaN reliably.
float clampSize(float size)
{
    if (!std::isfinite(size))
        return 1.0f;
    return std::min(3.0f, std::max(0.2f, size));
}

// Writes the tile faces of base face j (indices raised by its first tile point).
void writeTileFaces(const Tile& t, int j, const Layout& layout, Mesh& tiled)
{
    const int v0 = layout.vertStart[size_t(j)];
    Face* out = tiled.faces.data() + layout.faceStart[size_t(j)];
    int* words = tiled.groups.data() + layout.faceStart[size_t(j)];
    for (size_t q = 0; q < t.mesh.faces.size(); ++q)
    {
        const Face& f = t.mesh.faces[q];
        // A triangle's -1 in the fourth slot marks it as a triangle and must not be raised with
        // the real indices.
        out[q] = {f[0] + v0, f[1] + v0, f[2] + v0, f[3] < 0 ? -1 : f[3] + v0};
        words[q] = 1;
    }
}

// Packed tables of the base's own points, sized before the tiled mesh.
struct BaseTables
{
    std::vector<int> faceStart, faceItems, nbrStart, nbrItems;
};

// Writes tile j's runs of the tiled mesh's packed tables as buildAdjacency
// makes them, without its search: tiles share no points, so the base's
// points keep the base's tables and every tile's points take the tile's
// tables raised by its first point and first face. Tiles come after the
// base in point order, so tile k's runs start after the base's and k tiles'.
void writeTileTables(const Tile& t, int j, int V, const BaseTables& bt, const Layout& layout, Mesh& tiled)
{
    const int tp = int(t.mesh.positions.size());
    const int tc = int(t.faceItems.size()), tn = int(t.nbrItems.size());
    const int v0 = layout.vertStart[size_t(j)], f0 = layout.faceStart[size_t(j)];
    // Tiles all have tp points, so the division is exact and gives the number of tiles before this
    // one, plain faces not counted. With V = 100, tp = 12 and v0 = 124, k is 2 and the tile's runs
    // start two tiles' worth of items after the base's.
    const int64_t k = (v0 - V) / tp;
    const int c0 = int(int64_t(bt.faceItems.size()) + k * tc), n0 = int(int64_t(bt.nbrItems.size()) + k * tn);
    int* fs = tiled.vertFaceStart.data() + v0;
    int* ns = tiled.vertNbrStart.data() + v0;
    for (int i = 0; i < tp; ++i)
    {
        // Only the starts are written. The end of the last point's run is the start of the next
        // tile, or for the last tile the closing entry that build sets.
        fs[i] = c0 + t.faceStart[size_t(i)];
        ns[i] = n0 + t.nbrStart[size_t(i)];
    }
    int* fi = tiled.vertFaces.data() + c0;
    int* ni = tiled.vertNbrs.data() + n0;
    for (int i = 0; i < tc; ++i)
        fi[i] = t.faceItems[size_t(i)] + f0;
    for (int i = 0; i < tn; ++i)
        ni[i] = t.nbrItems[size_t(i)] + v0;
}

// Tests the face against the base and against the layout, so that vertStart[j], vertStart[j + 1]
// and plain[j] can all be read.
bool tileFaceValid(const Mesh& base, const Layout& layout, int j)
{
    return j >= 0 && size_t(j) < base.faces.size() && size_t(j) + 1 < layout.vertStart.size() &&
           size_t(j) < layout.plain.size();
}

}  // namespace

const char* tileName(int kind)
{
    static const char* const names[kTileKinds] = {"studs", "scales", "chain", "weave", "plates"};
    return kind >= 0 && kind < kTileKinds ? names[kind] : "?";
}

// The match is exact, including case. Several names lead to the same tile; an unknown name gives
// -1, which tile and clampKind would turn into tile 0, so test for it first.
int tileFromName(const std::string& name)
{
    static const struct
    {
        const char* name;
        int kind;
    } names[] = {{"studs", 0}, {"scales", 1}, {"chain", 2}, {"rings", 2}, {"chainmail", 2},
                 {"weave", 3}, {"fabric", 3}, {"plates", 4}};
    for (const auto& n : names)
        if (name == n.name)
            return n.kind;
    return -1;
}

int tilePolys(int kind) { return int(tile(kind).mesh.faces.size()); }

const TileMesh& tileMesh(int kind) { return tile(kind).mesh; }

// Plain means a mean corner mask of at least 0.5: a quad with masks 1, 1, 0, 0 averages exactly
// 0.5 and gets no tile. The mask must have an entry per point, which plainFaces checks before
// calling.
uint8_t facePlain(const Mesh& mesh, int face)
{
    const Face& f = mesh.faces[size_t(face)];
    const int n = Mesh::cornerCount(f);
    float sum = 0;
    for (int k = 0; k < n; ++k)
        sum += mesh.mask[size_t(f[size_t(k)])];
    return sum / float(n) >= 0.5f ? 1 : 0;
}

std::vector<uint8_t> plainFaces(const Mesh& mesh)
{
    std::vector<uint8_t> plain(mesh.faces.size(), 0);
    // Without a full mask no face is plain, so every face gets a tile.
    if (mesh.mask.size() != mesh.positions.size())
        return plain;
    const long F = long(mesh.faces.size());
#pragma omp parallel for schedule(static, 4096) if (F >= 65536)
    for (long j = 0; j < F; ++j)
        plain[size_t(j)] = facePlain(mesh, int(j));
    return plain;
}

// Writes positions, colours and masks of one tile into the points Layout reserves for it. It reads
// only the base and the layout, so different tiles can be placed at the same time; the face must
// not be plain and the arrays must already be sized.
void placeTile(const Mesh& base, int j, const Layout& layout, Mesh& tiled)
{
    const Tile& t = tile(layout.tile);
    const Face& f = base.faces[size_t(j)];
    const bool tri = f[3] < 0;
    // A triangle repeats its third corner, so the tile's whole v = 1 side shrinks to that corner.
    const int corners[4] = {f[0], f[1], f[2], tri ? f[2] : f[3]};

    // Scales and rings point down the mesh's -y (slightly towards +z).
    int rot = 0;
    if (!tri && (layout.tile == 1 || layout.tile == 2))
    {
        const vec3 want(0, -1, 0.3f);
        float best = -1e30f;
        for (int r = 0; r < 4; ++r)
        {
            const vec3 p0 = base.positions[size_t(f[size_t(r % 4)])];
            const vec3 p1 = base.positions[size_t(f[size_t((r + 1) % 4)])];
            const vec3 p2 = base.positions[size_t(f[size_t((r + 2) % 4)])];
            const vec3 p3 = base.positions[size_t(f[size_t((r + 3) % 4)])];
            // The direction in which the tile's v would run if corner r came first, from the
            // middle of side r to the middle of the opposite side. For the unit square in the xy
            // plane, counter-clockwise from the origin, the scores are -1, 0, 1, 0, so rot becomes
            // 2.
            const vec3 d = (p2 + p3) * 0.5f - (p0 + p1) * 0.5f;
            const float len = length(d);
            if (len < 1e-20f)
                continue;
            const float score = dot(d, want) / len;
            if (r == 0)
                best = score;
            else if (score > best + 1e-4f)
            {
                best = score;
                rot = r;
            }
        }
    }

    const bool hasNormals = base.normals.size() == base.positions.size();
    const bool hasColors = base.colors.size() == base.positions.size();
    const bool hasMask = base.mask.size() == base.positions.size();
    vec3 P[4], N[4], C[4];
    float M[4];
    for (int k = 0; k < 4; ++k)
    {
        const size_t p = size_t(corners[(rot + k) % 4]);
        P[k] = base.positions[p];
        N[k] = hasNormals ? base.normals[p] : vec3(0, 0, 1);
        C[k] = hasColors ? base.colors[p] : vec3(1, 1, 1);
        M[k] = hasMask ? base.mask[p] : 0.0f;
    }
    // The mean side length makes tile height follow face size; size scales the height only, not
    // the outline. A square of side 2 at size 1 lifts the stud's top by 0.31 * 2 = 0.62. In a
    // triangle the repeated corner adds a side of length 0, so three unit sides give 0.75.
    const float E = (length(P[1] - P[0]) + length(P[2] - P[1]) + length(P[3] - P[2]) + length(P[0] - P[3])) / 4;
    const float lift = layout.size * E;

    const size_t first = size_t(layout.vertStart[size_t(j)]);
    const size_t tp = t.mesh.positions.size();
    vec3* pos = tiled.positions.data() + first;
    vec3* col = tiled.colors.data() + first;
    float* msk = tiled.mask.data() + first;
    for (size_t i = 0; i < tp; ++i)
    {
        const std::array<float, 4>& w = t.clamped[i];
        const std::array<float, 4>& o = t.open[i];
        vec3 n = N[0] * w[0] + N[1] * w[1] + N[2] * w[2] + N[3] * w[3];
        const float nl = length(n);
        // Corner normals that cancel out would divide by almost zero, so the tile point falls back
        // to +z.
        n = nl > 1e-20f ? n / nl : vec3(0, 0, 1);
        pos[i] = P[0] * o[0] + P[1] * o[1] + P[2] * o[2] + P[3] * o[3] + n * (t.mesh.positions[i].z * lift);
        col[i] = C[0] * w[0] + C[1] * w[1] + C[2] * w[2] + C[3] * w[3];
        msk[i] = M[0] * w[0] + M[1] * w[1] + M[2] * w[2] + M[3] * w[3];
    }
}

// Fills `layout` as well as returning the mesh; keep both together for update.
Mesh build(const Mesh& base, int kind, float size, Layout& layout)
{
    layout.tile = clampKind(kind);
    layout.size = clampSize(size);
    layout.plain = plainFaces(base);
    const Tile& t = tile(layout.tile);
    const int tp = int(t.mesh.positions.size()), tf = int(t.mesh.faces.size());

    const size_t V = base.positions.size(), F = base.faces.size();
    layout.vertStart.resize(F + 1);
    layout.faceStart.resize(F + 1);
    int64_t vc = int64_t(V), fc = int64_t(F);
    for (size_t j = 0; j < F; ++j)
    {
        // A plain face adds nothing, so its start equals the next one. With V = 8, three faces and
        // a 12-point, 9-face tile, where only face 1 is plain, vertStart is 8, 20, 20, 32 and
        // faceStart is 3, 12, 12, 21.
        layout.vertStart[j] = int(vc);
        layout.faceStart[j] = int(fc);
        if (!layout.plain[j])
        {
            vc += tp;
            fc += tf;
        }
    }
    layout.vertStart[F] = int(vc);
    layout.faceStart[F] = int(fc);

    BaseTables bt;
    packAdjacency(int(V), base.faces, bt.faceStart, bt.faceItems, bt.nbrStart, bt.nbrItems);
    // Needed for the exact table sizes, since the tiles later write their runs by position and do
    // not append.
    const size_t tiles = size_t(vc - int64_t(V)) / size_t(tp);
    const size_t corners = bt.faceItems.size() + tiles * t.faceItems.size();
    const size_t nbrs = bt.nbrItems.size() + tiles * t.nbrItems.size();

    // Every array is sized, its pages first written and the base's part
    // copied side by side.
    Mesh tiled;
    tiled.name = base.name;
    tiled.xf = base.xf;
    const size_t nv = size_t(vc);
    const bool large = vc + fc > 200000;
#pragma omp parallel if (large)
#pragma omp single
    {
#pragma omp task
        {
            // Each task touches its own vectors only, so they need no order among themselves. The
            // barrier at the end of the single block finishes them all before the tiles are
            // written.
            tiled.positions.resize(nv);
            std::copy(base.positions.begin(), base.positions.end(), tiled.positions.begin());
        }
#pragma omp task
        {
            tiled.colors.resize(nv, vec3(1, 1, 1));
            if (base.colors.size() == V)
                std::copy(base.colors.begin(), base.colors.end(), tiled.colors.begin());
        }
#pragma omp task
        {
            tiled.mask.resize(nv, 0.0f);
            if (base.mask.size() == V)
                std::copy(base.mask.begin(), base.mask.end(), tiled.mask.begin());
        }
#pragma omp task
        {
            tiled.faces.resize(size_t(fc));
            std::copy(base.faces.begin(), base.faces.end(), tiled.faces.begin());
        }
#pragma omp task
        {
            tiled.groups.resize(size_t(fc), 0);
            // Missing group entries stay 0, and entries beyond the face count are dropped.
            std::copy(base.groups.begin(), base.groups.begin() + long(std::min(base.groups.size(), F)),
                      tiled.groups.begin());
        }
#pragma omp task
        tiled.normals.resize(nv);
#pragma omp task
        {
            tiled.vertFaceStart.resize(nv + 1);
            std::copy(bt.faceStart.begin(), bt.faceStart.end(), tiled.vertFaceStart.begin());
            // Closes the last point's run. With no tiles at all it repeats the base's own closing
            // value.
            tiled.vertFaceStart[nv] = int(corners);
            tiled.vertNbrStart.resize(nv + 1);
            std::copy(bt.nbrStart.begin(), bt.nbrStart.end(), tiled.vertNbrStart.begin());
            tiled.vertNbrStart[nv] = int(nbrs);
        }
#pragma omp task
        {
            tiled.vertFaces.resize(corners);
            std::copy(bt.faceItems.begin(), bt.faceItems.end(), tiled.vertFaces.begin());
        }
#pragma omp task
        {
            tiled.vertNbrs.resize(nbrs);
            std::copy(bt.nbrItems.begin(), bt.nbrItems.end(), tiled.vertNbrs.begin());
        }
#pragma omp task
        tiled.overflowSlot.assign(nv, -1);
    }

    const long nf = long(F);
#pragma omp parallel for schedule(static, 256) if (nf >= kParallelFaces)
    // Each tile writes only the ranges its starts reserve, so the iterations share no output.
    for (long j = 0; j < nf; ++j)
    {
        if (layout.plain[size_t(j)])
            continue;
        writeTileFaces(t, int(j), layout, tiled);
        writeTileTables(t, int(j), int(V), bt, layout, tiled);
        placeTile(base, int(j), layout, tiled);
    }

    // Only drawn: adjacency (for normals and later partial updates) and
    // normals, no BVH.
    tiled.ensureAttributes();
    tiled.computeNormals();
    // Base points take the base's normals unchanged, replacing those just computed, so the surface
    // under the tiles shades as in the base.
    if (V != 0 && base.normals.size() == V)
        std::copy(base.normals.begin(), base.normals.end(), tiled.normals.begin());
    return tiled;
}

// Moves the listed faces and their tiles to the base's present state. The plain flags are not
// worked out again, so a mask change that takes a face across 0.5 needs a new build. A face that
// shares a moved point must be listed too, or its tile stays at the old place.
void update(const Mesh& base, const std::vector<int>& faces, const Layout& layout, Mesh& tiled)
{
    std::vector<int> points;
    for (int j : faces)
    {
        if (j < 0 || size_t(j) >= base.faces.size())
            continue;
        const Face& f = base.faces[size_t(j)];
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
            points.push_back(f[size_t(k)]);
    }
    if (points.empty())
        return;
    // Neighbouring faces name the same points; sorting and dropping repeats copies each one once.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    const size_t V = base.positions.size();
    const bool colors = base.colors.size() == V, mask = base.mask.size() == V;
    for (int p : points)
    {
        tiled.positions[size_t(p)] = base.positions[size_t(p)];
        if (colors)
            tiled.colors[size_t(p)] = base.colors[size_t(p)];
        if (mask)
            tiled.mask[size_t(p)] = base.mask[size_t(p)];
    }

    // The tiled faces once each. A tile's faces use its own points only, so
    // each tile is placed and its normals measured on its own.
    std::vector<int> tiles;
    tiles.reserve(faces.size());
    for (int j : faces)
        if (tileFaceValid(base, layout, j) && !layout.plain[size_t(j)])
            tiles.push_back(j);
    std::sort(tiles.begin(), tiles.end());
    // Without this a face listed twice could be placed by two threads at once, both writing the
    // same points.
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    const long nt = long(tiles.size());
    // When both arrays have an entry per point, each tile's normals are computed in the same
    // iteration that places it. Otherwise the tiles are placed on one thread and their points go
    // through a single computeNormals call.
    if (tiled.overflowSlot.size() == tiled.positions.size() && tiled.normals.size() == tiled.positions.size())
    {
#pragma omp parallel if (nt >= kParallelTiles)
        {
            // One list per thread, cleared and refilled for each tile so that its storage is
            // reused.
            std::vector<int> own;
#pragma omp for schedule(dynamic, 8)
            for (long i = 0; i < nt; ++i)
            {
                const int j = tiles[size_t(i)];
                placeTile(base, j, layout, tiled);
                own.clear();
                // The tile's points are the run between its start and the next face's start.
                for (int k = layout.vertStart[size_t(j)]; k < layout.vertStart[size_t(j) + 1]; ++k)
                    own.push_back(k);
                tiled.computeNormals(own);
            }
        }
    }
    else
    {
        std::vector<int> tilePoints;
        for (int j : tiles)
        {
            placeTile(base, j, layout, tiled);
            for (int k = layout.vertStart[size_t(j)]; k < layout.vertStart[size_t(j) + 1]; ++k)
                tilePoints.push_back(k);
        }
        tiled.computeNormals(tilePoints);
    }
    // As in build, base points copy the base's normals, so those must be up to date before this
    // call.
    if (base.normals.size() == V)
        for (int p : points)
            tiled.normals[size_t(p)] = base.normals[size_t(p)];
}

}  // namespace micro
