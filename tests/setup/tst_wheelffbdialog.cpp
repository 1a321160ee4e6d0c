/*
 * Drives the wheel force-feedback dialog against a virtual input backend and reads the results at
 * both ends: the texts and values of the widgets, and the effect parameters the virtual wheel
 * received. Most tests call makeRig to script and connect a wheel, then open, which shows the
 * dialog and collects its widgets in FfbParts. Rig, dialog and widget pointers are shared members,
 * built in that order and torn down in reverse by cleanup after each test. Verdict and receiver
 * texts are also tested through static functions, without a dialog.
 */
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "kivoui/segmented.h"
#include "kivoui/sliderrow.h"
#include "platform/virtualgamecontrollers.h"
#include "sim/modalanswer.h"
#include "profiles/ui/presetspanel.h"
#include "profiles/profilemanager.h"
#include "profiles/userpreset.h"
#include "setup/ffbbar.h"
#include "setup/wheelffbdialog.h"
#include "sim/controllerrig.h"
#include "sim/widgetdescription.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <cmath>
#include <memory>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using velarc::FfbBar;
using velarc::FfbCheckResult;
using velarc::FfbFeel;
using velarc::ReceiverFfbState;
using velarc::VelarcController;
using velarc::WheelFfbDialog;
using velarc::platform::Access;
using velarc::platform::EffectKind;
using velarc::platform::EffectOperation;
using velarc::platform::VirtualDeviceSpec;
using velarc::platform::VirtualGameControllers;
namespace result = velarc::platform::result;

// Runs during static initialisation, before main creates the application, so the virtual backend
// is chosen ahead of any test. makeRig checks that the variable was really set.
static const bool s_virtualBackend = qputenv("KIVO_INPUT_BACKEND", "virtual");

namespace {

// One instance serves the whole process, so devices are told apart by the wheel's id, which the
// helpers below take.
VirtualGameControllers &vgc()
{
    return VirtualGameControllers::instance();
}

const QString FullText = QStringLiteral("FULL \u2014 ready for force feedback");
const QString LimitedText = QStringLiteral("PARTIAL \u2014 limited support");
// Besides standing alone, this text is the first line of longer verdicts, where an error text
// follows after a line break.
const QString HeldText = QStringLiteral("PARTIAL \u2014 close other sim software (it holds the wheel)");
const QString IncompatibleText = QStringLiteral("INCOMPATIBLE \u2014 no force feedback");
const QString NoWheelText = QStringLiteral("No wheelbase connected");
const QString EnableText = QStringLiteral("Enable FFB from car telemetry");
const QString OnText = QStringLiteral("FFB ON \u2014 streaming from car (click to stop)");

// Borrowed pointers to the dialog's widgets, looked up once. The dialog owns them, so an FfbParts
// must not be used after its dialog is gone.
struct FfbParts
{
    // findChild returns null for a name that does not exist, so a renamed widget shows up in
    // found() and not as a failed lookup here. The presets panel is found by its type.
    explicit FfbParts(WheelFfbDialog *d)
    {
        for (int i = 0; i < 5; ++i)
            rows[i] = d->findChild<QLabel *>(QStringLiteral("ffbCheckRow%1").arg(i));
        receiver = d->findChild<QLabel *>(QStringLiteral("ffbReceiverStatus"));
        verdict = d->findChild<QLabel *>(QStringLiteral("ffbVerdict"));
        recheck = d->findChild<QPushButton *>(QStringLiteral("ffbRecheck"));
        strength = d->findChild<QSlider *>(QStringLiteral("ffbStrength"));
        strengthValue = d->findChild<QLabel *>(QStringLiteral("ffbStrengthValue"));
        centering = d->findChild<QSlider *>(QStringLiteral("ffbCentering"));
        centeringValue = d->findChild<QLabel *>(QStringLiteral("ffbCenteringValue"));
        bar = d->findChild<FfbBar *>(QStringLiteral("ffbBar"));
        testLeft = d->findChild<QPushButton *>(QStringLiteral("ffbTestLeft"));
        testRight = d->findChild<QPushButton *>(QStringLiteral("ffbTestRight"));
        enable = d->findChild<QPushButton *>(QStringLiteral("ffbEnable"));
        style = d->findChild<kivo::Segmented *>(QStringLiteral("ffbStyle"));
        for (int e = 0; e < 4; ++e) {
            effects[e] = d->findChild<kivo::SliderRow *>(QStringLiteral("ffbEffect%1").arg(e));
            effectTexts[e] = d->findChild<QLabel *>(QStringLiteral("ffbEffectText%1").arg(e));
        }
        backToNormal = d->findChild<QPushButton *>(QStringLiteral("ffbBackToNormal"));
        close = d->findChild<QPushButton *>(QStringLiteral("ffbClose"));
        testStop = d->findChild<QTimer *>(QStringLiteral("ffbTestStop"));
        receiverRefresh = d->findChild<QTimer *>(QStringLiteral("ffbReceiverRefresh"));
        presets = d->findChild<velarc::PresetsPanel *>();
    }
    // presets and receiverRefresh are left out on purpose of this check's scope: a dialog without
    // a controller has neither, and found() must hold there too.
    bool found() const
    {
        for (int i = 0; i < 5; ++i)
            if (!rows[i])
                return false;
        for (int e = 0; e < 4; ++e)
            if (!effects[e] || !effectTexts[e])
                return false;
        return receiver && verdict && recheck && strength && strengthValue && centering && centeringValue && bar
            && testLeft && testRight && enable && style && backToNormal && close && testStop;
    }
    QStringList rowTexts() const
    {
        QStringList out;
        for (QLabel *r : rows)
            out << r->text();
        return out;
    }
    // Sends a single left press to the middle of the segment, with no release, so the control has
    // to react to the press itself. sendEvent delivers it before returning, and callers can check
    // the result on the next line.
    void pickStyle(int index) const
    {
        const QPointF at = style->segmentRect(index).center();
        QMouseEvent e(QEvent::MouseButtonPress, at, style->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(style, &e);
    }
    // The order is cornering, weight, bumps, smoothness, the same as the effect numbers and the
    // fields of FfbFeel as the tests list them.
    std::array<int, 4> feelValues() const
    {
        return {effects[0]->value(), effects[1]->value(), effects[2]->value(), effects[3]->value()};
    }

    QLabel *rows[5] = {};
    QLabel *receiver = nullptr;
    QLabel *verdict = nullptr;
    QPushButton *recheck = nullptr;
    QSlider *strength = nullptr;
    QLabel *strengthValue = nullptr;
    QSlider *centering = nullptr;
    QLabel *centeringValue = nullptr;
    FfbBar *bar = nullptr;
    QPushButton *testLeft = nullptr;
    QPushButton *testRight = nullptr;
    QPushButton *enable = nullptr;
    kivo::Segmented *style = nullptr;
    kivo::SliderRow *effects[4] = {};
    QLabel *effectTexts[4] = {};
    QPushButton *backToNormal = nullptr;
    QPushButton *close = nullptr;
    // The single-shot timer of 450 ms that ends a test pulse.
    QTimer *testStop = nullptr;
    QTimer *receiverRefresh = nullptr;
    velarc::PresetsPanel *presets = nullptr;
};

// Takes the first six-digit hex colour after "color: " in the style sheet. An empty string means
// there was none, so a comparison with a real colour fails.
QString colourOf(QLabel *label)
{
    static const QRegularExpression re(QStringLiteral("color: (#[0-9A-Fa-f]{6})"));
    const auto m = re.match(label->styleSheet());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The wheel's constant force as the backend last got it, in 1/10000.
int force(const QUuid &wheel)
{
    // INT_MIN stands for "no constant-force parameters at all", which keeps a missing effect apart
    // from one whose force is 0.
    const auto p = vgc().effectParameters(wheel, EffectKind::ConstantForce);
    return p ? p->magnitude : INT_MIN;
}

// Calls the slot by name through the meta-object, so the argument types must match its signature
// exactly. On the same thread the call is direct, and the controller has handled the motion when
// this returns.
void feedMotion(VelarcController &c, float latG = 0.0f)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onCarMotionForFfb", Q_ARG(float, 0.0f), Q_ARG(float, latG),
                                      Q_ARG(float, 0.0f), Q_ARG(int, 0)));
}

