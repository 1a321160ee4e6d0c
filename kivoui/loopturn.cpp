#include "kivoui/loopturn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace kivo {

void letTheLoopTurn()
{
    // A loop of its own rather than processEvents(): it raises the loop
    // level, so a deleteLater() of the caller's still waits for its loop.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void letTheLoopTurn(QWidget *built)
{
    if (!built) {
        letTheLoopTurn();
        return;
    }
    // ensurePolished() below does what these requests would.
    QCoreApplication::removePostedEvents(built, QEvent::PolishRequest);
    const QList<QWidget *> widgets = built->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
    letTheLoopTurn();
    built->ensurePolished();
    letTheLoopTurn();
}

} // namespace kivo
