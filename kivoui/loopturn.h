#pragma once

class QWidget;

namespace kivo {

// Runs the event loop once, user input held back, so that the 7 ms tick and
// the sockets get their turn between two stretches of building a dialog that
// is not shown yet. Input waits for the dialog, which blocks the window once
// it is up. Objects deleted later by the caller are not deleted in it.
void letTheLoopTurn();

// For a dialog just built: a turn, then its polish (style sheets), then a
// turn again. The polish a new widget asks for would otherwise run in the
// first turn ahead of the tick, in one stretch with the construction. A
// window not made yet is then laid out and made, its buffer readied and a
// chromed dialog's card painted, a turn after each: show() and the first
// paint would otherwise do all that in their stretch.
void letTheLoopTurn(QWidget *built);

} // namespace kivo
