#include "kivoui/loopturn.h"

#include <QEventLoop>
#include <QTimer>

namespace kivo {

void letTheLoopTurn()
{
    // A loop of its own rather than processEvents(): it raises the loop
    // level, so a deleteLater() of the caller's still waits for its loop.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kivo
