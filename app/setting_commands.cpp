// Sliders and toggles bound to one plain setting of the App.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/catalogue.h"

// Registers commands that read and write a caller's setting through a captured pointer, so the
// setting must outlive the command. Sliders work in shown units, value times scale: at scale 100 a
// whole slider turns 40.6 into 41 and stores 0.41.
Command& settingSlider(App& app, const char* category, const char* label, float* value, float scale, float min,
                       float max, const char* format, bool logScale, bool whole)
{
    return app.addSlider(
        category, label, [value, scale] { return *value * scale; },
        [value, scale, min, max, whole](float v) {
            // std::clamp would let NaN through.
            if (!std::isfinite(v)) return;
            v = std::clamp(v, min, max);
            *value = (whole ? std::floor(v + 0.5f) : v) / scale;
        },
        min, max, format, logScale, whole);
}

Command& settingToggle(App& app, const char* category, const char* label, bool* flag)
{
    return app.add(category, label, nullptr, 0, [flag] { *flag = !*flag; }, [flag] { return *flag; });
}
