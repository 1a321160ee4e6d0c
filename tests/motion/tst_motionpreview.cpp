/*
 * Exercises the motion preview at three levels: the static maths of the rig and the dialog's
 * mixing, single widgets painted into an off-screen image, and the whole dialog driven by a
 * controller. The maths tests compare against hand-computed tables, the painting tests read pixels
 * or count colours, and the dialog tests call tick() themselves and then read captions, labels or
 * the simulated wheel angle. In the controller-driven tests the order is fixed: environment,
 * controller, dialog, input, then tick(). Widgets and controllers are local to their slot, so no
 * test relies on state left by another.
 */
#include "core/velarccontroller.h"
#include "kivoui/theme.h"
#include "motion/motiontelemetrysender.h"
#include "motion/ui/carposewidget.h"
#include "motion/ui/ffbmotionpreviewdialog.h"
#include "motion/ui/previewactuators.h"
#include "motion/ui/previewgball.h"
#include "motion/ui/previewheading.h"
#include "motion/ui/previewrig3d.h"
#include "motion/ui/previewwheel.h"
#include "sim/tempenvironment.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include <cmath>

using velarc::FfbMotionPreviewDialog;
using velarc::PreviewRig3D;

namespace {

// Paints a widget without showing it. The size is set first, so the widget lays itself out for
// exactly the image it is drawn into, and coordinates computed from that size can be used to look
// up pixels.
QImage render(QWidget *w, const QSize &size)
{
    w->resize(size);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory; without the fill, leftover bytes could count as
    // colours in colourCount().
    image.fill(Qt::transparent);
    w->render(&image);
    return image;
}

// Distinct colours in the image: a widget that painted nothing has one.
int colourCount(const QImage &image)
{
    // Sampling every second row and column is enough to tell painted from empty, but a one-pixel
    // line on an odd row or column can be missed. Do not use the count to prove that a particular
    // detail was drawn.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// toPoint() rounds to the nearest pixel, so x = 32.5 reads column 33. Points must lie inside the
// image, and should keep clear of antialiased edges when an exact colour is compared.
QColor pixelAt(const QImage &image, const QPointF &p)
{
    return image.pixelColor(p.toPoint());
}

// The plate pose carries radians, while the test tables and the mixed rig values are in degrees.
double deg(double rad)
{
    return rad * 180.0 / M_PI;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row; renaming one of the
// pair breaks that link.
class TestMotionPreview : public QObject
{
    Q_OBJECT

private slots:
    void rigPlatePose_data();
    void rigPlatePose();
    void rigScaleComesFromTheSmallerSide_data();
    void rigScaleComesFromTheSmallerSide();
    void rigWheelMarkerIsRightAtNinetyDegrees();
    void rigCaptionSignsOnlyVisibleValues();
    void rigMix_data();
    void rigMix();
    void everyPaintedWidgetRendersOffscreen();
    void actuatorBeyondNinePercentTurnsRed();
    void wheelCaption_data();
    void wheelCaption();
    void withoutControllerTheWidgetsStayEmpty();
    void handsOffWheelFollowsTheForceWithinTheLock();
    void tinyForceShowsNoSignAndNoArc();
    void statusShowsAHostWithMarkupAsText();
    void previewHoldsTheSenderWhileOpen();
    void carPoseLiftsTheFront();
};

void TestMotionPreview::rigPlatePose_data()
{
    // Values are streamed in column order and must match the column type exactly, hence the f
    // suffixes: a plain 0.0 in a float column makes Qt Test assert.
    QTest::addColumn<float>("fl");
    QTest::addColumn<float>("fr");
    QTest::addColumn<float>("rl");
    QTest::addColumn<float>("rr");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("pitchDeg");
    QTest::addColumn<double>("rollDeg");
    QTest::newRow("level at rest") << 0.f << 0.f << 0.f << 0.f << 0.75 << 0.0 << 0.0;
    // One unit of actuator travel moves a corner by 0.3, so +1 against -1 gives a height
    // difference of 0.6. Over the 2.5 between front and rear that is atan(0.24), about 13.5°; the
    // next row divides by the 2.0 between left and right, about 16.7°. The mean travel is zero, so
    // the height stays 0.75.
    QTest::newRow("nose up") << 1.f << 1.f << -1.f << -1.f << 0.75 << deg(std::atan2(0.6, 2.5)) << 0.0;
    QTest::newRow("left up") << 1.f << -1.f << 1.f << -1.f << 0.75 << 0.0 << deg(std::atan2(0.6, 2.0));
    QTest::newRow("all up") << 1.f << 1.f << 1.f << 1.f << 1.05 << 0.0 << 0.0;
    // The widget draws what it is given; clamping is the dialog's job.
    QTest::newRow("beyond the stroke unclamped") << 2.f << 2.f << 2.f << 2.f << 1.35 << 0.0 << 0.0;
}

void TestMotionPreview::rigPlatePose()
{
    QFETCH(float, fl);
    QFETCH(float, fr);
    QFETCH(float, rl);
    QFETCH(float, rr);
    QFETCH(double, height);
    QFETCH(double, pitchDeg);
    QFETCH(double, rollDeg);
    // The actuator order is front left, front right, rear left, rear right, here and in the mixing
    // table.
    const auto pose = PreviewRig3D::platePose({fl, fr, rl, rr});
    QVERIFY(std::abs(pose.height - height) < 1e-6);
    QVERIFY2(std::abs(deg(pose.pitch) - pitchDeg) < 1e-6, qPrintable(QString::number(deg(pose.pitch))));
    QVERIFY(std::abs(deg(pose.roll) - rollDeg) < 1e-6);
    // The angles alone would not reveal a flipped sign in plateToWorld(), so the tilted rows also
    // transform opposite edges of the plate and compare their world heights. 1.25 is half of the
    // 2.5 length.
    if (pitchDeg > 0) {
        QVERIFY(std::abs(pitchDeg - 13.5) < 0.1);
        // Higher front actuators lift the front edge of the plate.
        const auto front = PreviewRig3D::plateToWorld({0, 1.25, 0}, pose);
        const auto rear = PreviewRig3D::plateToWorld({0, -1.25, 0}, pose);
        QVERIFY(front.z > rear.z);
    }
    // x runs from left (-1) to right (+1), and a positive roll means the left edge is higher.
    if (rollDeg > 0) {
        const auto left = PreviewRig3D::plateToWorld({-1, 0, 0}, pose);
        const auto right = PreviewRig3D::plateToWorld({1, 0, 0}, pose);
        QVERIFY(left.z > right.z);
    }
}

void TestMotionPreview::rigScaleComesFromTheSmallerSide_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("scale");
    // Both limits are computed and the smaller wins. For 800x300 the height gives 260 / 3.3, about
    // 78.8, against 800 / 4.2, about 190; for 380x600 the width gives about 90.5 against 560 /
    // 3.3, about 170.
    QTest::newRow("wide: from the height") << QSizeF(800, 300) << (300 - 40) / 3.3;
    QTest::newRow("tall: from the width") << QSizeF(380, 600) << 380 / 4.2;
}

void TestMotionPreview::rigScaleComesFromTheSmallerSide()
{
    QFETCH(QSizeF, size);
    QFETCH(double, scale);
    QCOMPARE(PreviewRig3D::scaleFor(size), scale);
}

void TestMotionPreview::rigWheelMarkerIsRightAtNinetyDegrees()
{
    const auto pose = PreviewRig3D::platePose({0, 0, 0, 0});
    const QPointF centre(200, 200);
    // The hub is given in plate coordinates and passes through the same two steps as the rim
    // points, plate to world and world to screen, so the comparisons below do not depend on the
    // scale of 60 or the chosen centre.
    const auto hub = PreviewRig3D::project(PreviewRig3D::plateToWorld({0, 0.93, 0.72}, pose), 60, centre);
    const auto top = PreviewRig3D::project(PreviewRig3D::plateToWorld(PreviewRig3D::wheelPoint(0), pose), 60, centre);
    const auto right =
        PreviewRig3D::project(PreviewRig3D::plateToWorld(PreviewRig3D::wheelPoint(M_PI / 2), pose), 60, centre);
    // Screen y grows downwards, so the top of the wheel has the smaller y. Together with the next
    // check this fixes the direction: angle 0 is up and a quarter turn lands on the right as the
    // viewer sees it.
    QVERIFY(top.screen.y() < hub.screen.y());
    QVERIFY(right.screen.x() > hub.screen.x());
    // The viewer stands behind the rig: the front is farther than the rear.
    QVERIFY(PreviewRig3D::project({0, 1.25, 0}, 60, centre).depth >
            PreviewRig3D::project({0, -1.25, 0}, 60, centre).depth);
}

void TestMotionPreview::rigCaptionSignsOnlyVisibleValues()
{
    PreviewRig3D rig;
    QCOMPARE(rig.captionValue(), QStringLiteral("Pitch 0.0°  Roll 0.0°  Heave 0%"));
    rig.setPitch(6.0f);
    // -2.25 is exact in binary, so this also fixes the rounding of a tie: away from zero, to -2.3.
    // The heave of 0.0004 is 0.04 %, which rounds to 0 and therefore loses its plus sign.
    rig.setRoll(-2.25f);
    rig.setHeave(0.0004f);
    QCOMPARE(rig.captionValue(), QStringLiteral("Pitch +6.0°  Roll -2.3°  Heave 0%"));
    // The sign depends on the rounded text, not on the raw value: 0.04 is positive but prints as
    // 0.0. The ten characters compared end just after the degree sign.
    rig.setPitch(0.04f);
    QCOMPARE(rig.captionValue().left(10), QStringLiteral("Pitch 0.0°"));
}

void TestMotionPreview::rigMix_data()
{
    QTest::addColumn<float>("lonG");
    QTest::addColumn<float>("latG");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("vv");
    QTest::addColumn<float>("rigPitch");
    QTest::addColumn<float>("rigRoll");
    QTest::addColumn<QList<float>>("actuators");
    // 1 g maps to 6° of tilt, and 10° of tilt is a full actuator stroke, so 6° becomes 0.6 at the
    // front and -0.6 at the rear.
    QTest::newRow("lonG 1 g gives pitch 6°, FL and FR 0.6")
        << 1.f << 0.f << 0.f << 0.f << 0.f << 6.f << 0.f << QList<float>{0.6f, 0.6f, -0.6f, -0.6f};
    // Lateral g enters the roll with a negative sign, whereas rollDeg in the following row enters
    // with its own sign and without the factor of 6.
    QTest::newRow("latG raises the right pair")
        << 0.f << 1.f << 0.f << 0.f << 0.f << 0.f << -6.f << QList<float>{-0.6f, 0.6f, -0.6f, 0.6f};
    QTest::newRow("rollDeg raises the left pair")
        << 0.f << 0.f << 0.f << 5.f << 0.f << 0.f << 5.f << QList<float>{0.5f, -0.5f, 0.5f, -0.5f};
    // 3 g would be 18°; the limit of 10° applies before the angle is turned into actuator travel,
    // which gives exactly ±1.
    QTest::newRow("clamped to 10°") << 3.f << 0.f << 0.f << 0.f << 0.f << 10.f << 0.f
                                    << QList<float>{1.f, 1.f, -1.f, -1.f};
    // A vertical velocity of 5 adds no more than the 1 used in the next row: heave is limited to 1
    // first and then halved, leaving 0.5.
    QTest::newRow("heave half on every actuator, clamped")
        << 0.f << 0.f << 0.f << 0.f << 5.f << 0.f << 0.f << QList<float>{0.5f, 0.5f, 0.5f, 0.5f};
    // 2 g asks for 12° and is held at 10°, giving ±1, and heave adds 0.5. The front sum of 1.5 is
    // cut to 1, while the rear ends at -1 + 0.5 = -0.5, so the clamp acts on each sum separately.
    QTest::newRow("sum clamped to the stroke")
        << 2.f << 0.f << 0.f << 0.f << 1.f << 10.f << 0.f << QList<float>{1.f, 1.f, -0.5f, -0.5f};
}

void TestMotionPreview::rigMix()
{
    QFETCH(float, lonG);
    QFETCH(float, latG);
    QFETCH(float, pitch);
    QFETCH(float, roll);
    QFETCH(float, vv);
    QFETCH(float, rigPitch);
    QFETCH(float, rigRoll);
    QFETCH(QList<float>, actuators);
    // mixRig() is static and works on a plain snapshot, so the mixing is tested without a dialog,
    // sender or timer.
    velarc::MotionTelemetrySender::PreviewSnapshot s;
    s.lonG = lonG;
    s.latG = latG;
    s.pitchDeg = pitch;
    s.rollDeg = roll;
    s.verticalVelocity = vv;
    const auto mix = FfbMotionPreviewDialog::mixRig(s);
    QVERIFY(std::abs(mix.pitchDeg - rigPitch) < 1e-5f);
    QVERIFY(std::abs(mix.rollDeg - rigRoll) < 1e-5f);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(mix.actuators[size_t(i)] - actuators[i]) < 1e-5f,
                 qPrintable(QStringLiteral("actuator %1: %2").arg(i).arg(mix.actuators[size_t(i)])));
}

void TestMotionPreview::everyPaintedWidgetRendersOffscreen()
{
    velarc::PreviewRig3D rig;
    rig.setActuators({1, 1, -1, -1});
    rig.setLive(true);
    rig.setWheelAngle(90);
    velarc::PreviewWheel wheel;
    wheel.setForce(0.5f);
    velarc::PreviewHeading heading;
    velarc::PreviewGBall gball;
    velarc::PreviewActuators actuators;
    velarc::CarPoseWidget pose;
    // The widgets are painted directly, with no dialog around them. Heading, G-ball and actuators
    // get no values here, so what they must draw is their initial state.
    const std::pair<QWidget *, QSize> widgets[] = {{&rig, {380, 300}},      {&wheel, {230, 230}},
                                                   {&heading, {150, 130}},  {&gball, {150, 130}},
                                                   {&actuators, {150, 130}}, {&pose, {400, 130}}};
    // More than three colours demands more than a flat background with one or two solid shapes.
    // The class name in the message tells which widget failed.
    for (const auto &[w, size] : widgets)
        QVERIFY2(colourCount(render(w, size)) > 3, w->metaObject()->className());
    // Tiny sizes must not divide by zero or draw outside.
    for (const auto &[w, size] : widgets)
        render(w, QSize(10, 10));
}

void TestMotionPreview::actuatorBeyondNinePercentTurnsRed()
{
    velarc::PreviewActuators bars;
    bars.setLive(true);
    // 0.95 and 0.5 lie on either side of the warning threshold. Both are above mid-stroke, so
    // their fills reach well past the sampled pixel.
    bars.setActuators({0.95f, 0.5f, -1.5f, 0.0f});
    const QImage image = render(&bars, QSize(200, 160));
    // Repeats the widget's layout: margins of 10 on both sides leave 180 for four columns of 45,
    // and the bars stand on y = 137. The sample is taken mid-column, 4 pixels above that base, for
    // example at (32.5, 133) for the first bar. A change to the widget's margins must be followed
    // here.
    const double w = (200 - 20) / 4.0;
    const double b = 159 - 22;
    auto fillPixel = [&](int i) { return pixelAt(image, QPointF(10 + (i + 0.5) * w, b - 4)); };
    QCOMPARE(fillPixel(0), kivo::theme::danger);
    QCOMPARE(fillPixel(1), kivo::theme::accent);
    // The fraction maps -1 to 0, 0 to 0.5 and +1 to 1; a value below the stroke stays at 0 instead
    // of giving a negative bar height.
    QCOMPARE(velarc::PreviewActuators::fillFraction(-1.5f), 0.0);
}

void TestMotionPreview::wheelCaption_data()
{
    QTest::addColumn<float>("angle");
    QTest::addColumn<QString>("text");
    // Below about one degree the caption names no side. Beyond that the sign picks the side and
    // the rounded magnitude is shown, so -90.6 reads as 91° left.
    QTest::newRow("centred") << 0.9f << QStringLiteral("centred");
    QTest::newRow("right") << 12.4f << QStringLiteral("12° right");
    QTest::newRow("left") << -90.6f << QStringLiteral("91° left");
}

void TestMotionPreview::wheelCaption()
{
    QFETCH(float, angle);
    QFETCH(QString, text);
    velarc::PreviewWheel wheel;
    wheel.setAngle(angle);
    QCOMPARE(wheel.captionValue(), text);
}

void TestMotionPreview::withoutControllerTheWidgetsStayEmpty()
{
    // A null controller is a supported state: construction and tick() must both work, leaving the
    // captions at their idle text and the two labels empty.
    FfbMotionPreviewDialog dialog(nullptr);
    dialog.tick();
    QCOMPARE(dialog.findChild<velarc::PreviewWheel *>()->captionValue(), QStringLiteral("centred"));
    QCOMPARE(dialog.findChild<velarc::PreviewHeading *>()->captionValue(), QStringLiteral("no data"));
    QCOMPARE(dialog.findChild<velarc::PreviewGBall *>()->captionValue(), QStringLiteral("no data"));
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->text().isEmpty());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("forceLabel"))->text().isEmpty());
}

