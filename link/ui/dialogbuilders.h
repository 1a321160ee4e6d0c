#pragma once

// Small builders shared by the dialogs that draw cards: a dialog card, a
// section heading and a hint.

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace velarc {

// A QFrame named "card" with "dlgCard" set: the style sheet draws it as a
// dialog card. The caller gives it a layout.
QFrame *makeDialogCard(QWidget *parent);
// A heading with the style sheet's "h2" role.
QLabel *makeSectionTitle(const QString &text, QWidget *parent);
// A grey, word-wrapped hint.
QLabel *makeHintLabel(const QString &text, QWidget *parent);

} // namespace velarc