// The states a test can ask makeRig for. Test data carries them as int and casts them back.
enum Script {
    Healthy,
    NoWheel,
    NoForceFeedback,
    NoActuator,
    // Despite the name, makeRig scripts a refusal for the constant-force effect alone.
    EveryEffectRefused,
    HeldElsewhere,
    // The wheel connects normally first; its state reads start to fail afterwards.
    PollsFailing,
};

} // namespace


// The wheel force-feedback dialog on a real controller with a virtual
// force-feedback wheel: the check and its verdict, the receiver line,
// strength, centering and test pulses, switching force feedback, the road
// feel and the presets.
class TstWheelFfbDialog : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so even without cleanup the widgets'
    // pointers go first, then the dialog, then the rig whose controller the dialog uses.
    std::unique_ptr<ControllerRig> m_rig;
    std::unique_ptr<WheelFfbDialog> m_dialog;
    std::unique_ptr<FfbParts> m_ui;

    // Needs a rig, so makeRig has to run before this and before open().
    VelarcController &c() { return m_rig->controller(); }

    // A rig with the wheel scripted, connected (unless there is none).
    void makeRig(Script script = Healthy)
    {
        QVERIFY(s_virtualBackend);
        // Healthy and NoWheel use the same rig and differ only in that NoWheel skips
        // connectWheelBase below. The other scripts build the rig with false and add their own
        // device, whose id then replaces the rig's.
        m_rig = std::make_unique<ControllerRig>(script == Healthy || script == NoWheel);
        if (script != Healthy && script != NoWheel) {
            VirtualDeviceSpec s;
            s.instanceName = ControllerRig::WheelName;
            s.forceFeedback = script != NoForceFeedback;
            if (script == NoActuator)
                s.actuatorAxes = {};
            m_rig->wheel = vgc().addDevice(s);
        }
        const QUuid w = m_rig->wheel;
        // Refusals are set before the wheel is connected, so they already apply to whatever the
        // connection sets up.
        switch (script) {
        case EveryEffectRefused:
            vgc().setEffectResult(w, EffectKind::ConstantForce, result::DeviceFull);
            break;
        case HeldElsewhere:
            // Both ways to exclusive access are closed: the background mode is denied outright,
            // and in the foreground mode acquiring the device fails.
            vgc().setAccessResult(w, Access::ExclusiveBackground, result::AccessDenied);
            vgc().setAcquireResult(w, Access::ExclusiveForeground, result::Fail);
            break;
        default:
            break;
        }
        if (script != NoWheel)
            QVERIFY(c().connectWheelBase(0));
        // Connecting comes first and the read failure after it. The poll then lets the controller
        // notice, which turns the "Wheel detected" row to a cross while the other four keep their
        // ticks.
        if (script == PollsFailing) {
            vgc().failStateReads(w, result::Fail, -1);
            c().pollDevices();
        }
        // Settings reach the profile only after this delay. 20 ms keeps the tests that wait for
        // the saved value short.
        c().setWheelFfbSaveDelayMs(20);
    }

    // Showing the dialog runs the wheel check, so the verdict is there when this returns. The
    // reference points into m_ui and is good until m_ui is reset or open() is called again.
    FfbParts &open()
    {
        m_dialog = std::make_unique<WheelFfbDialog>(&c());
        m_dialog->show();
        QCoreApplication::processEvents();
        m_ui = std::make_unique<FfbParts>(m_dialog.get());
        return *m_ui;
    }

