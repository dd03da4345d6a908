// The cell grid of palette bodies, as plain functions.
#pragma once

// Longest run of cells laid out on one line.
constexpr int kMaxCellRun = 8;

// The fit pass over one run of n cells of buttons (xs offsets and ws widths
// in pixels, lw each command's label width): cells whose label lacks room
// grow by what they lack and the others give up room in proportion to their
// slack, keeping the line's width; nothing changes when no cell lacks room
// or the others together have less slack than is missing. fh is the frame
// height, s the interface scale.
void fitCells(float* xs, float* ws, const float* lw, int n, float s, float fh);
