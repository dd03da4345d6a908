// The names of the menu bar's menus, in menu-bar order.
#pragma once

constexpr int kMenuCount = 25;
inline constexpr const char* kMenus[kMenuCount] = {
    "Alpha",    "Brush",     "Color",    "Document", "Draw",        "Dynamics", "Edit",
    "File",     "Layer",     "Light",    "Macro",    "Marker",      "Material", "Movie",
    "Picker",   "Preferences", "Render", "Stencil",  "Stroke",      "Texture",  "Tool",
    "Transform", "Plugin",   "Script",   "Help",
};