void TestMotionPreview::handsOffWheelFollowsTheForceWithinTheLock()
{
    // Declared before the controller so that it is in place when the controller is constructed and
    // is destroyed after it.
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    controller.setWheelFfbCentering(0.1f);
    FfbMotionPreviewDialog dialog(&controller);
    // Emitted after the dialog is built, since a signal does not reach connections made later. The
    // expected angle takes its force from the controller's own shaping, so the test survives
    // changes to that curve.
    emit controller.ffbLevelReceived(1.0f);
    const float H = controller.shapeWheelForce(1.0f);
    QVERIFY(H > 0);
    // Centering 0.1 divides by 0.15; the target is then held at the lock.
    const float target = std::min(450.0f, H / 0.15f * 180.0f);
    // The simulated wheel approaches its target gradually, so many ticks are needed before it is
    // within one degree. At a centering of 0.1 a shaped force of 0.25 would settle at 300°, and
    // anything from 0.375 upwards at the 450° lock.
    for (int i = 0; i < 600; ++i)
        dialog.tick();
    QVERIFY2(std::abs(dialog.simulatedWheelAngle() - target) < 1.0f,
             qPrintable(QString::number(dialog.simulatedWheelAngle())));
    QVERIFY(dialog.simulatedWheelAngle() <= 450.0f + 1e-3f);
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("wheelText"))
                ->text()
                .contains(QStringLiteral("Centering 10%")));
}

