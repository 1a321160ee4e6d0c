#pragma once

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace velarc {

// Grows a dialog to what its wrapped texts need at its width: a top-level
// sizeHint guesses the height of word-wrapped labels and falls short, which
// squeezes every row of a chromed dialog. Also widens it to the layout's
// minimum (the chrome's title is not wrapped) and, up to a limit, to what the
// layout would like.
inline constexpr int MaxFitWidth = 760;

inline void fitDialogToContents(QWidget *dialog)
{
    QLayout *layout = dialog->layout();
    if (!layout)
        return;
    dialog->ensurePolished(); // style sheet fonts change the wrapped heights
    layout->invalidate();
    layout->activate();
    // Wide enough for the layout's wish (a port list's longest item), within reason.
    const int width = std::max({dialog->width(), layout->minimumSize().width(),
                                std::min(layout->sizeHint().width(), MaxFitWidth)});
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    dialog->setMinimumWidth(qMax(dialog->minimumWidth(), layout->minimumSize().width()));
    dialog->resize(width, qMax(dialog->height(), height));
}

} // namespace velarc
