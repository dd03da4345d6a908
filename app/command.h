// One registered user-visible operation: button, toggle, slider, widget or
// picker. Everything that keeps a command for later keeps its index or id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct Command
{
    std::string menu;                       // palette it is filed under
    std::string label;                      // full label as registered
    std::string keyText;                    // key text shown on the button
    int32_t chord = 0;                      // key chord; 0 = no key
    std::function<void()> action;
    std::function<bool()> checked;          // on/off state of a toggle
    int32_t kind = 0;                       // 0 button, 1 slider, 2 widget, 3 picker
    std::string id;                         // category slug "." name slug
    std::string section;
    std::string name;                       // label without " (..." and "..."
    std::string shortLabel;
    std::string icon;
    std::string help;
    std::function<std::string()> iconFn;
    std::function<float()> get;
    std::function<void(float)> set;
    float min = 0;
    float max = 1;
    std::string format = "%.2f";
    bool logScale = false;
    bool whole = false;
    std::function<void(float)> draw;        // widget body, given the available width
    std::function<std::string()> valueText;
    std::function<std::string()> noteText;
    std::function<float()> maxFn;
    int32_t chord2 = 0;
    int32_t defaultChord = 0;
    int32_t defaultChord2 = 0;              // built-in second chord
    std::string defaultKeyText;
    bool keepOpen = false;
    std::string code;                       // two-letter brush code
    bool placeholder = false;
    int32_t buildGroup = 0;
    std::string subsection;
    std::string homeMenu;
    bool placed = false;
    float labelWidth = -1;                  // cached text width; -1 = measure again
};

enum CommandKind : int32_t
{
    kButton = 0,
    kSlider = 1,
    kWidget = 2,
    kPicker = 3,
};

// The id word of a text: ASCII letters and digits lower-cased, every run of
// other bytes one '_', none at either end.
std::string slug(const std::string& text);
// ASCII lower-cased copy.
std::string lowerOf(const std::string& text);
// A label cut at its first " (" and without a trailing "...".
std::string commandName(const std::string& label);
