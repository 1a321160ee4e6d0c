/*
 * Feeds single axis readings through AxisConfig and compares the result with worked values, first
 * for whole settings and then for the curve step alone. Qt Test runs apply() and curves() once for
 * each row that the matching _data() slot adds. The bipolar flag picks the output span: -1 to 1
 * around a centre, or 0 to 1 from a released end. The last slot has no table and sweeps settings
 * in nested loops. Several configs start as copies of earlier ones, so editing a base config also
 * changes the rows built from its copies.
 */
#include "core/axissettings.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velarc::AxisConfig;

class TestAxisConfig : public QObject
{
    Q_OBJECT
private slots:
    void apply_data()
    {
        QTest::addColumn<AxisConfig>("config");
        QTest::addColumn<float>("x");
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<float>("expected");

        // With default settings a bipolar reading passes straight through, while a unipolar one is
        // first moved from -1..1 to 0..1. A reading of -0.97 becomes 0.015, which lies inside a
        // deadzone of about 0.02 that applies even though none was set.
        const AxisConfig plain;
        QTest::newRow("bipolar default rest") << plain << 0.0f << true << 0.0f;
        QTest::newRow("bipolar default left") << plain << -0.7f << true << -0.7f;
        QTest::newRow("bipolar default right") << plain << 1.0f << true << 1.0f;
        QTest::newRow("unipolar released") << plain << -1.0f << false << 0.0f;
        QTest::newRow("unipolar inside minimum deadzone") << plain << -0.97f << false << 0.0f;
        QTest::newRow("unipolar full") << plain << 1.0f << false << 1.0f;

        // A minimum output must not leak into the released position. At -0.9599 the travel is
        // 0.02005, just past the built-in deadzone, so the output jumps from 0 to 0.2.
        AxisConfig minOut;
        minOut.minOutput = 0.2f;
        QTest::newRow("unipolar minOutput released") << minOut << -1.0f << false << 0.0f;
        QTest::newRow("unipolar minOutput past deadzone") << minOut << -0.9599f << false << 0.2f;

        // The travel left outside the deadzone is stretched back to the full range, so that there
        // is no jump at its edge: (0.55 - 0.1) / 0.9 = 0.5.
        AxisConfig dz;
        dz.deadzone = 0.1f;
        QTest::newRow("bipolar deadzone") << dz << 0.55f << true << 0.5f;
        QTest::newRow("bipolar inside deadzone") << dz << -0.05f << true << 0.0f;

        // The expected value is an even blend of the linear and the cubed input: 0.5 * 0.5 + 0.5 *
        // 0.125 = 0.3125.
        AxisConfig expo;
        expo.expo = 0.5f;
        QTest::newRow("bipolar expo") << expo << 0.5f << true << 0.3125f;

        // Inverting a bipolar axis flips the sign, but inverting a unipolar one swaps its ends, so
        // a raw 1.0 becomes the released position.
        AxisConfig inv;
        inv.inverted = true;
        QTest::newRow("bipolar inverted") << inv << 0.4f << true << -0.4f;
        QTest::newRow("unipolar inverted released") << inv << 1.0f << false << 0.0f;

        // The centre is off the middle, so the two sides have different spans, 0.9 to the left and
        // 0.8 to the right, and each must still reach full output.
        AxisConfig cal;
        cal.useCalibration = true;
        cal.inputMin = -0.8f;
        cal.inputCenter = 0.1f;
        cal.inputMax = 0.9f;
        QTest::newRow("calibrated min") << cal << -0.8f << true << -1.0f;
        QTest::newRow("calibrated centre") << cal << 0.1f << true << 0.0f;
        QTest::newRow("calibrated max") << cal << 0.9f << true << 1.0f;

        // The minimum now equals the centre, which leaves the left side no span to divide by. A
        // reading on that side must give rest.
        AxisConfig flat = cal;
        flat.inputMin = 0.1f;
        QTest::newRow("calibration span zero") << flat << -0.5f << true << 0.0f;

        // A pedal calibrated at rest -0.6 and full press 0.8.
        AxisConfig pedal;
        pedal.useCalibration = true;
        pedal.inputMin = -0.6f;
        pedal.inputMax = 0.8f;
        QTest::newRow("calibrated pedal at rest") << pedal << -0.6f << false << 0.0f;
        QTest::newRow("calibrated pedal below rest") << pedal << -1.0f << false << 0.0f;
        QTest::newRow("calibrated pedal full") << pedal << 0.8f << false << 1.0f;
        // Inversion works on the calibrated travel: the raw maximum 0.8 becomes rest and the raw
        // minimum -0.6 a full press.
        AxisConfig pedalInv = pedal;
        pedalInv.inverted = true;
        QTest::newRow("calibrated inverted pedal at rest") << pedalInv << 0.8f << false << 0.0f;
        QTest::newRow("calibrated inverted pedal full") << pedalInv << -0.6f << false << 1.0f;

        // Calibrated pedal with a minimum output: rest still gives 0, the
        // first step past the deadzone starts at the minimum, a full press
        // reaches the maximum.
        AxisConfig pedalRange = pedal;
        // The travel is 1.4 long, so the row past the deadzone sits at 2.01 % of it and starts at
        // 0.2. A reading of 1.0 lies beyond the calibrated end and stays at 0.9.
        pedalRange.minOutput = 0.2f;
        pedalRange.maxOutput = 0.9f;
        QTest::newRow("calibrated pedal range at rest") << pedalRange << -0.6f << false << 0.0f;
        QTest::newRow("calibrated pedal range past deadzone") << pedalRange << -0.6f + 1.4f * 0.0201f << false << 0.2f;
        QTest::newRow("calibrated pedal range full") << pedalRange << 0.8f << false << 0.9f;
        QTest::newRow("calibrated pedal range beyond full") << pedalRange << 1.0f << false << 0.9f;

        // Calibration bounds that describe no travel leave the pedal at rest,
        // inverted or not (an inverted "no position" is not a full press).
        const float nanBound = std::numeric_limits<float>::quiet_NaN();
        const float infBound = std::numeric_limits<float>::infinity();
        struct Bounds
        {
            const char *name;
            float min, max;
        } const degenerate[] = {{"equal", 0.3f, 0.3f},
                                {"reversed", 0.8f, -0.6f},
                                {"nan", nanBound, 0.8f},
                                {"infinite max", -0.6f, infBound},
                                {"infinite min", -infBound, 0.8f}};
        // Five pairs of bounds, both directions and three readings give 30 rows. The readings
        // include 0.3, the very point where the equal bounds meet.
        for (const Bounds &b : degenerate) {
            for (bool inverted : {false, true}) {
                AxisConfig d;
                d.useCalibration = true;
                d.inverted = inverted;
                d.inputMin = b.min;
                d.inputMax = b.max;
                for (float x : {-1.0f, 0.3f, 1.0f})
                    QTest::addRow("calibration %s%s x=%g", b.name, inverted ? " inverted" : "", double(x))
                        << d << x << false << 0.0f;
            }
        }

        // Values from files or the API that would break the maths.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // A deadzone of 1 leaves no travel to rescale, and a plain (x - dz) / (1 - dz) would be 0
        // / 0 at full input. Full input must still give full output.
        AxisConfig dzOne;
        dzOne.deadzone = 1.0f;
        QTest::newRow("deadzone 1 bipolar full") << dzOne << 1.0f << true << 1.0f;
        QTest::newRow("deadzone 1 unipolar full") << dzOne << 1.0f << false << 1.0f;
        // Negative and NaN deadzones must act like no deadzone, so 0.5 stays 0.5.
        AxisConfig dzNeg;
        dzNeg.deadzone = -0.5f;
        QTest::newRow("negative deadzone keeps rest") << dzNeg << 0.0f << true << 0.0f;
        QTest::newRow("negative deadzone linear") << dzNeg << 0.5f << true << 0.5f;
        AxisConfig dzNan;
        dzNan.deadzone = nan;
        QTest::newRow("nan deadzone") << dzNan << 0.5f << true << 0.5f;
        // Raising 0.3 to the power 0 would give 1, a full deflection from a small input. Exponents
        // of zero or below therefore fall back to the linear curve.
        AxisConfig expZero;
        expZero.curve = AxisConfig::Exponential;
        expZero.curveExponent = 0.0f;
        QTest::newRow("curve 1 exponent 0 is linear") << expZero << 0.3f << true << 0.3f;
        AxisConfig expNeg = expZero;
        expNeg.curveExponent = -2.0f;
        QTest::newRow("curve 1 negative exponent is linear") << expNeg << 0.3f << true << 0.3f;
        AxisConfig logZero;
        logZero.curve = AxisConfig::Logarithmic;
        logZero.curveExponent = 0.0f;
        QTest::newRow("curve 2 exponent 0 is linear") << logZero << 0.3f << true << 0.3f;
        // e to the power 1000 is far beyond what a float can hold. The result must then be rest,
        // not infinity or NaN.
        AxisConfig logHuge = logZero;
        logHuge.curveExponent = 1000.0f;
        QTest::newRow("curve 2 overflow gives rest") << logHuge << 0.3f << true << 0.0f;
        QTest::newRow("curve 2 overflow unipolar gives rest") << logHuge << 0.3f << false << 0.0f;
        // The readings lie outside -1..1. With exponent -2 the term 1 + (e^-2 - 1) * 1.5 is about
        // -0.30 and has no logarithm, yet the output must hold full lock on the side of the input.
        AxisConfig logFalling;
        logFalling.curve = AxisConfig::Logarithmic;
        logFalling.curveExponent = -2.0f;
        QTest::newRow("falling log past full lock holds full lock") << logFalling << 1.5f << true << 1.0f;
        QTest::newRow("falling log past full lock, left") << logFalling << -1.5f << true << -1.0f;
        AxisConfig infOut;
        infOut.maxOutput = inf;
        QTest::newRow("infinite output range gives rest") << infOut << 0.3f << true << 0.0f;
    }

