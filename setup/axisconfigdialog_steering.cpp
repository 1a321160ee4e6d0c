// The steering angle of the Calibration page: the angle the car's full lock
// takes, against the rotation the wheel itself is set to.
#include "setup/axisconfigdialog.h"

#include "core/velarccontroller.h"
#include "kivoui/kithelpers.h"
#include "kivoui/sliderrow.h"
#include "kivoui/theme.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// The angle goes as low as the smallest wheel a file may hold.
constexpr int AngleMinimum = AxisSettings::MinWheelRotationDeg;
constexpr int WheelMinimum = 180;
constexpr int RotationMaximum = AxisSettings::MaxWheelRotationDeg;
constexpr int AngleStep = 10;
constexpr int AnglePageStep = 90;
constexpr int ChipAngles[] = {240, 360, 540, 900, 0}; // 0: the full wheel

// The kit's plain buttons look the same checked or not; a chosen angle must show.
const QString AngleChipStyle = QStringLiteral(
    "QPushButton:checked { background: #0F1720; color: #FFFFFF; border: 1px solid #0F1720; }"
    "QPushButton:checked:hover { background: #26313D; border-color: #26313D; }");

// To the nearest multiple of 10, halves away from zero.
int roundToTens(int v)
{
    return int(std::lround(double(v) / AngleStep)) * AngleStep;
}

} // namespace

QWidget *AxisConfigDialog::createSteeringAngleGroup()
{
    auto *box = new QGroupBox(tr("Steering angle"));
    box->setObjectName(QStringLiteral("steeringAngle"));
    auto *v = new QVBoxLayout(box);
    v->setSpacing(8);

    m_angleSummary = kivo::makeLabel(QString(), "secondary");
    m_angleSummary->setObjectName(QStringLiteral("angleSummary"));
    v->addWidget(m_angleSummary);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int angle : ChipAngles) {
        QPushButton *chip =
            kivo::makeButton(angle == 0 ? tr("Full wheel") : QStringLiteral("%1\u00B0").arg(angle));
        chip->setObjectName(QStringLiteral("angleChip%1").arg(angle));
        chip->setCheckable(true);
        chip->setStyleSheet(AngleChipStyle);
        chip->setAutoDefault(false);
        connect(chip, &QPushButton::clicked, this, [this, angle] {
            m_settings.steeringAngleDeg = angle;
            refreshSteeringAngle();
        });
        chips->addWidget(chip);
        m_angleChips.append({angle, chip});
    }
    chips->addStretch();
    v->addLayout(chips);

    const int rotation = m_settings.wheelRotationDeg;
    const int stored = m_settings.steeringAngleDeg;
    const int initial = stored > 0 ? std::min(stored, rotation) : rotation;
    auto degrees = [](int x) { return QStringLiteral("%1\u00B0").arg(x); };

    m_angleRow = new kivo::SliderRow(tr("Angle"), AngleMinimum, RotationMaximum, initial);
    m_angleRow->setObjectName(QStringLiteral("angle"));
    m_angleRow->slider()->setSingleStep(AngleStep);
    m_angleRow->slider()->setPageStep(AnglePageStep);
    m_angleRow->setFormatter(degrees);
    connect(m_angleRow, &kivo::SliderRow::valueChanged, this, &AxisConfigDialog::onAngleSliderChanged);
    v->addWidget(m_angleRow);

    m_wheelRow = new kivo::SliderRow(tr("Your wheel"), WheelMinimum, RotationMaximum, rotation);
    m_wheelRow->setObjectName(QStringLiteral("yourWheel"));
    m_wheelRow->slider()->setSingleStep(AngleStep);
    m_wheelRow->slider()->setPageStep(AnglePageStep);
    m_wheelRow->setFormatter(degrees);
    connect(m_wheelRow, &kivo::SliderRow::valueChanged, this, &AxisConfigDialog::onWheelSliderChanged);
    v->addWidget(m_wheelRow);

    auto *note = kivo::makeWrapLabel(tr("\u201CYour wheel\u201D is the rotation set in your wheel's own software "
                                        "(for example MOZA Pit House, Fanatec FanaLab or Logitech G HUB); "
                                        "most wheels default to 900\u00B0."),
                                     "muted");
    v->addWidget(note);

    m_wheelNow = kivo::makeLabel(QString(), "mono");
    m_wheelNow->setObjectName(QStringLiteral("wheelNow"));
    v->addWidget(m_wheelNow);

    refreshSteeringAngle();
    return box;
}

void AxisConfigDialog::onAngleSliderChanged(int value)
{
    int a = roundToTens(value);
    if (a >= m_settings.wheelRotationDeg)
        a = 0; // full wheel
    if (a != m_settings.steeringAngleDeg)
        m_settings.steeringAngleDeg = a;
    // Also when nothing changed: the slider snaps to what is stored.
    refreshSteeringAngle();
}

void AxisConfigDialog::onWheelSliderChanged(int value)
{
    const int w = roundToTens(value);
    if (w != m_settings.wheelRotationDeg)
        m_settings.wheelRotationDeg = w;
    refreshSteeringAngle();
}

void AxisConfigDialog::refreshSteeringAngle()
{
    if (!m_angleRow)
        return;
    const int r = m_settings.wheelRotationDeg;
    const int stored = m_settings.steeringAngleDeg;
    const int a = (stored < 1 || stored >= r) ? r : stored;
    {
        const QSignalBlocker angleBlock(m_angleRow);
        const QSignalBlocker wheelBlock(m_wheelRow);
        // A rotation outside the sliders' range (a bad record) must not drag
        // the angle slider's floor down or its top past the wheel slider's.
        m_angleRow->slider()->setMaximum(std::clamp(r, AngleMinimum, RotationMaximum));
        m_angleRow->setValue(a);
        m_wheelRow->setValue(r);
    }
    for (const auto &[c, chip] : std::as_const(m_angleChips)) {
        chip->setEnabled(c == 0 || c < r);
        const bool checked = (c != 0 && a == c) || (c == 0 && a == r);
        if (chip->isChecked() == checked)
            continue;
        chip->setChecked(checked);
        // The chip's sheet sizes a checked chip by its own rule, and a button
        // keeps the size it was first polished with: polish it anew.
        kivo::repolishSize(chip);
    }
    m_angleSummary->setText(tr("Full lock at %1\u00B0 each way (%2\u00B0 lock-to-lock)").arg(a / 2).arg(a));
    updateSteeringLiveLine();
}

void AxisConfigDialog::updateSteeringLiveLine()
{
    if (!m_wheelNow)
        return;
    const int r = m_settings.wheelRotationDeg;
    const int stored = m_settings.steeringAngleDeg;
    const int a = (stored < 1 || stored >= r) ? r : stored;
    const double e = double(r) * double(m_controller->steering()) * 0.5;
    const bool fullLock = std::fabs(e) >= double(a) * 0.5;
    m_wheelNow->setText(tr("Wheel now: %1\u00B0%2")
                            .arg(std::lround(e))
                            .arg(fullLock ? tr(" \u00B7 full lock") : QString()));
}

} // namespace velarc
