#pragma once

// Brings an accepted radio calibration into the open Drive Settings dialog.

namespace velarc {

class EscConfigDialog;
class RadioCalibrationDialog;

// Loads the wizard's six values into a copy of the dialog's record as custom
// ESC values (no preset open) and the steering endpoints, and loads the copy
// back, which moves the live steering too. Nothing is saved: that waits for
// the dialog's Apply.
void loadRadioCalibration(EscConfigDialog &dialog, const RadioCalibrationDialog &wizard);

} // namespace velarc