    void apply()
    {
        QFETCH(AxisConfig, config);
        QFETCH(float, x);
        QFETCH(bool, bipolar);
        QFETCH(float, expected);
        const float got = config.apply(x, bipolar);
        // Checked apart from the comparison, so that a NaN or infinite output is reported as such.
        QVERIFY(std::isfinite(got));
        QVERIFY2(std::fabs(got - expected) < 1e-3f, qPrintable(QString::number(got)));
    }

    void curves_data()
    {
        QTest::addColumn<int>("curve");
        QTest::addColumn<float>("k");
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("expected");
        // The logarithmic values agree with ln(1 + (e^k - 1) * t) / k: for k = 2 and t = 0.5 that
        // is ln(4.19) / 2, about 0.717. Negating k mirrors the curve, so the two results add up to
        // 1.
        QTest::newRow("linear") << 0 << 2.0f << 0.5f << 0.5f;
        QTest::newRow("exponential") << 1 << 2.0f << 0.5f << 0.25f;
        QTest::newRow("logarithmic") << 2 << 2.0f << 0.5f << 0.7170f;
        QTest::newRow("unknown acts linear") << 7 << 2.0f << 0.5f << 0.5f;
        QTest::newRow("negative log exponent") << 2 << -2.0f << 0.5f << 0.2830f;
    }

