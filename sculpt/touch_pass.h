// touchAll in three parts, for a caller that runs the middle one on a team
// it has woken for other work: the list split into blocks, each block's
// points with a slot taking their step start (the blocks on any threads),
// then the first touches on the owner's thread in list order.
#pragma once

#include <vector>

struct Stroke;

namespace touchpass {

struct Run
{
    const std::vector<int>* points = nullptr;
    std::vector<std::vector<int>>* fresh = nullptr;  // per block, its points without a slot
    long blocks = 0;  // 0: the list is touched one point at a time at the end
};

// On the owner's thread, before the blocks.
Run begin(Stroke& s, const std::vector<int>& points);
// Block b; blocks are independent of each other and of anything that does
// not read the step starts.
void block(Stroke& s, const Run& run, long b);
// On the owner's thread, after every block.
void end(Stroke& s, const Run& run);

}  // namespace touchpass
