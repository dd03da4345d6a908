// The least the pickers give until their own code comes: a picker that is
// only opened and closed by name.
#include "app/app.h"

void App::openPicker(const std::string& kind)
{
    if (pickerKind == kind) {
        pickerKind.clear();
    } else {
        pickerKind = kind;
    }
    pickerTyped.clear();
}
