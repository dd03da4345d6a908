// The feature builder: its groups in their fixed order, and the two rules
// that show a feature operation's answer.
#include "app/app.h"

void App::buildGroup4C()
{
    section.clear();
    addContactSkinSettings();
    addMorvSphereCommands();
    addTexMapCommands();
    addUvCommands();
    addFiberCommands();
    addDynamicsCommands();
    addScatterCommands();
    addArrayCommands();
    addSkinHdCommands();
    addGizmoUnitCommands();
}

namespace
{
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The refusal part of both rules; false when the text is no refusal.
bool reportRefusal(App& app, const std::string& text)
{
    static const std::string prefix = "error: ";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    std::string message = text.substr(prefix.size());
    if (!message.empty()) message[0] = upperAscii(message[0]);
    message += '.';
    app.errorText = message;
    app.openError = true;
    app.setStatus(message);
    return true;
}
}  // namespace

void App::reportStatus(const std::string& text)
{
    if (reportRefusal(*this, text)) return;
    std::string shown = text;
    if (!shown.empty()) shown[0] = upperAscii(shown[0]);
    setStatus(shown);
}

void App::reportLine(const std::string& text)
{
    if (reportRefusal(*this, text)) return;
    setStatus(text);
}
