// The edge-loop finder and point compaction behind Delete Loops, Align Loops
// and Panel Loops.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"

// Removes every point that no face names and renumbers the rest in their old
// order. Faces, groups and creases are moved over unchanged (only corner
// numbers change); colours and mask follow their points (white and 0 when
// the input had none per point); name and transform stay; normals, light,
// UVs and every cache come back empty. Every corner must name a point.
void dropUnused(Mesh& m);

// The edge loops of a mostly-quad mesh: chains of edges that run straight
// through interior regular points (four quads, four neighbours), closed, or,
// with `partial`, open from one border regular point (two quads, three
// neighbours) to another. Each loop is listed once.
struct LoopFinder
{
    // One directed edge from a point to its neighbour `point`.
    struct Link
    {
        int point = -1;
        int back = -1;    // slot of the link from `point` back, -1 none
        int across = -1;  // slot of the link leaving `point` straight on, -1 none
    };
    struct Loop
    {
        std::vector<int> points;  // walking order; a closed loop does not repeat its first
        bool closed = false;
        float score = 0;
    };
    // The faces on both sides of a loop and the points across them.
    struct Side
    {
        std::vector<int> leftFaces, rightFaces;  // per loop edge
        std::vector<int> leftRung, rightRung;    // per loop point
    };

    const std::vector<Face>* faces = nullptr;
    std::vector<int> runStart;  // n + 1
    std::vector<int> runFaces;  // live faces per point, ascending
    std::vector<int> runCursor;
    std::vector<int> valence;
    std::vector<uint8_t> regular;
    std::vector<uint8_t> borderRegular;
    std::vector<uint8_t> linkDone;
    std::vector<Link> links;  // point p: slots 2 runStart[p] .. + valence[p]
    std::vector<Loop> loops;
    std::vector<Side> sides;
    std::vector<uint8_t> sideOk;

    // Rebuilds everything from the faces whose `dead` byte is 0 and lists the
    // loops; `sides` and `sideOk` are left to the caller.
    void find(int pointCount, const std::vector<Face>& faces, const std::vector<uint8_t>& dead, bool partial);

    // Live faces around point p.
    const int* runBegin(int p) const { return runFaces.data() + runStart[size_t(p)]; }
    const int* runEnd(int p) const { return runFaces.data() + runStart[size_t(p) + 1]; }
    // Bytes held by the finder's tables.
    size_t bytes() const;
};
