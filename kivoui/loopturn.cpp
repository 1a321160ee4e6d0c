#include "kivoui/loopturn.h"

#include "kivoui/dialogchrome.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace kivo {

namespace {

// QWidget::create() is what show() calls. winId() would do it too, but it
// makes the widget native and with it all its siblings: a dialog's siblings
// are the main window's own children.
struct WindowMaker : QWidget
{
    static void make(QWidget *w) { (w->*(&WindowMaker::create))(0, true, true); }
};

// A new window's buffer is fresh memory (on X11 shared with the server): the
// first paint into it takes a page fault per 4 KiB, some milliseconds for a
// dialog. Touched here, the first paint only paints.
void touchBuffer(QWidget *window)
{
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    const QSize size = window->size();
    if (store->size() != size)
        store->resize(size);
    const QRect all(QPoint(0, 0), size);
    store->beginPaint(all);
    if (QPaintDevice *device = store->paintDevice()) {
        QPainter p(device);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(all, Qt::transparent);
    }
    store->endPaint();
}

} // namespace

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
    for (QWidget *w : built->findChildren<QWidget *>())
        QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
    letTheLoopTurn();
    // Each one: a widget polished early (its dialog, say, by a style change
    // in its constructor) does not polish the children it gets later. Listed
    // again, as the turn may have deleted some.
    built->ensurePolished();
    for (QWidget *w : built->findChildren<QWidget *>())
        w->ensurePolished();
    letTheLoopTurn();
    if (!built->isWindow() || built->testAttribute(Qt::WA_WState_Created))
        return;
    // Laid out at the size show() will give it, which then finds it done.
    if (!built->testAttribute(Qt::WA_Resized)) {
        built->adjustSize();
        built->setAttribute(Qt::WA_Resized, false); // show() sizes it again
    } else if (QLayout *layout = built->layout()) {
        layout->activate();
    }
    letTheLoopTurn();
    WindowMaker::make(built);
    letTheLoopTurn();
    touchBuffer(built);
    letTheLoopTurn();
    if (auto *chrome = built->findChild<DialogChrome *>(QString(), Qt::FindDirectChildrenOnly)) {
        chrome->prepareCard();
        letTheLoopTurn();
    }
}

} // namespace kivo
