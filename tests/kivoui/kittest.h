#pragma once

// Small helpers shared by the kit's widget tests.

#include "kivoui/theme.h"
#include "sim/tempenvironment.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace kittest {

// Applies the chosen theme once per process, with settings in a private folder.
inline void applyThemeOnce(bool dark)
{
    static std::unique_ptr<kivotest::TempEnvironment> env;
    if (env)
        return;
    env = std::make_unique<kivotest::TempEnvironment>();
    qputenv("ORNKIVO_THEME", dark ? "dark" : "light");
    kivo::applyTheme(qApp);
}

// A top-level window-coloured host that a test can put widgets on and grab.
inline QWidget *host(int w, int h)
{
    auto *widget = new QWidget;
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setAutoFillBackground(true);
    widget->resize(w, h);
    return widget;
}

inline QColor pixel(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

// Equal within a small per-channel tolerance (antialiasing, rounding).
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The colour `over` at alpha `alpha` composed onto opaque `under`.
inline QColor blend(const QColor &under, const QColor &over, double alpha)
{
    auto mix = [alpha](int u, int o) { return int(u * (1.0 - alpha) + o * alpha + 0.5); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

} // namespace kittest

#define KIT_COMPARE_COLOR(actual, expected)                                                                  \
    QVERIFY2(kittest::near((actual), (expected)),                                                            \
             qPrintable(QStringLiteral("%1 != %2").arg((actual).name(QColor::HexArgb), (expected).name(QColor::HexArgb))))
