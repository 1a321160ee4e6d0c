#pragma once

#include "core/helicopterconfig.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSpinBox;

namespace velarc {

class CurvePreviewWidget;

// "Curves": the pitch and throttle curves of the collective stick and the
// channel the throttle curve drives. Edits a private copy of the record.
class HelicopterCurvesDialog : public QDialog
{
    Q_OBJECT
public:
    struct CurveGroup
    {
        QCheckBox *enable = nullptr;
        CurvePreviewWidget *preview = nullptr;
        std::array<QSpinBox *, HeliCurve::PointCount> spins{};
    };

    explicit HelicopterCurvesDialog(QWidget *parent = nullptr);

    void setHelicopterConfig(const HelicopterConfig &config);
    HelicopterConfig helicopterConfig() const { return m_config; }

    const CurveGroup &pitchGroup() const { return m_pitch; }
    const CurveGroup &throttleGroup() const { return m_throttle; }
    QComboBox *motorChannelBox() const { return m_motor; }

public slots:
    // Asks before the motor shares the arm channel, whose pulse wins.
    void accept() override;

private:
    QGroupBox *buildCurveGroup(const QString &title, const QString &hint, CurveGroup &out);
    void connectCurve(CurveGroup &group, HeliCurve HelicopterConfig::Fly::*curve, bool withMotor);
    void loadCurve(CurveGroup &group, const HeliCurve &curve);
    static void showPoints(CurvePreviewWidget *preview, const HeliCurve &curve);

    HelicopterConfig m_config;
    CurveGroup m_pitch;
    CurveGroup m_throttle;
    QComboBox *m_motor = nullptr;
};

} // namespace velarc
