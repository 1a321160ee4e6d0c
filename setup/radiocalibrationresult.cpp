#include "setup/radiocalibrationresult.h"

#include "core/axissettings.h"
#include "setup/escconfigdialog.h"
#include "setup/radiocalibrationdialog.h"

namespace velarc {

void loadRadioCalibration(EscConfigDialog &dialog, const RadioCalibrationDialog &wizard)
{
    AxisSettings s = dialog.axisSettings();
    s.escMode = AxisSettings::EscModeCustom;
    // Measured values are no preset's: keep an open preset from showing (and
    // the next slider step from rewriting it with) values it does not hold.
    s.escPresetId.clear();
    s.escNeutral = wizard.throttleNeutral();
    s.escFullForward = wizard.throttleMax();
    s.escFullReverse = wizard.throttleReverse();
    s.steeringLeft = wizard.steeringLeft();
    s.steeringCenter = wizard.steeringCenter();
    s.steeringRight = wizard.steeringRight();
    dialog.setAxisSettings(s);
}

} // namespace velarc