void TestMotionPreview::tinyForceShowsNoSignAndNoArc()
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    FfbMotionPreviewDialog dialog(&controller);
    // 0.4 % rounds to 0, so the text must read "0%" with no plus sign in front. No motion samples
    // are fed, hence the frame rate of 0 checked below.
    emit controller.ffbLevelReceived(0.004f);
    dialog.tick();
    const QString text = dialog.findChild<QLabel *>(QStringLiteral("forceLabel"))->text();
    QVERIFY2(text.startsWith(QStringLiteral("Force 0% → at the wheel")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\nG-force frames 0/s")));
}

void TestMotionPreview::statusShowsAHostWithMarkupAsText()
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    auto *sender = controller.motionTelemetrySender();
    QVERIFY(sender);
    // The host combines three hazards: tags and an ampersand that rich text would interpret, a %1
    // that a later arg() call would replace, and a length that tempts shortening. The label must
    // contain it complete and escaped.
    const QString host = QStringLiteral("<b>x</b>&%1") + QString(300, QLatin1Char('h'));
    sender->setTarget(host, 20777);
    sender->setEnabled(true);
    FfbMotionPreviewDialog dialog(&controller);
    dialog.tick();
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(status->text().contains(host.toHtmlEscaped() + QStringLiteral(":20777")));
    QVERIFY(!status->text().contains(QStringLiteral("<b>")));
    // Sending is on but no sample has arrived, so the status shows the target in the success
    // colour and reports missing data at the same time.
    QVERIFY(status->text().contains(QStringLiteral("no data")));
    QVERIFY(status->text().contains(kivo::colorName(kivo::theme::success)));
    // The same label is updated in place by the next tick, so the pointer found earlier stays
    // valid.
    sender->setEnabled(false);
    dialog.tick();
    QVERIFY(status->text().contains(QStringLiteral("Rig stream off (preview only)")));
}

