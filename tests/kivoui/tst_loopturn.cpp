// One turn of the loop while a dialog is built: what is due runs, and what
// the caller deletes later waits for the caller's own loop.
#include "kivoui/loopturn.h"

#include <QBackingStore>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

class TstLoopTurn : public QObject
{
    Q_OBJECT

private slots:
    void dueWorkRunsOnce();
    void theCallersDeleteLaterWaits();
    void aBuiltDialogComesBackPolished();
    void aBuiltDialogGetsItsWindowAhead();
    void aShownWindowIsLeftAsItIs();
};

namespace {

QColor shownAt(QWidget *window, QPoint at)
{
    const auto *image = static_cast<const QImage *>(window->backingStore()->paintDevice());
    return image->pixelColor(at);
}

} // namespace

void TstLoopTurn::dueWorkRunsOnce()
{
    int due = 0;
    int later = 0;
    QTimer::singleShot(0, this, [&] { ++due; });
    QTimer::singleShot(60000, this, [&] { ++later; });
    QMetaObject::invokeMethod(this, [&] { ++due; }, Qt::QueuedConnection);
    kivo::letTheLoopTurn();
    QCOMPARE(due, 2);
    QCOMPARE(later, 0);
}

void TstLoopTurn::theCallersDeleteLaterWaits()
{
    // Run from a slot of the outer loop, as an opener is.
    QPointer<QObject> doomed = new QObject;
    bool aliveAfterTurn = false;
    QTimer::singleShot(0, this, [&] {
        doomed->deleteLater();
        kivo::letTheLoopTurn();
        aliveAfterTurn = !doomed.isNull();
    });
    QTRY_VERIFY(doomed.isNull());
    QVERIFY(aliveAfterTurn);
}

void TstLoopTurn::aBuiltDialogComesBackPolished()
{
    // Its polish requests are taken off the queue: it must be polished all
    // the same, children included, with the tick's turns on either side.
    QWidget dialog;
    dialog.setStyleSheet(QStringLiteral("QLabel { font-size: 20pt; }"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *group = new QGroupBox(QStringLiteral("Group"), &dialog);
    auto *inner = new QVBoxLayout(group);
    auto *label = new QLabel(QStringLiteral("Text"), group);
    inner->addWidget(label);
    layout->addWidget(group);
    int turns = 0;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { ++turns; });
    tick.start();
    kivo::letTheLoopTurn(&dialog);
    QVERIFY(turns >= 2);
    for (QWidget *w : {&dialog, static_cast<QWidget *>(group), static_cast<QWidget *>(label)})
        QVERIFY2(w->testAttribute(Qt::WA_WState_Polished), w->metaObject()->className());
    QCOMPARE(label->font().pointSize(), 20);

    // A widget polished before its children came: they are polished too
    // (not a window, so that no sizing polishes them on the way).
    QWidget host;
    auto *early = new QWidget(&host);
    early->setStyleSheet(QStringLiteral("QLabel { font-size: 20pt; }"));
    early->ensurePolished();
    auto *earlyLayout = new QVBoxLayout(early);
    auto *late = new QLabel(QStringLiteral("Late"), early);
    earlyLayout->addWidget(late);
    kivo::letTheLoopTurn(early);
    QVERIFY(late->testAttribute(Qt::WA_WState_Polished));
    QCOMPARE(late->font().pointSize(), 20);
}

void TstLoopTurn::aBuiltDialogGetsItsWindowAhead()
{
    QWidget main;
    main.resize(400, 300);
    auto *content = new QWidget(&main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QWidget dialog(&main, Qt::Dialog);
    dialog.setAutoFillBackground(true);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, Qt::red);
    dialog.setPalette(palette);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("A dialog"), &dialog));
    kivo::letTheLoopTurn(&dialog);

    QVERIFY(dialog.windowHandle());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.backingStore()->size(), dialog.size());
    // Made as show() makes it: its siblings stay painted into the main window.
    QVERIFY(!dialog.testAttribute(Qt::WA_NativeWindow));
    QVERIFY(!content->internalWinId());

    // Show sizes it as it would have, and paints all of it.
    const QSize ahead = dialog.size();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), ahead);
    QTRY_COMPARE(shownAt(&dialog, QPoint(2, dialog.height() - 3)), QColor(Qt::red));
}

void TstLoopTurn::aShownWindowIsLeftAsItIs()
{
    QWidget window;
    window.resize(200, 100);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(shownAt(&window, QPoint(5, 5)), QColor(Qt::red));
    kivo::letTheLoopTurn(&window);
    QCOMPARE(window.size(), QSize(200, 100));
    QCOMPARE(shownAt(&window, QPoint(5, 5)), QColor(Qt::red));
}

QTEST_MAIN(TstLoopTurn)
#include "tst_loopturn.moc"
