#include "setup/dialogfit.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace velarc {

void fitMinimumHeightToContent(QWidget *dialog, int baseMinimumHeight)
{
    QLayout *layout = dialog ? dialog->layout() : nullptr;
    if (!layout)
        return;
    // The layout keeps its children's sizes from before parts were shown or
    // hidden until the window is laid out again: let them be measured anew.
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *child = layout->itemAt(i)->widget())
            child->updateGeometry();
    }
    layout->invalidate();
    // Heights are only meaningful at a width the content fits in.
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), layout->totalMinimumSize().width()));
    const int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->minimumWidth())
                                                 : layout->totalMinimumSize().height();
    dialog->setMinimumHeight(std::max(baseMinimumHeight, need));
}

} // namespace velarc
