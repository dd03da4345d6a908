// The Library's picture keeping and thumbnails, until the Library is built.
#include "app/app.h"

std::string App::keepImage(const BrushImage&, const std::string&, bool)
{
    return "error: the Library is not built yet";
}

void App::imageThumb(const std::string&, const BrushImage&) {}
