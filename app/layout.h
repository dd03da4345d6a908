// The interface arrangement: trays of docked palettes, shelves, custom menus,
// floating palettes, hotkey overrides and open sections. A plain value with
// no interface-library dependency; its text form is the layout file.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Layout
{
    struct Docked
    {
        std::string name;
        bool open = true;
    };
    struct Tray
    {
        bool open = false;
        float width = 330;
        std::vector<Docked> palettes;
    };
    struct Floating
    {
        std::string name;
        float x = 0, y = 0, w = 0, h = 0;
        bool open = true;
    };
    struct CustomMenu
    {
        std::string name;
        std::vector<std::string> items;
    };

    Tray trays[2];
    std::vector<std::string> shelves[4];  // top, left, right, bottom
    std::vector<CustomMenu> menus;
    std::vector<Floating> floating;
    std::map<std::string, std::string> hotkeys;  // command id -> chord text ("" no key)
    std::map<std::string, bool> sections;        // "Menu/Section" -> open

    bool parse(const std::string& text, std::string& error);
    std::string serialize() const;
    static Layout standard();
    static const char* shelfName(int shelf);

    int docked(const std::string& name) const;
    int floatingAt(const std::string& name) const;
    CustomMenu* menu(const std::string& name);
    void undock(const std::string& name);
    void dock(const std::string& name, int tray, int place);
    void floatAt(const std::string& name, float x, float y, float w, float h);
    void insertOnShelf(int shelf, int place, const std::string& entry);
    void removeFromShelf(int shelf, int place);
    bool addMenu(const std::string& name);
};

// A word as the layout writer puts it into a line.
std::string quote(const std::string& word);
