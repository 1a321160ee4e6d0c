#pragma once

#include "core/ffbcheckresult.h"
#include "core/receiverffbstate.h"
#include "core/wheelffbsettings.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace kivo {
class Segmented;
class SliderRow;
}

namespace velarc {

class FfbBar;
class VelarcController;

// "Wheel Force Feedback": checks whether the wheel base can play force
// feedback, switches the telemetry-driven force on and off, and tunes its
// strength, centring spring and road feel. It edits no copy: every change
// goes to the controller at once, which applies and saves it.
class WheelFfbDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TestPulseMs = 450;
    static constexpr int ReceiverRefreshMs = 1000;
    static constexpr float TestPulseLevel = 0.25f;
    static constexpr int DefaultStrengthPct = 35;
    static constexpr int DefaultCenteringPct = 50;

    enum Effect { Cornering = 0, Weight, Bumps, Smoothing, EffectCount };

    struct Verdict
    {
        QString text;
        QString color; // #rrggbb
    };

    WheelFfbDialog(VelarcController *controller, QWidget *parent = nullptr);
    ~WheelFfbDialog() override;

    // The texts the dialog shows, worked out from what the controller reports.
    static Verdict verdict(const FfbCheckResult &check);
    static QString checkRowText(int row, const FfbCheckResult &check);
    static Verdict receiverStatus(ReceiverFfbState state, float frameRate, float lossPercent);
    static QString levelText(Effect effect, int sliderValue);
    // The road-feel style the four slider values make: 0 Soft, 1 Normal,
    // 2 Sporty, 3 Custom.
    static int styleOf(const std::array<int, EffectCount> &values);

public slots:
    void runCheck();
    void onEnableToggled(bool on);
    void onStrengthChanged(int pct);
    void onCenteringChanged(int pct);
    void pulse(float level);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void buildRoadFeel(QVBoxLayout *column);
    void refreshReceiverStatus();
    void setFeelSliders(const FfbFeel &feel);
    FfbFeel feelFromSliders() const;
    void sendFeel();
    void refreshFeelDisplay();
    void onStylePicked(int index);
    void onEffectSliderMoved();
    void onBackToNormal();
    void onPresetLoaded();

    VelarcController *m_controller;
    std::array<QLabel *, 5> m_checkRows{};
    QLabel *m_receiverLabel = nullptr;
    QLabel *m_verdictLabel = nullptr;
    QSlider *m_strengthSlider = nullptr;
    QLabel *m_strengthValue = nullptr;
    QSlider *m_centeringSlider = nullptr;
    QLabel *m_centeringValue = nullptr;
    FfbBar *m_bar = nullptr;
    QPushButton *m_testLeft = nullptr;
    QPushButton *m_testRight = nullptr;
    QPushButton *m_enableButton = nullptr;
    QTimer *m_testStopTimer = nullptr;
    QTimer *m_receiverTimer = nullptr;
    kivo::Segmented *m_style = nullptr;
    std::array<kivo::SliderRow *, EffectCount> m_effectSliders{};
    std::array<QLabel *, EffectCount> m_effectDescriptions{};
    bool m_updating = false;
    int m_baseMinimumHeight = 0; // the chrome's, before the content is measured
};

} // namespace velarc
