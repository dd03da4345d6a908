// touchAll in three parts, for a caller that runs the middle one on a team
// it has woken for other work: the list split into blocks, each block's
// points with a slot taking their step start (the blocks on any threads),
// then the first touches on the owner's thread in list order. A list of
// distinct points may instead have its first touches laid out on the
// owner's thread (place) and filled in on a team (fill, then fillNormals).
#pragma once

#include <vector>

struct Stroke;

namespace touchpass {

struct Run
{
    const std::vector<int>* points = nullptr;
    std::vector<std::vector<int>>* fresh = nullptr;  // per block, its points without a slot
    long blocks = 0;  // 0: the list is touched one point at a time at the end
    std::vector<size_t>* firsts = nullptr;  // per block, its first fresh point's index past the old slots
    size_t slots = 0, normals = 0, colors = 0, masks = 0;  // the arrays' sizes before the fresh points
    bool normalsLate = false;  // the kind's first-touch normal is not the dab normal (fillNormals)
};

// On the owner's thread, before the blocks.
Run begin(Stroke& s, const std::vector<int>& points);
// Block b; blocks are independent of each other and of anything that does
// not read the step starts.
void block(Stroke& s, const Run& run, long b);
// On the owner's thread, after every block.
void end(Stroke& s, const Run& run);

// Instead of end, for a list of distinct points with blocks: on the owner's
// thread, the fresh points' slots in list order and the slot arrays grown
// to hold them; then fill(b) for every block on any threads and, after
// all of them, fillNormals(b) for every block. The slots and values are
// the ones end gives.
void place(Stroke& s, Run& run);
void fill(Stroke& s, const Run& run, long b);
void fillNormals(Stroke& s, const Run& run, long b);

}  // namespace touchpass
