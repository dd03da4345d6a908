// Key chords: a key code of the interface library combined with modifier
// bits. Chords use the keyboard keys from Tab to AppForward; no gamepad or
// mouse key is ever a chord.
#pragma once

constexpr int kChordKeyFirst = 512;  // Tab
constexpr int kChordKeyLast = 630;   // AppForward
constexpr int kChordCtrl = 0x1000;
constexpr int kChordShift = 0x2000;
constexpr int kChordAlt = 0x4000;
constexpr int kChordMods = 0xF000;  // the modifier bits a chord's text shows or drops

// The interface library's name of a chord key ("Tab", "A", "Keypad1"); null
// outside kChordKeyFirst..kChordKeyLast. Needs no interface context.
const char* keyName(int key);
