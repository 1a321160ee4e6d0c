// The dialogs the race control page opens: the stations dialog (from the
// safety-link pill, "Stations" and "Choose stations") and a car's dialog
// (from its card). Both open window-modal and delete themselves on close.

#include "race/ui/racecontrolpage.h"

namespace velarc {

void RaceControlPage::openStationsDialog()
{
    // The stations dialog is not part of this build yet.
}

void RaceControlPage::openCarDialog(const QString &stationId)
{
    // The car dialog is not part of this build yet.
    Q_UNUSED(stationId);
}

} // namespace velarc
