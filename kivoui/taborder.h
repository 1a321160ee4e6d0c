#pragma once

class QWidget;

namespace kivo {

// A dialog that builds its content once the chrome is in place finds the
// chrome's widgets ahead of its own in the Tab chain (a new widget joins the
// chain at its end). Moves first and the focusable widgets after it in its
// window's chain (the ones built after the chrome) to the chain's start, in
// their order, as they were with the content built before the chrome.
void startTabChainAt(QWidget *first);

} // namespace kivo
