// Services of the base commands whose subsystems come later: each says that
// it is not built yet, through the error box of the command that asked.
#include "app/app.h"
#include "app/catalogue.h"

void App::checkForUpdates(bool automatic)
{
    if (automatic) return;
    showError(*this, "The update check is not built yet.");
}

bool infoWindowsBuilt()
{
    return false;
}
