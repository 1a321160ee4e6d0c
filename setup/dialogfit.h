#pragma once

class QWidget;

namespace velarc {

// The dialog chrome fixes a window's minimum size, so its layout no longer
// keeps the window from being made lower than its content needs (a window's
// first size is at most two thirds of the screen): raise the minimum width to
// the content's, then the minimum height to what the content takes at that
// width, never below baseMinimumHeight.
// Call again when parts of the content are shown or hidden.
void fitMinimumHeightToContent(QWidget *dialog, int baseMinimumHeight);

} // namespace velarc