    void curves()
    {
        QFETCH(int, curve);
        QFETCH(float, k);
        QFETCH(float, t);
        QFETCH(float, expected);
        AxisConfig c;
        c.curve = curve;
        c.curveExponent = k;
        // Calls the curve step directly, so deadzone, inversion and output range play no part in
        // these rows.
        QVERIFY(std::fabs(c.applyCurve(t) - expected) < 1e-3f);
    }

    void outputStaysInRange()
    {
        // Sweep extreme but finite settings: the output is always finite and in range.
        const float values[] = {-1e30f, -2.0f, -1.0f, -0.5f, 0.0f, 1e-5f, 0.5f, 0.99f, 1.0f, 3.0f, 1e30f};
        // 11 deadzones, 11 exponents, 3 curves and 9 readings make 3267 settings, each tried both
        // ways. The step of 0.25 is exact in binary, so x really reaches 1.0. The output limits
        // keep their defaults, which is why 0..1 and -1..1 are the right bounds.
        for (float dz : values)
            for (float k : values)
                for (int curve = 0; curve < 3; ++curve)
                    for (float x = -1.0f; x <= 1.0f; x += 0.25f) {
                        AxisConfig c;
                        c.deadzone = dz;
                        c.curve = curve;
                        c.curveExponent = k;
                        const float b = c.apply(x, true);
                        const float u = c.apply(x, false);
                        QVERIFY(std::isfinite(b) && b >= -1.0f && b <= 1.0f);
                        QVERIFY(std::isfinite(u) && u >= 0.0f && u <= 1.0f);
                    }
    }
};

QTEST_GUILESS_MAIN(TestAxisConfig)
#include "tst_axisconfig.moc"
