// The dialogs the race control page opens: the stations dialog (from the
// safety-link pill, "Stations" and "Choose stations") and a car's dialog
// (from its card). Both open window-modal and delete themselves on close.

#include "race/ui/racecontrolpage.h"

#include "race/racecontrol.h"
#include "race/ui/racecardialog.h"
#include "race/ui/racestationsdialog.h"

namespace velarc {

void RaceControlPage::openStationsDialog()
{
    auto *dialog = new RaceStationsDialog(m_control, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void RaceControlPage::openCarDialog(const QString &stationId)
{
    // The car's number is its place among the included stations right now.
    const QList<const RaceStation *> included = m_control->includedStations();
    int carIndex = 0;
    for (int i = 0; i < included.size(); ++i) {
        if (included.at(i)->id == stationId)
            carIndex = i;
    }
    auto *dialog = new RaceCarDialog(m_control, stationId, carIndex, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace velarc
