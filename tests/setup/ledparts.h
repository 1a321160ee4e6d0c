/*
 * Collects a dialog's controls into one struct of pointers, so that tests can drive and read them
 * directly. The constructor does the lookups once, by object name or, for three buttons, by
 * caption, and found() then tells whether they all succeeded. Ask it first: the click and list
 * helpers dereference their pointers unchecked. The dialog keeps ownership, so the struct is of no
 * use once the dialog is gone.
 */
#pragma once

// The LED strip dialog's controls, found by their object names.

#include "setup/colorwheelwidget.h"
#include "setup/ledconfigdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace kivotest {

struct LedParts
{
    explicit LedParts(velarc::LedConfigDialog *d)
    {
        // T comes from the member's own type: &count is a QSpinBox **, so T is QSpinBox. findChild
        // matches both name and type, and the pointer becomes null when either differs.
        auto find = [d](auto **out, const char *name) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(*out)>>;
            *out = d->findChild<T *>(QString::fromLatin1(name));
        };
        find(&count, "ledCount");
        find(&power, "ledPower");
        find(&brightness, "ledBrightness");
        find(&brightnessValue, "ledBrightnessValue");
        find(&active, "ledActive");
        find(&activeValue, "ledActiveValue");
        find(&mode, "ledMode");
        find(&powerButton, "ledPowerButton");
        find(&wheel, "ledColorWheel");
        find(&swatch, "ledSwatch");
        find(&rgb, "ledRgbLabel");
        find(&ledGroup, "ledSelection");
        find(&previous, "ledPrevious");
        find(&ledLabel, "ledLabel");
        find(&next, "ledNext");
        find(&zoneGroup, "ledZones");
        find(&zones, "ledZoneList");
        find(&addZone, "ledAddZone");
        find(&removeZone, "ledRemoveZone");
        find(&zoneStart, "ledZoneStart");
        find(&zoneEnd, "ledZoneEnd");
        find(&apply, "ledApplyToReceiver");
        // These three are told apart by their exact caption, so a changed text leaves the pointer
        // null and found() false.
        for (QPushButton *b : d->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Save Settings"))
                save = b;
            else if (b->text() == QLatin1String("Cancel"))
                cancel = b;
            else if (b->text() == QLatin1String("?"))
                info = b;
        }
    }

    bool found() const
    {
        return count && power && brightness && brightnessValue && active && activeValue && mode && powerButton
            && wheel && swatch && rgb && ledGroup && previous && ledLabel && next && zoneGroup && zones && addZone
            && removeZone && zoneStart && zoneEnd && apply && save && cancel && info;
    }

    // A left-button press and release on the wheel, at a point of its own.
    void pick(const QPointF &at) const
    {
        // sendEvent delivers at once, so the wheel has handled both events when this returns. The
        // release carries NoButton as the held buttons, because that argument describes the state
        // after the event.
        QMouseEvent down(QEvent::MouseButtonPress, at, wheel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(wheel, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, wheel->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(wheel, &up);
    }
    // Hue 0 at 3 o'clock on the ring: full red while saturation and value are 1.
    void pickRed() const { pick(QPointF(186, 100)); }
    // Centre (100, 100) and radius 86, as for red. The cosine of 240 degrees is -0.5 and the sine
    // about -0.866; y grows downwards, so the point is about (57, 174.5), at the lower left.
    void pickBlue() const { pick(QPointF(100 - 86 * 0.5, 100 + 86 * 0.8660254)); } // 240 degrees

    QStringList zoneTexts() const
    {
        QStringList out;
        for (int i = 0; i < zones->count(); ++i)
            out << zones->item(i)->text();
        return out;
    }

    QSpinBox *count = nullptr;
    QCheckBox *power = nullptr;
    QSlider *brightness = nullptr;
    QLabel *brightnessValue = nullptr;
    QSlider *active = nullptr;
    QLabel *activeValue = nullptr;
    QComboBox *mode = nullptr;
    QComboBox *powerButton = nullptr;
    velarc::ColorWheelWidget *wheel = nullptr;
    QFrame *swatch = nullptr;
    QLabel *rgb = nullptr;
    QGroupBox *ledGroup = nullptr;
    QPushButton *previous = nullptr;
    QLabel *ledLabel = nullptr;
    QPushButton *next = nullptr;
    QGroupBox *zoneGroup = nullptr;
    QListWidget *zones = nullptr;
    QPushButton *addZone = nullptr;
    QPushButton *removeZone = nullptr;
    QSpinBox *zoneStart = nullptr;
    QSpinBox *zoneEnd = nullptr;
    QPushButton *apply = nullptr;
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *info = nullptr;
};

} // namespace kivotest