void TestMotionPreview::previewHoldsTheSenderWhileOpen()
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    auto *sender = controller.motionTelemetrySender();
    sender->setEnabled(false);
    // Created on the heap so that the test can end the dialog's life while the controller and its
    // sender are still there to be inspected.
    auto *dialog = new FfbMotionPreviewDialog(&controller);
    // Not live without samples: everything in the not-live colours, at 50 %.
    dialog->tick();
    auto *bars = dialog->findChild<velarc::PreviewActuators *>();
    QVERIFY(!bars->isLive());
    QCOMPARE(velarc::PreviewActuators::fillFraction(bars->actuators()[0]), 0.5);
    // The snapshot need not turn live at once; QTRY_VERIFY keeps the event loop running so that
    // the sender's timer can fire, which a plain QVERIFY would not do.
    sender->feedMotion(1.0f, 0.0f, 1.0f);
    QTRY_VERIFY(sender->previewSnapshot().motionLive);
    // Found by type alone, so this relies on the filter timer being the QTimer that findChild()
    // meets first under the sender. It belongs to the sender and so outlives the dialog.
    auto *filterTimer = sender->findChild<QTimer *>();
    QVERIFY(filterTimer && filterTimer->isActive());
    delete dialog;
    // Released: with sending off the filters stop.
    QVERIFY(!filterTimer->isActive());
}

void TestMotionPreview::carPoseLiftsTheFront()
{
    velarc::CarPoseWidget pose;
    // Taken before the angle is set, as the reference for the same column in the lifted image.
    const QImage flat = render(&pose, QSize(400, 130));
    pose.setPoseAngle(30);
    const QImage lifted = render(&pose, QSize(400, 130));
    // The front of the body (right of centre) stands higher when lifted.
    auto topmostBody = [](const QImage &img, int x) {
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == kivo::theme::primary)
                return y;
        // A column without the body colour counts as lowest possible. If the lifted body vanished,
        // the comparison below would fail instead of passing by accident.
        return img.height();
    };
    QVERIFY(topmostBody(lifted, 200) < topmostBody(flat, 200));
    // The finished state is checked just for painting something; its look is not fixed here.
    pose.setDone(true);
    QVERIFY(colourCount(render(&pose, QSize(400, 130))) > 3);
}

// With the widgets module in use this creates a QApplication before the tests run, which the
// widgets need in order to be constructed.
QTEST_MAIN(TestMotionPreview)
#include "tst_motionpreview.moc"
