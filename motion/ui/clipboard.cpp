/*
 * Copies a text to the clipboard, or does nothing when Qt offers none.
 */
#include "motion/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velarc {

void copyTextToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace velarc
