/*
 * Builds kivo widgets on a fresh host for most tests, drives them by direct calls, clicks and key
 * presses, and compares the resulting texts, dynamic properties, signals, geometry and, in places,
 * grabbed pixels. The device row tests centre on one rule: readiness decides how the connect
 * button looks and whether a click emits a request or only raises a toast. The theme is applied
 * once before the first test. Where visibility or a resize matters the host has to be shown,
 * because a hidden widget reports itself invisible and gets its resize event late. Widgets created
 * with a host as parent are deleted with it.
 */
#include "gallerychecks.h"
#include "kittest.h"

#include "kivoui/components.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QtTest>

namespace {

// Returns -1 when the widget is not in the grid, so a misplaced widget fails the comparison
// instead of passing as row 0. getItemPosition() fills four values at once, of which only the row
// is used.
int rowOf(QGridLayout *grid, QWidget *w)
{
    const int index = grid->indexOf(w);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    if (index >= 0)
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return row;
}

// Looks at direct children only, so a toast attached to a nested widget instead of the window is
// not found. Returns null when no toast has been shown in this window yet.
kivo::Toast *toastOf(QWidget *window)
{
    return window->findChild<kivo::Toast *>(QStringLiteral("kivoToast"), Qt::FindDirectChildrenOnly);
}

} // namespace