private slots:
    // Qt Test calls this after each test function and data row. The dialog holds a pointer to the
    // rig's controller, so it must be destroyed before the rig.
    void cleanup()
    {
        m_ui.reset();
        m_dialog.reset();
        m_rig.reset();
    }

    // A null controller is a supported case: the dialog shows its defaults, and each control must
    // cope with having nobody to report to.
    void withoutControllerShowsDefaults()
    {
        WheelFfbDialog d(nullptr);
        d.show();
        FfbParts ui(&d);
        QVERIFY(ui.found());
        QCOMPARE(d.windowTitle(), QStringLiteral("Wheel Force Feedback"));
        QVERIFY(d.minimumWidth() >= 900);
        QCOMPARE(ui.rowTexts(), (QStringList{"\u2022  Wheel detected", "\u2022  Force feedback capable",
                                             "\u2022  Exclusive access", "\u2022  Steering FFB axis",
                                             "\u2022  Constant-force effect"}));
        QCOMPARE(ui.rows[0]->styleSheet(), QStringLiteral("color: #5B6675; font-family: 'Geist Mono';"));
        QCOMPARE(ui.verdict->text(), QStringLiteral("Run a check\u2026"));
        QCOMPARE(ui.receiver->text(), QStringLiteral("\u2022  Receiver: start transmission to check"));
        QCOMPARE(ui.strength->value(), 35);
        QCOMPARE(ui.strengthValue->text(), QStringLiteral("35%"));
        QCOMPARE(ui.centering->value(), 50);
        QCOMPARE(ui.centeringValue->text(), QStringLiteral("50%"));
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{100, 100, 100, 50}));
        QCOMPARE(ui.style->currentIndex(), 1);
        // Segment 3, Custom, is disabled. It can be shown as the current style but not picked.
        QVERIFY(!ui.style->isItemEnabled(3));
        QCOMPARE(ui.style->items(), (QStringList{"Soft", "Normal", "Sporty", "Custom"}));
        // The presets panel and the receiver refresh timer exist only when there is a controller
        // to serve.
        QVERIFY(!ui.presets);
        QVERIFY(!ui.receiverRefresh);
        QCOMPARE(ui.enable->text(), EnableText);
        QVERIFY(ui.enable->isCheckable());
        QCOMPARE(ui.enable->property("primary").toBool(), true);
        QCOMPARE(ui.testStop->interval(), 450);
        QVERIFY(ui.testStop->isSingleShot());
        // Nothing to talk to: the controls move, nothing else happens.
        ui.strength->setValue(60);
        QCOMPARE(ui.strengthValue->text(), QStringLiteral("60%"));
        // No force was sent, so the timer that would take it off again must not start.
        d.pulse(0.25f);
        QVERIFY(!ui.testStop->isActive());
        // The button is checkable and a click toggles it by itself, yet the text must stay on the
        // offer to enable.
        ui.enable->click();
        QCOMPARE(ui.enable->text(), EnableText);
        // Cornering at 30 fits none of the three named styles, so the selector moves to Custom.
        ui.effects[0]->setValue(30);
        QCOMPARE(ui.style->currentIndex(), 3);
        ui.close->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // Tab walks the check, the wheel's settings, the presets and the road
    // feel, then Close and the close X; the focus starts at Re-check.
    void tabOrderFollowsTheForm()
    {
        makeRig();
        open();
        // The four plain slider entries are the road-feel sliders, between the preset's Save and
        // the button back to normal. Strength and centering appear under their own object names.
        const QString slider = QStringLiteral("QSlider");
        QCOMPARE(kivotest::describeTabOrder(m_dialog.get()),
                 (QStringList{"ffbRecheck", "ffbStrength", "ffbCentering", "ffbTestLeft", "ffbTestRight", "ffbEnable",
                              "QComboBox", "QPushButton Load", "QPushButton Delete", "QLineEdit",
                              "QPushButton Save", slider, slider, slider, slider, "ffbBackToNormal", "ffbClose",
                              "QPushButton "}));
    }

    void verdictOfAScriptedWheel_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("ready");
        const QString ok = QStringLiteral("\u2713  "), no = QStringLiteral("\u2717  ");
        // The first four rows get just a mark in front of a fixed text. The fifth is passed whole,
        // because a failed constant-force effect adds its error code to the row.
        auto rows = [&](QString a, QString b, QString e, QString x, QString f) {
            return QStringList{a + "Wheel detected", b + "Force feedback capable", e + "Exclusive access",
                               x + "Steering FFB axis", f};
        };
        QTest::newRow("healthy wheel")
            << int(Healthy) << rows(ok, ok, ok, ok, ok + "Constant-force effect") << FullText << "#12A66A" << true;
        QTest::newRow("no wheel")
            << int(NoWheel) << rows(no, no, no, no, no + "Constant-force effect  [err 0x00000000]") << NoWheelText
            << "#E5262B" << false;
        QTest::newRow("no force feedback")
            << int(NoForceFeedback) << rows(ok, no, no, no, no + "Constant-force effect  [err 0x00000000]")
            << IncompatibleText << "#E5262B" << false;
        // With no actuator axis both access modes give up for the same reason, so the whole second
        // line is known and compared exactly.
        QTest::newRow("no actuator")
            << int(NoActuator) << rows(ok, ok, no, no, no + "Constant-force effect  [err 0x80004005]")
            << HeldText + "\nbg:noaxis  fg:noaxis" << "#D98A00" << false;
        // The expected verdict ends in a line break, which tells the test to compare the beginning
        // and require some error text after it. The code has its top bit set and must be shown as
        // eight hex digits, not as a negative number.
        QTest::newRow("effect refused, top bit set")
            << int(EveryEffectRefused) << rows(ok, ok, no, ok, no + "Constant-force effect  [err 0x80040201]")
            << QStringLiteral("%1\n").arg(HeldText) << "#D98A00" << false;
        QTest::newRow("held by another program")
            << int(HeldElsewhere) << rows(ok, ok, no, ok, no + "Constant-force effect  [err 0x80004005]")
            << QStringLiteral("%1\n").arg(HeldText) << "#D98A00" << false;
        // A wheel that can do everything but failed its last poll counts as not detected. That
        // alone takes away the full verdict and keeps the buttons disabled.
        QTest::newRow("last poll failed")
            << int(PollsFailing) << rows(no, ok, ok, ok, ok + "Constant-force effect") << LimitedText << "#D98A00"
            << false;
    }

    void verdictOfAScriptedWheel()
    {
        QFETCH(int, script);
        QFETCH(QStringList, rows);
        QFETCH(QString, verdict);
        QFETCH(QString, colour);
        QFETCH(bool, ready);
        makeRig(Script(script));
        FfbParts &ui = open();
        QVERIFY(ui.found());
        QCOMPARE(ui.rowTexts(), rows);
        // The colour must agree with the mark: green for a row starting with a tick, red for a
        // cross.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(colourOf(ui.rows[i]), rows.at(i).startsWith(QChar(0x2713)) ? QStringLiteral("#12A66A")
                                                                                 : QStringLiteral("#E5262B"));
        // The error trail of a failed effect is the platform layer's; only its first line is fixed here.
        if (verdict.endsWith(QLatin1Char('\n')))
            QVERIFY2(ui.verdict->text().startsWith(verdict) && ui.verdict->text().size() > verdict.size(),
                     qPrintable(ui.verdict->text()));
        else
            QCOMPARE(ui.verdict->text(), verdict);
        QCOMPARE(ui.verdict->styleSheet(),
                 QStringLiteral("font-size: 12pt; font-weight: bold; color: %1;").arg(colour));
        QVERIFY(ui.verdict->wordWrap());
        // Enable and both test buttons share one condition, which holds for the healthy wheel
        // alone. A partial verdict is not enough.
        QCOMPARE(ui.enable->isEnabled(), ready);
        QCOMPARE(ui.testLeft->isEnabled(), ready);
        QCOMPARE(ui.testRight->isEnabled(), ready);
    }

    // A long error text grows the window instead of squashing the column.
    void longVerdictIsNotSquashed()
    {
        makeRig(EveryEffectRefused);
        FfbParts &ui = open();
        // Another round of events lets the layout settle around the longer verdict before heights
        // are compared.
        QCoreApplication::processEvents();
        QVERIFY(ui.verdict->text().count(QLatin1Char('\n')) >= 1);
        // A word-wrapped label needs a height that depends on its width, so the fixed size hint
        // would not show whether lines are cut off.
        QVERIFY(ui.verdict->height() >= ui.verdict->heightForWidth(ui.verdict->width()));
        for (QLabel *row : ui.rows)
            QVERIFY(row->height() >= row->minimumSizeHint().height());
        // The presets panel stands for the rest of the column: it must not pay for the taller
        // verdict.
        QVERIFY(ui.presets->height() >= ui.presets->minimumSizeHint().height());
    }

    // The rows pin down the order of decisions. All five flags give FULL. Otherwise a capable
    // wheel is PARTIAL, with the wording chosen by exclusive access. A wheel that is not capable
    // is INCOMPATIBLE when enumerated, and "No wheelbase" when not.
    void verdictTexts_data()
    {
        QTest::addColumn<FfbCheckResult>("check");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("fifthRow");
        // The five flags come in the order of the check rows: detected, capable, exclusive, axis,
        // constant force.
        auto make = [](bool e, bool f, bool x, bool a, bool c, int code = 0, const QString &text = QString()) {
            FfbCheckResult r;
            r.enumerated = e;
            r.ffbCapable = f;
            r.exclusive = x;
            r.hasFfbAxis = a;
            r.constantForce = c;
            r.errorCode = code;
            r.errorText = text;
            return r;
        };
        const QString cf = QStringLiteral("Constant-force effect");
        // With the effect working, a leftover error code and text must show up in neither the
        // verdict nor the fifth row.
        QTest::newRow("all five") << make(true, true, true, true, true, 5, "ignored") << FullText << "#12A66A"
                                  << "\u2713  " + cf;
        QTest::newRow("capable and exclusive, no axis") << make(true, true, true, false, true) << LimitedText
                                                        << "#D98A00" << "\u2713  " + cf;
        // Capability is looked at before detection: a capable wheel that is not enumerated reads
        // as limited, not as missing.
        QTest::newRow("capable and exclusive, not enumerated") << make(false, true, true, true, true) << LimitedText
                                                               << "#D98A00" << "\u2713  " + cf;
        QTest::newRow("capable, held elsewhere, no axis") << make(true, true, false, false, true) << HeldText
                                                          << "#D98A00" << "\u2713  " + cf;
        QTest::newRow("enumerated only") << make(true, false, false, false, false) << IncompatibleText << "#E5262B"
                                         << "\u2717  " + cf + "  [err 0x00000000]";
        QTest::newRow("nothing") << make(false, false, false, false, false) << NoWheelText << "#E5262B"
                                 << "\u2717  " + cf + "  [err 0x00000000]";
        QTest::newRow("code with the top bit, no text")
            << make(true, true, true, true, false, int(0x80040201u)) << LimitedText << "#D98A00"
            << "\u2717  " + cf + "  [err 0x80040201]";
        // -1 is printed as its 32 bits, 0xffffffff, and the error text goes on a line of its own
        // below the verdict.
        QTest::newRow("minus one") << make(true, true, true, true, false, -1, "x") << LimitedText + "\nx" << "#D98A00"
                                   << "\u2717  " + cf + "  [err 0xffffffff]";
        // The error text is passed through in full, however long; the dialog's layout has to make
        // room for it. The code 0x10 is padded to eight digits.
        const QString longText = QString(3000, QLatin1Char('e'));
        QTest::newRow("long error text") << make(true, true, false, true, false, 0x10, longText)
                                         << HeldText + "\n" + longText << "#D98A00"
                                         << "\u2717  " + cf + "  [err 0x00000010]";
    }

    void verdictTexts()
    {
        QFETCH(FfbCheckResult, check);
        QFETCH(QString, verdict);
        QFETCH(QString, colour);
        QFETCH(QString, fifthRow);
        const WheelFfbDialog::Verdict v = WheelFfbDialog::verdict(check);
        QCOMPARE(v.text, verdict);
        QCOMPARE(v.color, colour);
        // Rows count from 0, so 4 is the constant-force row, which carries the error code.
        QCOMPARE(WheelFfbDialog::checkRowText(4, check), fifthRow);
    }

    void checkRunsOnEachShowAndOnRecheck()
    {
        makeRig();
        FfbParts &ui = open();
        QCOMPARE(ui.verdict->text(), FullText);
        // The dialog does not follow the wheel by itself. The old verdict stands until Re-check or
        // the next show.
        c().disconnectWheelBase();
        QCOMPARE(ui.verdict->text(), FullText); // nothing checks by itself
        ui.recheck->click();
        QCOMPARE(ui.verdict->text(), NoWheelText);
        QVERIFY(!ui.enable->isEnabled());

        // The wheel is back, but hiding must not refresh anything. The new verdict appears with
        // the show.
        QVERIFY(c().connectWheelBase(0));
        m_dialog->hide();
        QCOMPARE(ui.verdict->text(), NoWheelText);
        m_dialog->show();
        QCOMPARE(ui.verdict->text(), FullText);
        QVERIFY(ui.enable->isEnabled());
    }

    // States run from 0 to 3: unknown, checking, detected, missing. Rate and loss appear in the
    // text for the detected state, and there only once the rate is above 0.
    void receiverStatusTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<float>("rate");
        QTest::addColumn<float>("loss");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // A rate and a loss are given here to show that the unknown state ignores them.
        QTest::newRow("unknown") << 0 << 50.0f << 1.0f << "\u2022  Receiver: start transmission to check"
                                 << "#5B6675";
        QTest::newRow("checking") << 1 << 0.0f << 0.0f << "\u2026  Receiver: waiting for car motion" << "#5B6675";
        // While the rate is 0 the loss is left out too, even at 40 %.
        QTest::newRow("detected, no rate yet") << 2 << 0.0f << 40.0f
                                               << "\u2713  Receiver with FFB (car motion telemetry)" << "#12A66A";
        // Both figures are rounded to whole numbers, halves upwards: 49.6 becomes 50 and 2.5
        // becomes 3.
        QTest::newRow("detected with rate")
            << 2 << 49.6f << 2.5f << "\u2713  Receiver with FFB (car motion telemetry) \u00B7 50 frames/s \u00B7 3% lost"
            << "#12A66A";
        // The figures depend on the rate itself, not on its rounded value: 0.4 is above 0, so they
        // are shown, as 0 frames/s.
        QTest::newRow("detected, low rate")
            << 2 << 0.4f << 0.0f << "\u2713  Receiver with FFB (car motion telemetry) \u00B7 0 frames/s \u00B7 0% lost"
            << "#12A66A";
        QTest::newRow("missing") << 3 << 0.0f << 0.0f
                                 << "\u2717  Receiver sends no car motion. On a ORN receiver V4, connect it to this "
                                    "PC by USB once to switch it on."
                                 << "#E5262B";
    }

    void receiverStatusTexts()
    {
        QFETCH(int, state);
        QFETCH(float, rate);
        QFETCH(float, loss);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const WheelFfbDialog::Verdict v = WheelFfbDialog::receiverStatus(ReceiverFfbState(state), rate, loss);
        QCOMPARE(v.text, text);
        QCOMPARE(v.color, colour);
    }

    void receiverLineFollowsTheController()
    {
        makeRig();
        QVERIFY(m_rig->connectAll());
        // Without car motion the receiver counts as missing after this window. A window of 60 ms
        // lets the test see that state soon.
        c().setReceiverFfbWindowMs(60);
        FfbParts &ui = open();
        QVERIFY(ui.receiverRefresh && ui.receiverRefresh->isActive());
        QCOMPARE(ui.receiverRefresh->interval(), 1000);
        // Before transmission starts there is nothing to judge, so the line asks for it and does
        // not report a missing receiver.
        QCOMPARE(ui.receiver->text(), QStringLiteral("\u2022  Receiver: start transmission to check"));
        c().startTransmission();
        QVERIFY(c().isRunning());
        QCOMPARE(ui.receiver->text(), QStringLiteral("\u2026  Receiver: waiting for car motion"));
        QTRY_VERIFY(ui.receiver->text().startsWith(QStringLiteral("\u2717  Receiver sends no car motion")));
        QCOMPARE(colourOf(ui.receiver), QStringLiteral("#E5262B"));
        // One motion frame is enough to go from missing to detected, at once and without the
        // refresh timer. There is no frame rate yet, so the text has no figures.
        feedMotion(c());
        QCOMPARE(ui.receiver->text(), QStringLiteral("\u2713  Receiver with FFB (car motion telemetry)"));
        QCOMPARE(colourOf(ui.receiver), QStringLiteral("#12A66A"));
        // A second of car motion gives a frame rate, which the 1 s refresh picks up.
        QElapsedTimer clock;
        clock.start();
        // Feeds a frame about every 20 ms until the controller reports a rate, and gives up after
        // 5 s so a failure cannot hang the test.
        while (c().receiverFfbFrameRate() <= 0.0f && clock.elapsed() < 5000) {
            feedMotion(c());
            ControllerRig::spin(20);
        }
        QVERIFY(c().receiverFfbFrameRate() > 0.0f);
        // The controller's rate changes without the label hearing of it, so the wait must be
        // longer than one refresh of 1 s.
        QTRY_VERIFY_WITH_TIMEOUT(ui.receiver->text().contains(QStringLiteral(" frames/s \u00B7 0% lost")), 3000);
        c().stopTransmission();
    }

    void sliderStartValues_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("onStep");
        QTest::newRow("0.53 starts at 53") << 0.53f << 53 << true;
        QTest::newRow("0.35, the default") << 0.35f << 35 << true;
        // The nearest float to 0.29 lies slightly below it, so truncating 28.999999 would start
        // the slider at 28. Values this close to a step must count as on it.
        QTest::newRow("0.29") << 0.29f << 29 << true;
        QTest::newRow("0.57") << 0.57f << 57 << true;
        QTest::newRow("zero") << 0.0f << 0 << true;
        QTest::newRow("one") << 1.0f << 100 << true;
        QTest::newRow("between steps still truncates") << 0.526f << 52 << false;
        // 0.5298 is near 53 % but not on the step. It has to truncate to 52, so the tolerance must
        // stay small.
        QTest::newRow("just under a step") << 0.5298f << 52 << false;
        QTest::newRow("0.999") << 0.999f << 99 << false;
    }

    // A stored value on a step starts on that step, so the slider's handler
    // would hand the same value back; anything else still truncates.
    void sliderStartValues()
    {
        QFETCH(float, stored);
        QFETCH(int, start);
        QFETCH(bool, onStep);
        makeRig();
        c().setWheelFfbStrength(stored);
        c().setWheelFfbCentering(stored);
        FfbParts &ui = open();
        QCOMPARE(ui.strength->value(), start);
        QCOMPARE(ui.centering->value(), start);
        QCOMPARE(ui.strengthValue->text(), QStringLiteral("%1%").arg(start));
        // Showing the truncated value must not write it back, or just opening the dialog would
        // turn 0.526 into 0.52.
        QCOMPARE(c().wheelFfbSettings().strength, stored); // opening changes nothing
        // Setting a slider to the value it already has emits no valueChanged, so the handlers are
        // called by name with the shown value.
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "onStrengthChanged", Q_ARG(int, ui.strength->value())));
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "onCenteringChanged", Q_ARG(int, ui.centering->value())));
        // On a step the round trip is exact: 0.53 shows as 53, and 53 / 100 gives the same float
        // again. Off a step the handler stores what is shown, so 0.526 ends up as 0.52.
        if (onStep) {
            QCOMPARE(c().wheelFfbSettings().strength, stored);
            QCOMPARE(c().wheelFfbSettings().centering, stored);
        } else {
            QCOMPARE(c().wheelFfbSettings().strength, start / 100.0f);
        }
    }

    void strengthAndCenteringAreLiveAndSaved()
    {
        makeRig();
        // Force feedback must be on for the spring to exist on the wheel and follow the centering
        // slider.
        QVERIFY(c().enableWheelFfb());
        FfbParts &ui = open();
        ui.strength->setValue(62);
        ui.centering->setValue(12);
        QCOMPARE(ui.strengthValue->text(), QStringLiteral("62%"));
        QCOMPARE(ui.centeringValue->text(), QStringLiteral("12%"));
        QCOMPARE(c().wheelFfbSettings().strength, 0.62f);
        QCOMPARE(c().wheelFfbSettings().centering, 0.12f);
        // The spring follows at once while force feedback is on.
        QCOMPARE(vgc().effectParameters(m_rig->wheel, EffectKind::Spring)->condition.positiveCoefficient, 1200);
        // The controller has the value at once, the profile only after the save delay, hence the
        // wait. Centering is then checked without waiting, since it has to arrive in the same
        // save.
        QTRY_COMPARE(c().profileManager()->activeWheelFfb().strength, 0.62f);
        QCOMPARE(c().profileManager()->activeWheelFfb().centering, 0.12f);
    }

    void testPulses()
    {
        makeRig();
        FfbParts &ui = open();
        ui.strength->setValue(40);
        ui.testRight->click();
        // A test pulse is a quarter of full force scaled by the strength slider, in 1/10000. Right
        // is positive, left is negative.
        QCOMPARE(force(m_rig->wheel), 1000); // 0.4 x 0.25
        QVERIFY(ui.testStop->isActive());
        // The stop timer takes the force back to 0 and is then at rest.
        QTRY_COMPARE(force(m_rig->wheel), 0);
        QVERIFY(!ui.testStop->isActive());

        ui.testLeft->click();
        QCOMPARE(force(m_rig->wheel), -1000);
        // 250 ms is inside the 450 ms of the pulse, so the left force still stands.
        ControllerRig::spin(250);
        QCOMPARE(force(m_rig->wheel), -1000);
        ui.testRight->click(); // restarts the 450 ms
        QCOMPARE(force(m_rig->wheel), 1000);
        // Had the timer kept running from the left pulse, at most 200 ms would be left.
        QVERIFY(ui.testStop->remainingTime() > 350);
        // About 550 ms after the left pulse its own time would be over. The force still stands, so
        // the second pulse got its full length.
        ControllerRig::spin(300);
        QCOMPARE(force(m_rig->wheel), 1000);
        QTRY_COMPARE(force(m_rig->wheel), 0);
    }

    void closingStopsATestPulse_data()
    {
        QTest::addColumn<bool>("ffbOn");
        QTest::newRow("force feedback off") << false;
        QTest::newRow("force feedback on, its tick at rest") << true;
    }

    // A pulse that is still running when the dialog closes is taken off the
    // wheel also with force feedback on: nothing else would replace it.
    void closingStopsATestPulse()
    {
        QFETCH(bool, ffbOn);
        makeRig();
        FfbParts &ui = open();
        // No car motion is fed in this test, so with force feedback on no telemetry force comes to
        // overwrite the pulse.
        if (ffbOn) {
            ui.enable->click();
            QVERIFY(c().isWheelFfbEnabled());
        }
        ui.strength->setValue(80);
        ui.testLeft->click();
        // 0.8 x 0.25 of 10000, to the left.
        QCOMPARE(force(m_rig->wheel), -2000);
        ui.close->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        // Checked with no events in between: closing itself has to zero the force, not the timer
        // later.
        QCOMPARE(force(m_rig->wheel), 0);
        QVERIFY(!ui.testStop->isActive());
        // Destroying the dialog and letting events run for 100 ms must not bring the force back.
        m_ui.reset();
        m_dialog.reset();
        ControllerRig::spin(100);
        QCOMPARE(force(m_rig->wheel), 0);
        QCOMPARE(c().isWheelFfbEnabled(), ffbOn); // closing never switches it off
    }

    // Without a pulse of its own the dialog treats the force by its source. With force feedback on
    // it belongs to the telemetry and stays; with it off nobody would clear it, so closing does.
    void closingWithoutAPulse_data()
    {
        QTest::addColumn<bool>("ffbOn");
        QTest::addColumn<int>("after");
        QTest::newRow("off: the force goes to 0") << false << 0;
        QTest::newRow("on: the telemetry force stays") << true << 3000;
    }

    void closingWithoutAPulse()
    {
        QFETCH(bool, ffbOn);
        QFETCH(int, after);
        makeRig();
        if (ffbOn)
            QVERIFY(c().enableWheelFfb());
        FfbParts &ui = open();
        // Puts 3000 on the wheel directly, as the telemetry would, without the strength setting
        // applied.
        QVERIFY(c().setWheelForce(0.3f));
        // A different way out than the Close button, which ends in accept. Both must clean up the
        // force.
        m_dialog->reject(); // the chrome's close button
        QCOMPARE(force(m_rig->wheel), after);
        Q_UNUSED(ui);
    }

    void enableAndDisable()
    {
        makeRig();
        FfbParts &ui = open();
        QSignalSpy changed(&c(), &VelarcController::wheelFfbEnabledChanged);
        ui.enable->click();
        QVERIFY(c().isWheelFfbEnabled());
        QVERIFY(ui.enable->isChecked());
        QCOMPARE(ui.enable->text(), OnText);
        ui.enable->click();
        QVERIFY(!c().isWheelFfbEnabled());
        QVERIFY(!ui.enable->isChecked());
        QCOMPARE(ui.enable->text(), EnableText);
        // One signal for each switch: a second one would mean that updating the button had toggled
        // force feedback again.
        QCOMPARE(changed.count(), 2);
    }

    void startsCheckedWhenAlreadyOn()
    {
        makeRig();
        QVERIFY(c().enableWheelFfb());
        QSignalSpy changed(&c(), &VelarcController::wheelFfbEnabledChanged);
        FfbParts &ui = open();
        QVERIFY(ui.enable->isChecked());
        QCOMPARE(ui.enable->text(), OnText);
        // Setting the button to checked while the dialog is built must not run its click handler,
        // so the controller sends no signal.
        QCOMPARE(changed.count(), 0);
        QVERIFY(c().isWheelFfbEnabled());
    }

    void enableFailureAfterAPassedCheck()
    {
        makeRig();
        FfbParts &ui = open();
        QCOMPARE(ui.verdict->text(), FullText);
        // Scripted after the dialog has run its check, so the verdict is FULL and the button
        // enabled. Only writing the effect's parameters fails, and that happens when enabling.
        vgc().setEffectOperationResult(m_rig->wheel, EffectKind::ConstantForce, EffectOperation::SetParameters,
                                       result::Fail);
        ui.enable->click();
        QVERIFY(!c().isWheelFfbEnabled());
        // The click had already checked the button, so the failure path must uncheck it again.
        QVERIFY(!ui.enable->isChecked());
        QCOMPARE(ui.enable->text(), EnableText);
        QCOMPARE(ui.verdict->text(), QStringLiteral("Could not enable FFB \u2014 re-check the wheel."));
        QCOMPARE(colourOf(ui.verdict), QStringLiteral("#12A66A")); // the colour it had
    }

    void roadFeelStyles()
    {
        makeRig();
        FfbParts &ui = open();
        QCOMPARE(ui.style->currentIndex(), 1);
        // A style sets the four sliders, and these reach the controller as hundredths: 70 becomes
        // 0.7.
        ui.pickStyle(0);
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{70, 60, 40, 80}));
        QCOMPARE(c().wheelFfbSettings().feel, (FfbFeel{0.7f, 0.6f, 0.4f, 0.8f}));
        QCOMPARE(ui.style->currentIndex(), 0);
        ui.pickStyle(2);
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{140, 140, 130, 25}));
        QCOMPARE(c().wheelFfbSettings().feel, (FfbFeel{1.4f, 1.4f, 1.3f, 0.25f}));
        // One step away from the Sporty value of 130 is enough to make the style Custom.
        ui.effects[2]->setValue(131);
        QCOMPARE(ui.style->currentIndex(), 3);
        QCOMPARE(c().wheelFfbSettings().feel.bumps, 1.31f);
        ui.pickStyle(3); // Custom cannot be picked
        QCOMPARE(ui.style->currentIndex(), 3);
        // The style follows from the slider values and is not remembered: once they match Sporty
        // again, Sporty is selected.
        ui.effects[2]->setValue(130);
        QCOMPARE(ui.style->currentIndex(), 2);
        ui.backToNormal->click();
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{100, 100, 100, 50}));
        // A default-built FfbFeel is the Normal style, 100, 100, 100 and 50.
        QCOMPARE(c().wheelFfbSettings().feel, FfbFeel{});
        QCOMPARE(ui.style->currentIndex(), 1);
        QTRY_COMPARE(c().profileManager()->activeWheelFfb().feel, FfbFeel{});
    }

    void feelLoadedFromTheController()
    {
        makeRig();
        c().setWheelFfbFeel(FfbFeel{1.4f, 1.4f, 1.3f, 0.25f});
        FfbParts &ui = open();
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{140, 140, 130, 25}));
        QCOMPARE(ui.style->currentIndex(), 2);
        // The open dialog read its values when it was built, so it is destroyed and opened anew to
        // pick these up.
        c().setWheelFfbFeel(FfbFeel{0.375f, 2.0f, 0.125f, 0.625f});
        m_ui.reset();
        m_dialog.reset();
        FfbParts &again = open();
        // 0.375, 0.125 and 0.625 are exact in binary, so 37.5, 12.5 and 62.5 are true halves and
        // become 38, 13 and 63. Unlike strength and centering, the feel is rounded on opening.
        QCOMPARE(again.feelValues(), (std::array<int, 4>{38, 200, 13, 63})); // halves away from zero
        QCOMPARE(again.style->currentIndex(), 3);
    }

    // The rows sit on both sides of the level borders. Cornering is Off at 0, Light to 74, Normal
    // from 75 to 125 and Strong from 126. Smoothness changes at 34 and 67 and has no Off: its 0
    // shows as "0%" with the Sharp text.
    void levelTexts_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("level");
        QTest::newRow("cornering 0") << 0 << 0 << "Off" << "Off: the wheel stays light in every corner.";
        QTest::newRow("cornering 1") << 0 << 1 << "1%" << "Light: you feel corners only a little. Easy, relaxed steering.";
        QTest::newRow("cornering 74") << 0 << 74 << "74%"
                                      << "Light: you feel corners only a little. Easy, relaxed steering.";
        QTest::newRow("cornering 75") << 0 << 75 << "75%" << "Normal: the wheel loads up as the car turns harder.";
        QTest::newRow("cornering 125") << 0 << 125 << "125%" << "Normal: the wheel loads up as the car turns harder.";
        QTest::newRow("cornering 126") << 0 << 126 << "126%"
                                       << "Strong: heavy steering in corners; you feel the grip clearly.";
        QTest::newRow("weight 0") << 1 << 0 << "Off" << "Off: braking and power don't change the steering.";
        QTest::newRow("weight 200") << 1 << 200 << "200%"
                                    << "Strong: very heavy when braking into a turn, very light on power.";
        QTest::newRow("bumps 74") << 2 << 74 << "74%" << "Light: a soft buzz on big bumps only.";
        // 100 is the value the slider starts with, so this row also needs the text to be right
        // without a change.
        QTest::newRow("bumps 100") << 2 << 100 << "100%" << "Normal: you feel kerbs, bumps and landings.";
        QTest::newRow("smoothness 0") << 3 << 0 << "0%"
                                      << "Sharp: reacts at once; can feel twitchy when the signal is weak.";
        QTest::newRow("smoothness 33") << 3 << 33 << "33%"
                                       << "Sharp: reacts at once; can feel twitchy when the signal is weak.";
        QTest::newRow("smoothness 34") << 3 << 34 << "34%" << "Balanced: quick, and still steady.";
        QTest::newRow("smoothness 66") << 3 << 66 << "66%" << "Balanced: quick, and still steady.";
        QTest::newRow("smoothness 67") << 3 << 67 << "67%" << "Smooth: soft and steady; reacts a moment later.";
    }

    void levelTexts()
    {
        QFETCH(int, effect);
        QFETCH(int, value);
        QFETCH(QString, shown);
        QFETCH(QString, level);
        // Neither a controller nor a visible window is needed, because the texts depend on the
        // slider values alone.
        WheelFfbDialog d(nullptr);
        FfbParts ui(&d);
        ui.effects[effect]->setValue(value);
        QCOMPARE(ui.effects[effect]->valueLabel()->text(), shown);
        QCOMPARE(ui.effectTexts[effect]->text(), level);
        // The label and the static function must agree, so the text has one source.
        QCOMPARE(WheelFfbDialog::levelText(WheelFfbDialog::Effect(effect), value), level);
    }

    void presetReloadsTheSliders()
    {
        makeRig();
        velarc::ProfileManager *manager = c().profileManager();
        // Both values lie between slider steps, so the test can tell rounding from truncating when
        // the preset is loaded.
        c().setWheelFfbStrength(0.526f);
        c().setWheelFfbCentering(0.304f);
        c().setWheelFfbFeel(FfbFeel{0.7f, 0.6f, 0.4f, 0.8f});
        manager->saveUserPreset(velarc::UserPreset::KindFfb, QStringLiteral("Soft and light"),
                                c().capturePresetData(velarc::UserPreset::KindFfb));
        // Move the controller away from the preset, so the values checked after loading can only
        // come from it.
        c().setWheelFfbStrength(0.2f);
        c().setWheelFfbCentering(0.9f);
        c().setWheelFfbFeel(FfbFeel{});
        FfbParts &ui = open();
        QVERIFY(ui.presets);
        QCOMPARE(ui.strength->value(), 20);
        auto *combo = ui.presets->findChild<QComboBox *>();
        QCOMPARE(combo->currentText(), QStringLiteral("Soft and light"));
        QPushButton *load = nullptr;
        for (QPushButton *b : ui.presets->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Load"))
                load = b;
        QVERIFY(load);
        // Set up before the click, because a modal message box would hold load->click() until
        // someone answers it.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        load->click();
        // Rounded, not truncated, and passed on to the controller again.
        QCOMPARE(ui.strength->value(), 53);
        QCOMPARE(ui.centering->value(), 30);
        // The sliders hand their rounded values back, so the controller ends at 0.53 and not at
        // the preset's 0.526. Opening the dialog with 0.526 would have shown 52.
        QCOMPARE(c().wheelFfbSettings().strength, 0.53f);
        QCOMPARE(c().wheelFfbSettings().centering, 0.3f);
        QCOMPARE(ui.feelValues(), (std::array<int, 4>{70, 60, 40, 80}));
        // The loaded feel equals Soft, so the style selector follows the preset as well.
        QCOMPARE(ui.style->currentIndex(), 0);
    }

    void forceBarFollowsTheLevel()
    {
        makeRig();
        FfbParts &ui = open();
        emit c().ffbLevelReceived(0.4f);
        QCOMPARE(ui.bar->level(), 0.4f);
        // The bar limits the level to 1.0 at the top; a negative level keeps its sign, so the bar
        // can show both directions.
        emit c().ffbLevelReceived(1.5f);
        QCOMPARE(ui.bar->level(), 1.0f);
        emit c().ffbLevelReceived(-0.25f);
        QCOMPARE(ui.bar->level(), -0.25f);
    }
};

// Creates the application with widget support that the dialogs need, then runs the private slots
// as tests.
QTEST_MAIN(TstWheelFfbDialog)
#include "tst_wheelffbdialog.moc"
