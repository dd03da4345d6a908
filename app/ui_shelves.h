// Shelf entries and their placement, as plain functions: the words of a
// shelf's list, the size each entry takes and where it goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The "@" size of an entry in interface units, 0 for absent: a width, or a
// width, "x" and a height. Sizes that are not finite or not above 0 count as
// absent; larger ones are capped at 4000.
void entrySize(const std::string& entry, float& width, float& height);
// The size of a command entry on a side (0 top, 1 left, 2 right, 3 bottom),
// in interface units, from its kind (Command kinds), whether it sits in a
// two-row group and its "@" size.
void shelfEntrySize(int side, int kind, bool inGroup, float W, float H, float& width, float& height);

// One placed entry of a shelf.
struct ShelfPlaced
{
    enum Type : int
    {
        kCommand = 0,
        kReadout = 1,
        kDivider = 2,
    };
    int place = -1;  // position in the shelf's list
    int type = kCommand;
    std::string id;  // the command id, the readout word or "|"
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, scroll applied
    bool onScreen = false;
};

struct ShelfPlan
{
    std::vector<ShelfPlaced> entries;  // in list order; unknown ids and group words take none
    bool more = false;                 // entries are hidden beyond the far end
    float maxScroll = 0;               // the largest scroll offset, pixels
};

// Places the entries of one shelf drawn into (x, y, w, h) at scale s,
// scrolled by scroll pixels. kindOf gives an id's command kind, or -1 when no
// command has it (the entry is skipped).
ShelfPlan planShelf(int side, const std::vector<std::string>& entries, const std::function<int(const std::string&)>& kindOf,
                    float x, float y, float w, float h, float s, float scroll);
