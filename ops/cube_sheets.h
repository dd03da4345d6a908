// The sheets of surface through a cube of eight values, some inside and some
// outside: the voxel remesh's cells (eight samples) and the cell grid's
// corners (the eight cells around a grid corner) both give one point per
// sheet, so that a point never joins two sheets.
//
// Cube corner c sits at offset kCubeCorner[c] (bit 0 x, bit 1 y, bit 2 z);
// a pattern `conf` has bit c set when corner c is inside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ops {

constexpr int kCubeCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
// The twelve cube edges as corner pairs: four along x, four along y, four along z.
constexpr int kCubeEdge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Each cube face's corners in order around it: x = 0, x = 1, y = 0, y = 1,
// z = 0, z = 1 (face f lies across axis f / 2, on the high side when f is odd).
constexpr int kCubeFace[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};

// The edge between corners a and b, -1 when they are not neighbours.
constexpr int cubeEdgeOf(int a, int b)
{
    for (int e = 0; e < 12; ++e)
        if ((kCubeEdge[e][0] == a && kCubeEdge[e][1] == b) || (kCubeEdge[e][0] == b && kCubeEdge[e][1] == a))
            return e;
    return -1;
}

// The sheets through one cube with the pattern `conf`: every sign-changing
// edge belongs to one sheet. On each cube face the crossings are joined in
// pairs: the two of a face with one sign change, and on a face whose inside
// corners lie diagonally the two beside each inside corner, so the inside
// corners stay apart, or the two beside each outside corner for the faces
// in `join`. The rule depends on the face alone, so the two cubes on a face
// join its crossings alike; the chains of joined crossings close into loops,
// one sheet each.
struct CubeSheets
{
    int8_t of[12];   // sheet of each edge, -1 where the edge keeps its sign
    int count = 0;   // sheets through the cube
    int tunnel = 0;  // bit f: face f has two crossing pairs, both on one sheet

    CubeSheets(int conf, int join)
    {
        int up[12];
        for (int e = 0; e < 12; ++e)
            up[e] = e;
        auto root = [&](int e) {
            while (up[e] != e)
                e = up[e];
            return e;
        };
        auto unite = [&](int a, int b) {
            a = root(a);
            b = root(b);
            up[std::max(a, b)] = std::min(a, b);
        };
        auto in = [&](int c) { return (conf >> c & 1) != 0; };
        int pairs[6][2][2], diagonal = 0;
        for (int f = 0; f < 6; ++f)
        {
            const int* c = kCubeFace[f];
            int cross[4], n = 0;
            for (int k = 0; k < 4; ++k)
                if (in(c[k]) != in(c[(k + 1) % 4]))
                    cross[n++] = cubeEdgeOf(c[k], c[(k + 1) % 4]);
            if (n == 2)
                unite(cross[0], cross[1]);
            if (n != 4)
                continue;
            diagonal |= 1 << f;
            const bool keepIn = !(join >> f & 1);
            for (int k = 0, q = 0; k < 4; ++k)
                if (in(c[k]) == keepIn)
                {
                    pairs[f][q][0] = cubeEdgeOf(c[(k + 3) % 4], c[k]);
                    pairs[f][q][1] = cubeEdgeOf(c[k], c[(k + 1) % 4]);
                    unite(pairs[f][q][0], pairs[f][q][1]);
                    ++q;
                }
        }
        int sheet[12];
        for (int e = 0; e < 12; ++e)
            sheet[e] = -1;
        for (int e = 0; e < 12; ++e)
        {
            of[e] = -1;
            if (in(kCubeEdge[e][0]) == in(kCubeEdge[e][1]))
                continue;
            const int r = root(e);
            if (sheet[r] < 0)
                sheet[r] = count++;
            of[e] = int8_t(sheet[r]);
        }
        for (int f = 0; f < 6; ++f)
            if ((diagonal >> f & 1) && of[pairs[f][0][0]] == of[pairs[f][1][0]])
                tunnel |= 1 << f;
    }
};

// CubeSheets of every pattern with no face in `join`.
struct CubeSheetTable
{
    int8_t of[256][12];
    uint8_t count[256];
    uint8_t tunnel[256];

    CubeSheetTable()
    {
        for (int conf = 0; conf < 256; ++conf)
        {
            const CubeSheets c(conf, 0);
            std::copy(c.of, c.of + 12, of[conf]);
            count[conf] = uint8_t(c.count);
            tunnel[conf] = uint8_t(c.tunnel);
        }
    }
};

inline const CubeSheetTable& cubeSheets()
{
    static const CubeSheetTable t;
    return t;
}

// Cubes on a lattice: cube (i, j, k) is id i + sx * j + sxy * k, and cubes
// 0 .. n - 1 exist along each axis.
struct CubeLattice
{
    uint64_t sx = 0, sxy = 0;
    int n[3] = {0, 0, 0};
};

// Where the cubes on both sides of a face each have one sheet through both
// crossing pairs of that face, their two points would be joined twice (a
// tube collapsed to an edge shared by four quads): that face joins its
// crossings the other way in both cubes, which splits both sheets. Looks at
// the cubes in `tunnels` (in their order) with the joins found so far and
// adds the faces to `joins` (per cube id, bit f for face f); true when it
// added one. Each call splits sheets and never joins them, so a second call
// after the first finds nothing new. confAt(i, j, k) gives a cube's pattern.
template <class ConfAt>
bool joinTunnels(const std::vector<uint64_t>& tunnels, const CubeLattice& L, ConfAt&& confAt,
                 std::unordered_map<uint64_t, uint8_t>& joins)
{
    auto joinOf = [&](uint64_t cube) {
        const auto it = joins.find(cube);
        return it == joins.end() ? 0 : int(it->second);
    };
    bool more = false;
    for (const uint64_t id : tunnels)
    {
        const int i = int(id % L.sx), j = int((id / L.sx) % (L.sxy / L.sx)), k = int(id / L.sxy);
        const int tunnel = CubeSheets(confAt(i, j, k), joinOf(id)).tunnel;
        for (int f = 0; f < 6; ++f)
        {
            if (!(tunnel >> f & 1))
                continue;
            int o[3] = {i, j, k};
            o[f / 2] += f & 1 ? 1 : -1;
            if (o[0] < 0 || o[1] < 0 || o[2] < 0 || o[0] >= L.n[0] || o[1] >= L.n[1] || o[2] >= L.n[2])
                continue;
            const uint64_t other = uint64_t(o[0]) + L.sx * uint64_t(o[1]) + L.sxy * uint64_t(o[2]);
            if (!(CubeSheets(confAt(o[0], o[1], o[2]), joinOf(other)).tunnel >> (f ^ 1) & 1))
                continue;
            joins[id] = uint8_t(joinOf(id) | 1 << f);
            joins[other] = uint8_t(joinOf(other) | 1 << (f ^ 1));
            more = true;
        }
    }
    return more;
}

}  // namespace ops