// Device rows, slider rows, busy and transmit buttons, and the toast.
class TestRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }

    void deviceRowLayoutThreshold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // 639 and 640 sit on either side of the switch, so a comparison that is off by one pixel
        // fails one of the two.
        QTest::newRow("639 narrow") << 639 << false;
        QTest::newRow("640 wide") << 640 << true;
        QTest::newRow("900 wide") << 900 << true;
    }
    void deviceRowLayoutThreshold()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QScopedPointer<QWidget> w(kittest::host(1000, 300));
        auto *row = new kivo::DeviceRow(QStringLiteral("WB"), QStringLiteral("Wheel base"), QStringLiteral("Sub"),
                                        w.data());
        w->show();
        // Resized after show(), because a visible widget handles its resize event within the call,
        // while a hidden one has it put off until it is shown. The checks below can therefore
        // follow without waiting.
        row->resize(width, 120);
        QCOMPARE(row->isWide(), wide);
        auto *grid = qobject_cast<QGridLayout *>(row->layout());
        QVERIFY(grid);
        // Only the combo box moves between the layouts: beside the pill and monogram in row 0 when
        // wide, below them in row 1 when narrow.
        QCOMPARE(rowOf(grid, row->comboBox()), wide ? 0 : 1);
        QCOMPARE(rowOf(grid, row->statusPill()), 0);
        QCOMPARE(rowOf(grid, row->monogram()), 0);
        // And back again.
        row->resize(wide ? 500 : 800, 120);
        // Crosses the threshold the other way. The 639 case grows to 800 and must turn wide, the
        // 640 and 900 cases shrink to 500 and must turn narrow, so a row that lays itself out just
        // once fails.
        QCOMPARE(row->isWide(), !wide);
        QCOMPARE(rowOf(grid, row->comboBox()), wide ? 1 : 0);
    }

    // The car page's prompts, in the row at the width the 1440 px window
    // gives it and in the narrow layout: none loses a letter. A row squeezed
    // between the two still fits its width, eliding the prompt if it must.
    void deviceRowPlaceholderFits_data()
    {
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        for (const char *text : {"Choose ORN Transmitter", "Choose wheel base", "Choose pedals", "Choose shifter"}) {
            QTest::addRow("%s, wide", text) << QString::fromLatin1(text) << 720 << true;
            // 695 is still above the 640 threshold, so this row keeps the wide layout with less
            // room. False means that a cut prompt is tolerated here, not that it has to be cut.
            QTest::addRow("%s, squeezed", text) << QString::fromLatin1(text) << 695 << false;
            QTest::addRow("%s, narrow", text) << QString::fromLatin1(text) << 360 << true;
        }
    }
    void deviceRowPlaceholderFits()
    {
        QFETCH(QString, placeholder);
        QFETCH(int, width);
        QFETCH(bool, whole);
        QScopedPointer<QWidget> w(kittest::host(1000, 300));
        auto *row = new kivo::DeviceRow(QStringLiteral("TX"), QStringLiteral("ORN Transmitter"), QStringLiteral("Serial"),
                                        w.data());
        row->comboBox()->addItem(placeholder, QString());
        row->resize(width, 120);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QTRY_COMPARE(row->isWide(), width >= kivo::DeviceRow::kWideWidth);
        // Handles the layout requests still in the queue, so that the minimum sizes and the combo
        // box geometry read below are the settled ones.
        QCoreApplication::processEvents();
        // In the wide layout neither the row nor its grid may ask for more than the given width.
        // At 695, a minimum of 700 would mean that the prompt's claim pushes the row past its
        // space.
        if (row->isWide()) {
            QVERIFY(row->minimumSizeHint().width() <= width);
            QVERIFY2(row->layout()->minimumSize().width() <= width,
                     qPrintable(QStringLiteral("%1 px in %2").arg(row->layout()->minimumSize().width()).arg(width)));
        }
        const auto cut = gallerycheck::textOverflows(row->comboBox());
        // The message may be built even when the check passes, hence the second isEmpty() test:
        // first() must not be called on an empty list.
        if (whole)
            QVERIFY2(cut.isEmpty(), qPrintable(cut.isEmpty() ? QString()
                                                             : QStringLiteral("%1 of %2 px").arg(cut.first().room).arg(cut.first().textWidth)));
        // Only the prompt claims room: a long device name is elided.
        const int room = row->comboBox()->minimumWidth();
        // However short the prompt, the combo box keeps at least kMinComboWidth. The value is
        // remembered to show that the long entry added next leaves it unchanged.
        QVERIFY(room >= kivo::DeviceRow::kMinComboWidth);
        row->comboBox()->addItem(QStringLiteral("/dev/ttyACM0 - ORN Transmitter USB Serial Device"));
        QCOMPARE(row->comboBox()->minimumWidth(), room);
    }

    // Rows listed together line their combos up at the widest prompt's width.
    void deviceRowsShareTheWidestPromptsWidth()
    {
        QScopedPointer<QWidget> w(kittest::host(1000, 300));
        // Never shared with another row, so its combo box gives the width this prompt claims by
        // itself, which is the reference for the shared pair.
        auto *alone = new kivo::DeviceRow(QStringLiteral("TX"), QStringLiteral("ORN Transmitter"), QString(), w.data());
        alone->comboBox()->addItem(QStringLiteral("Choose ORN Transmitter"), QString());
        const int widest = alone->comboBox()->minimumWidth();
        // Without this the later comparisons would prove nothing: if the prompt fitted into the
        // minimum, rows that share nothing would have equal widths too.
        QVERIFY(widest > kivo::DeviceRow::kMinComboWidth);

        auto *tx = new kivo::DeviceRow(QStringLiteral("TX"), QStringLiteral("ORN Transmitter"), QString(), w.data());
        auto *pedals = new kivo::DeviceRow(QStringLiteral("PD"), QStringLiteral("Pedals"), QString(), w.data());
        pedals->comboBox()->addItem(QStringLiteral("Choose pedals"), QString());
        // This prompt fits into the minimum, so a wider value further down can only come from
        // sharing.
        QCOMPARE(pedals->comboBox()->minimumWidth(), kivo::DeviceRow::kMinComboWidth);
        // The tx combo box is still empty at this point. Sharing therefore has to be a lasting
        // link that reacts to later entries, not a single copy of the current widths.
        kivo::DeviceRow::shareComboWidth({tx, pedals});
        // Filled after sharing, as the window fills its lists.
        tx->comboBox()->addItem(QStringLiteral("Choose ORN Transmitter"), QString());
        QCOMPARE(tx->comboBox()->minimumWidth(), widest);
        QCOMPARE(pedals->comboBox()->minimumWidth(), widest);
        // Without the wide row, the other keeps working at its own width.
        delete tx;
        // The remaining row must no longer use the deleted one. The width is read after a further
        // entry, so the test does not demand that the deletion alone brings it back to the
        // minimum.
        pedals->comboBox()->addItem(QStringLiteral("Simucube"));
        QCOMPARE(pedals->comboBox()->minimumWidth(), kivo::DeviceRow::kMinComboWidth);
    }

    void deviceRowWithoutMonogram()
    {
        kivo::DeviceRow row(QString(), QStringLiteral("Pedals"), QStringLiteral("Sub"));
        // An empty monogram text creates no monogram at all, so code that calls monogram() has to
        // expect null for such rows.
        QCOMPARE(row.monogram(), nullptr);
        QCOMPARE(row.titleLabel()->text(), QStringLiteral("Pedals"));
        QCOMPARE(row.property("row").toBool(), true);
        // The sizes are written as plain numbers, so changing one in the widget has to be a
        // deliberate change here as well.
        QCOMPARE(row.statusPill()->pillHeight(), 26);
        QCOMPARE(row.comboBox()->minimumWidth(), 180);
    }

    void deviceRowNotReady()
    {
        QScopedPointer<QWidget> w(kittest::host(800, 300));
        auto *row = new kivo::DeviceRow(QStringLiteral("WB"), QStringLiteral("Wheel base"), QString(), w.data());
        // Filling an empty combo box makes index 0 current. With two entries and an unlocked row,
        // index 0 counts as the prompt and not as a choice, so the row starts out not ready.
        row->comboBox()->addItems({QStringLiteral("Choose"), QStringLiteral("Simucube")});
        row->resize(700, 100);
        w->show();
        QSignalSpy connectSpy(row, &kivo::DeviceRow::connectRequested);
        QVERIFY(!row->isReady());
        QVERIFY(!row->connectButton()->property("primary").toBool());
        // The faded look comes from a graphics effect that exists only while the row is not ready.
        // The cast gives null both for a missing effect and for one of another type.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row->connectButton()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.5);
        // The button has to stay enabled although it looks faded: a disabled button would swallow
        // the click, and the hint checked below could never appear.
        QVERIFY(row->connectButton()->isEnabled());
        QCOMPARE(row->comboBox()->property("placeholder").toBool(), true);

        row->connectButton()->click();
        QCOMPARE(connectSpy.count(), 0);
        kivo::Toast *toast = toastOf(w.data());
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Choose a device first"));
        QVERIFY(toast->isVisible());

        // Choosing a real entry is enough to update the look, without a call to refreshButton().
        // The effect is removed altogether, not merely set to full opacity.
        row->comboBox()->setCurrentIndex(1);
        QVERIFY(row->isReady());
        QVERIFY(row->connectButton()->property("primary").toBool());
        QCOMPARE(row->connectButton()->graphicsEffect(), nullptr);
        QCOMPARE(row->comboBox()->property("placeholder").toBool(), false);
        row->connectButton()->click();
        QCOMPARE(connectSpy.count(), 1);
    }

    void deviceRowStates()
    {
        QScopedPointer<QWidget> w(kittest::host(800, 300));
        auto *row = new kivo::DeviceRow(QStringLiteral("WB"), QStringLiteral("Wheel base"), QString(), w.data());
        row->comboBox()->addItem(QStringLiteral("Simucube"));
        // Locking disables the combo box and makes its single entry count as chosen. That entry
        // has index 0, which in the unlocked two-entry row above means that nothing is chosen.
        row->setSelectionLocked(true);
        w->show();
        QVERIFY(!row->comboBox()->isEnabled());
        QVERIFY(row->isReady()); // locked with one entry
        QSignalSpy connectSpy(row, &kivo::DeviceRow::connectRequested);
        QSignalSpy disconnectSpy(row, &kivo::DeviceRow::disconnectRequested);

        // Connecting changes the label and drops the primary look, but does not block the button:
        // for a ready row a click in this state emits connectRequested once more.
        row->setState(kivo::DeviceRow::Connecting);
        QCOMPARE(row->statusPill()->text(), QStringLiteral("Connecting"));
        QCOMPARE(row->statusPill()->tone(), kivo::Tone::Warning);
        QVERIFY(row->statusPill()->isPulsing());
        QCOMPARE(row->statusPill()->pulsePeriod(), 900);
        QCOMPARE(row->connectButton()->text(), QStringLiteral("Connecting"));
        QVERIFY(!row->connectButton()->property("primary").toBool());
        row->connectButton()->click(); // a ready row asks again
        QCOMPARE(connectSpy.count(), 1);

        // The second argument replaces the pill's standard text, here with the device's name. The
        // calls without it fall back to a fixed text for the state.
        row->setState(kivo::DeviceRow::Connected, QStringLiteral("Simucube 2 Pro"));
        QCOMPARE(row->statusPill()->text(), QStringLiteral("Simucube 2 Pro"));
        QCOMPARE(row->statusPill()->tone(), kivo::Tone::Success);
        QVERIFY(!row->statusPill()->isPulsing());
        QCOMPARE(row->connectButton()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(row->property("connected").toBool(), true);
        QCOMPARE(row->monogram()->color(), kivo::theme::successText);
        // The same button now asks for the opposite. The connect count staying at 1 shows that the
        // click emits just the one signal.
        row->connectButton()->click();
        QCOMPARE(disconnectSpy.count(), 1);
        QCOMPARE(connectSpy.count(), 1);

        // Going back must undo what Connected set, including the property and the monogram colour.
        // The primary look returns because the locked row is still ready.
        row->setState(kivo::DeviceRow::NotConnected);
        QCOMPARE(row->statusPill()->text(), QStringLiteral("Not connected"));
        QCOMPARE(row->statusPill()->tone(), kivo::Tone::Neutral);
        QCOMPARE(row->property("connected").toBool(), false);
        QCOMPARE(row->monogram()->color(), kivo::theme::dangerText);
        QCOMPARE(row->connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(row->connectButton()->property("primary").toBool());
    }

    void deviceRowConnectedButNotReadyStaysOpaque()
    {
        kivo::DeviceRow row(QStringLiteral("WB"), QStringLiteral("Wheel base"), QString());
        // The check takes effect as soon as it is set, so the faded look is there on the next line
        // without a refresh.
        row.setReadyCheck([] { return false; });
        QVERIFY(row.connectButton()->graphicsEffect());
        // Once connected, the button offers to disconnect, which does not depend on a chosen
        // device. The connected state therefore outranks the failing ready check.
        row.setState(kivo::DeviceRow::Connected);
        QCOMPARE(row.connectButton()->graphicsEffect(), nullptr);
    }

    void deviceRowReadyCheck()
    {
        kivo::DeviceRow row(QStringLiteral("WB"), QStringLiteral("Wheel base"), QString());
        row.comboBox()->addItems({QStringLiteral("Choose"), QStringLiteral("Simucube")});
        row.comboBox()->setCurrentIndex(1);
        bool ready = false;
        // Index 1 would make the row ready by the combo box rule, so the false result shows that
        // the check replaces that rule. The flag is captured by reference and has to exist for as
        // long as the check is in use.
        row.setReadyCheck([&ready] { return ready; });
        QVERIFY(!row.isReady());
        QVERIFY(!row.connectButton()->property("primary").toBool());
        ready = true;
        // The row cannot notice that a captured variable has changed. Whoever changes what the
        // check depends on has to call refreshButton() to bring the button's look up to date.
        row.refreshButton();
        QVERIFY(row.connectButton()->property("primary").toBool());
        row.setReadyCheck({});
        QVERIFY(row.isReady()); // back to the combo box rule
    }

    void sliderRowMapping()
    {
        kivo::SliderRow row(QStringLiteral("Deadzone"), -50, 50, 10);
        QCOMPARE(row.value(), 10);
        QCOMPARE(row.slider()->minimum(), -50);
        QCOMPARE(row.slider()->maximum(), 50);
        QCOMPARE(row.valueLabel()->text(), QStringLiteral("10"));
        QCOMPARE(row.valueLabel()->maximumWidth(), 72);
        QCOMPARE(row.label()->minimumWidth(), 110);

        QSignalSpy spy(&row, &kivo::SliderRow::valueChanged);
        QString labelAtSignal;
        // Copies the label's text at the moment the signal arrives. The row therefore has to
        // update its label before it emits, or a receiver would read the previous text.
        connect(&row, &kivo::SliderRow::valueChanged, this,
                [&](int) { labelAtSignal = row.valueLabel()->text(); });
        // Setting the present value again emits nothing, so the later count of 1 belongs to the
        // clamped call alone: 80 becomes 50, and 50 is what the signal carries.
        row.setValue(10);
        QCOMPARE(spy.count(), 0);
        row.setValue(80); // clamped by the slider
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 50);
        QCOMPARE(labelAtSignal, QStringLiteral("50"));

        // A new formatter rewrites the label at once, here from 50 to 50 * 2 = 100, but emits no
        // signal because the value itself is the same. The lone percent sign stays as text, since
        // arg() replaces only %1.
        row.setFormatter([](int v) { return QStringLiteral("%1 %").arg(v * 2); });
        QCOMPARE(row.valueLabel()->text(), QStringLiteral("100 %"));
        QCOMPARE(spy.count(), 1);

        // A user step goes the same way.
        row.slider()->setFocus();
        // One key press is one step, from 50 to 49, and the formatter turns that into 98. The
        // signal and the label go through the same path as for setValue().
        QTest::keyClick(row.slider(), Qt::Key_Left);
        QCOMPARE(row.value(), 49);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(labelAtSignal, QStringLiteral("98 %"));

        // An empty function brings back the plain number, so the label changes from \"98 %\" to
        // 49.
        row.setFormatter({});
        QCOMPARE(row.valueLabel()->text(), QStringLiteral("49"));
        row.setLabelWidth(140);
        QCOMPARE(row.label()->width(), 140);
    }

    void busyButton()
    {
        QScopedPointer<QWidget> w(kittest::host(300, 80));
        auto *button = new kivo::BusyButton(QStringLiteral("Refresh"), w.data());
        button->setGeometry(10, 10, 200, 40);
        w->show();
        QVERIFY(button->spinner()->isHidden());
        const int idleHint = button->sizeHint().width();
        // The button is already idle, so the call changes nothing and the text passed along with
        // it is not taken over.
        button->setBusy(false, QStringLiteral("x"));
        QCOMPARE(button->text(), QStringLiteral("Refresh"));

        button->setBusy(true);
        QVERIFY(button->isBusy());
        QCOMPARE(button->text(), QStringLiteral("Refresh"));
        QVERIFY(!button->isEnabled());
        QVERIFY(button->spinner()->isVisible());
        QVERIFY(!button->spinner()->isSpinning()); // still offscreen
        // The size hint grows by exactly the spinner and its gap, so that a layout makes room for
        // them without squeezing the label.
        QCOMPARE(button->sizeHint().width(), idleHint + button->spinner()->width() + kivo::BusyButton::kSpinnerGap);
        button->setBusy(true, QStringLiteral("Other")); // same state: nothing
        QCOMPARE(button->text(), QStringLiteral("Refresh"));

        // Spinner and label are centred as one group, the spinner a gap
        // before the label; placed without waiting for a paint.
        const auto expectedSpinner = [button] {
            // For example, with a button 200 px wide, a label of 50 px and 24 px for spinner and
            // gap, the spinner starts at (200 - 50 - 24) / 2 = 63. The lambda reads the live
            // sizes, so it also serves after the resize.
            const int room = button->spinner()->width() + kivo::BusyButton::kSpinnerGap;
            const int textWidth = QFontMetrics(button->font()).horizontalAdvance(button->text());
            return QPoint((button->width() - textWidth - room) / 2, (button->height() - button->spinner()->height()) / 2);
        };
        QCOMPARE(button->spinner()->pos(), expectedSpinner());
        // No paint is requested in between, so the resize itself has to move the spinner.
        button->resize(260, 48);
        QCOMPARE(button->spinner()->pos(), expectedSpinner());
        const QPoint placed = button->spinner()->pos();
        button->grab();
        QCOMPARE(button->spinner()->pos(), placed); // painting moves nothing

        button->setBusy(false);
        QCOMPARE(button->text(), QStringLiteral("Refresh"));
        QVERIFY(button->isEnabled());
        QVERIFY(button->spinner()->isHidden());
        QCOMPARE(button->sizeHint().width(), idleHint);
    }

    void busyButtonPaintsTheLabelClearOfTheSpinner()
    {
        QScopedPointer<QWidget> w(kittest::host(300, 80));
        auto *button = new kivo::BusyButton(QStringLiteral("Refresh"), w.data());
        button->setGeometry(10, 10, 240, 40);
        w->show();
        button->setBusy(true, QStringLiteral("Scanning"));
        const QImage shot = button->grab().toImage();
        // Geometry is relative to the button, as are the pixels of the grabbed picture, so the two
        // can be used together.
        const QRect spinner = button->spinner()->geometry();
        // The first column right of the spinner that holds text ink lies at
        // least most of the gap away: the label does not touch the spinner.
        const QColor plain = shot.pixelColor(spinner.right() + 2, 2);
        // Stays -1 when no ink is found, which fails the check after the loop. Setting it also
        // ends the outer loop, since the inner break leaves only the current column.
        int firstInk = -1;
        for (int x = spinner.right() + 1; x < shot.width() && firstInk < 0; ++x) {
            // Leaves out 8 rows at the top and bottom, so the button's border is not taken for
            // lettering. At a height of 40 this scans rows 8 to 31.
            for (int y = 8; y < shot.height() - 8; ++y) {
                if (!kittest::near(shot.pixelColor(x, y), plain, 30)) {
                    firstInk = x;
                    break;
                }
            }
        }
        QVERIFY(firstInk > 0);
        // right() is the spinner's last column, so a label that starts exactly one gap later gives
        // kSpinnerGap + 1. The limit of kSpinnerGap - 2 thus leaves 3 px of play.
        QVERIFY2(firstInk - spinner.right() >= kivo::BusyButton::kSpinnerGap - 2,
                 qPrintable(QStringLiteral("label ink %1 px after the spinner").arg(firstInk - spinner.right())));
    }

    void busyForRestoresSavedText()
    {
        kivo::BusyButton button(QStringLiteral("Refresh"));
        button.show();
        button.setBusyFor(QStringLiteral("Scanning\u2026"), 30);
        QCOMPARE(button.text(), QStringLiteral("Scanning\u2026"));
        // The text to restore was saved when the busy time began, so a label set in the meantime
        // is dropped at its end. A new lasting label has to be set once the button is idle again.
        button.setText(QStringLiteral("changed meanwhile"));
        QTRY_VERIFY(!button.isBusy());
        QCOMPARE(button.text(), QStringLiteral("Refresh"));
        QVERIFY(button.isEnabled());
        QVERIFY(button.spinner()->isHidden());
    }

    void txButtonStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("look");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("dot");
        QTest::newRow("locked") << int(kivo::TxButton::Locked) << "Start transmission" << false << "locked"
                                << int(Qt::ForbiddenCursor) << false;
        QTest::newRow("go") << int(kivo::TxButton::Go) << "Start transmission" << true << "go"
                            << int(Qt::PointingHandCursor) << false;
        // The leading spaces are part of the button's real text and belong in the comparison. They
        // are trimmed below, where only the visible words are measured.
        QTest::newRow("stop") << int(kivo::TxButton::Stop) << "     Stop transmission" << true << "stop"
                              << int(Qt::PointingHandCursor) << true;
    }
    void txButtonStates()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, look);
        QFETCH(int, cursor);
        QFETCH(bool, dot);
        QScopedPointer<QWidget> w(kittest::host(400, 100));
        auto *button = new kivo::TxButton(w.data());
        // A new button is locked before setState() is ever called, so it cannot be clicked until
        // its owner decides on a state.
        QCOMPARE(button->state(), kivo::TxButton::Locked);
        QVERIFY(!button->isEnabled());
        button->setGeometry(10, 10, 300, 50);
        w->show();
        button->setState(kivo::TxButton::State(state));
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->property("txState").toString(), look);
        QCOMPARE(int(button->cursor().shape()), cursor);
        QCOMPARE(button->dot()->isVisible(), dot);
        QCOMPARE(button->dot()->pulse(), dot);
        QCOMPARE(button->property("big").toBool(), true);

        // With an advance of 140, for example, the dot lies at x = (300 - 140) / 2 - 12 = 68 and y
        // = (50 - 8) / 2 = 21. The position is checked in each state, including those that hide
        // the dot.
        const int advance = QFontMetrics(kivo::uiFont(15, 600)).horizontalAdvance(text.trimmed());
        QCOMPARE(button->dot()->pos(), QPoint((300 - advance) / 2 - 12, (50 - 8) / 2));
        // The centre moves with the width, so an advance of 140 now gives 110 - 12 = 98. The
        // position has to follow the resize, not only a change of state.
        button->resize(360, 50);
        QCOMPARE(button->dot()->x(), (360 - advance) / 2 - 12);
    }

    void txButtonStopToGo()
    {
        QScopedPointer<QWidget> w(kittest::host(400, 100));
        auto *button = new kivo::TxButton(w.data());
        w->show();
        button->setState(kivo::TxButton::Stop);
        QVERIFY(button->dot()->isVisible());
        button->setState(kivo::TxButton::Go);
        QVERIFY(button->dot()->isHidden());
        // Hiding the dot is not enough: its pulse has to be switched off too, so that no animation
        // keeps running for something that cannot be seen.
        QVERIFY(!button->dot()->pulse());
        QVERIFY(!button->dot()->isAnimating());
    }

    void toastShowsOneMessageAtATime()
    {
        QScopedPointer<QWidget> window(kittest::host(600, 400));
        auto *child = new QWidget(window.data());
        window->show();
        // A null widget has no window to show the toast in, so the call is ignored. The count of
        // one toast below would not hold if it had left one behind in this window.
        kivo::showToast(nullptr, QStringLiteral("ignored"));
        kivo::showToast(child, QStringLiteral("First"));
        kivo::showToast(child, QStringLiteral("Second message"));
        // Searches at every depth, so a toast placed under the child by mistake would be counted
        // as well. The second message reuses the toast of the first.
        QCOMPARE(window->findChildren<QWidget *>(QStringLiteral("kivoToast")).size(), 1);
        kivo::Toast *toast = toastOf(window.data());
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Second message"));
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Shown at its resting place at once: animations are off offscreen.
        QCOMPARE(toast->progress(), 1.0);
        // Text 104.3 px wide, for example, rounds up to 105 and gives 105 + 56 = 161. The toast is
        // then at x = (600 - 161) / 2 = 219 and y = 400 - 64 - 28 = 308.
        const int width = int(std::ceil(
                              QFontMetricsF(kivo::uiFont(13.5, 500)).horizontalAdvance(QStringLiteral("Second message"))))
            + 56;
        QCOMPARE(toast->size(), QSize(width, 64));
        QCOMPARE(toast->pos(), QPoint((600 - width) / 2, 400 - 64 - 28));
    }

    void toastHidesWithoutFading()
    {
        QScopedPointer<QWidget> window(kittest::host(600, 400));
        window->show();
        kivo::showToast(window.data(), QStringLiteral("Saved"));
        kivo::Toast *toast = toastOf(window.data());
        // The toast exists only after a first message, so the delay is set between two messages
        // and the second one is shown with the short delay in place.
        toast->setHideDelay(30);
        kivo::showToast(window.data(), QStringLiteral("Saved again"));
        QVERIFY(toast->isVisible());
        // The toast is hidden but not deleted, which is why the same pointer still works for the
        // next message.
        QTRY_VERIFY(toast->isHidden());
        QCOMPARE(toast->progress(), 0.0);
        // The next message brings it back.
        kivo::showToast(window.data(), QStringLiteral("Back"));
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->progress(), 1.0);
    }

    void toastBubblePixels()
    {
        QScopedPointer<QWidget> window(kittest::host(600, 400));
        window->show();
        kivo::showToast(window.data(), QStringLiteral("Hello"));
        kivo::Toast *toast = toastOf(window.data());
        const QImage image = window->grab().toImage();
        // The bubble: primary fill, 40 px high, 6 px below the toast's top.
        const int x = toast->x() + toast->width() / 2;
        const int y = toast->y();
        // The bubble covers rows y + 6 to y + 45. Rows 7 and 44 lie one pixel inside it, while 4
        // and 47 lie outside and must differ clearly from the fill.
        KIT_COMPARE_COLOR(image.pixelColor(x, y + 7), kivo::theme::primary);
        KIT_COMPARE_COLOR(image.pixelColor(x, y + 44), kivo::theme::primary);
        QVERIFY(!kittest::near(image.pixelColor(x, y + 47), kivo::theme::primary, 20));
        QVERIFY(!kittest::near(image.pixelColor(x, y + 4), kivo::theme::primary, 20));
    }
};

// Gives the test class its own main() with a QApplication. The moc output is included after it
// because a Q_OBJECT class defined in a .cpp file needs that code in the same file.
QTEST_MAIN(TestRows)
#include "tst_rows.moc"
