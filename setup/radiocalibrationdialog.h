#pragma once

// "Radio Calibration Wizard": measures what the user's own radio sends on CH1
// (steering) and CH2 (throttle), read through the car receiver's USB console
// in its calibration mode, and yields six endpoint values in CRSF units. On
// the way to the last step it stores the steering centre and the throttle
// neutral on the receiver as failsafe values.

#include "core/calibrationcapture.h"

#include <QDialog>
#include <QList>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace velarc {

class VelarcController;

class RadioCalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int StepCount = 9; // 0 intro .. 8 complete
    static constexpr int LastStep = 8;
    static constexpr int TickMs = CalibrationCapture::TickMs;
    static constexpr int AdvanceDelayMs = 1500;
    static constexpr int HoldSeconds = CalibrationCapture::HoldTicks;
    static constexpr int MaxSamples = CalibrationCapture::MaxSamples;
    static constexpr int ReceiverBaud = 115200;
    // Opening size before the chrome: room for the longest page's wrapped text.
    static constexpr int DefaultWidth = 584;
    static constexpr int DefaultHeight = 616;

    explicit RadioCalibrationDialog(VelarcController *controller, QWidget *parent = nullptr);
    ~RadioCalibrationDialog() override;

    int throttleMax() const { return m_throttleMax; }
    int throttleNeutral() const { return m_throttleNeutral; }
    int throttleReverse() const { return m_throttleReverse; }
    int steeringLeft() const { return m_steeringLeft; }
    int steeringCenter() const { return m_steeringCenter; }
    int steeringRight() const { return m_steeringRight; }

    int currentStep() const { return m_step; }
    bool isSampling() const { return m_capture->isMeasuring(); }
    bool isCalibrationModeEntered() const { return m_calibMode; }
    QList<int> samples() const { return m_capture->samples(); }

    // Test seams: the countdown tick and the pause after a capture.
    void setTickIntervalMs(int ms);
    void setAdvanceDelayMs(int ms) { m_advanceDelayMs = ms; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onNextStep();
    void onPrevStep();
    void onReceiverData(const QString &line);
    void onCountdownTick();
    void onReceiverRefreshPorts();
    void onReceiverConnectClicked();

private:
    void buildUi();
    QWidget *buildTextPage(const QString &title, const QString &text, QLabel **summaryOut = nullptr);
    QWidget *buildMeasurePage(const QString &title, const QString &instruction);
    void goToStep(int step);
    void startMeasurement();
    void onCaptureTicked(CalibrationCapture::Tick result);
    void capture(int value);
    void refuseCapture();
    void advanceAfterCapture();
    void leaveCalibrationMode();
    void refreshReceiverCard();
    void refreshNavigation();
    void setStatus(const QString &text, const QString &style);
    QLabel *pageLabel(const char *name) const;
    bool isMeasuringStep() const { return m_step >= 2 && m_step <= 7; }
    bool stepUsesCh1() const { return m_step >= 5 && m_step <= 7; }
    int stepChannel() const { return stepUsesCh1() ? 1 : 2; }
    bool receiverOpen() const;
    int *resultOfStep(int step);

    VelarcController *m_controller = nullptr;
    int m_step = 0;
    // The readings, the samples, the countdown and its timer.
    CalibrationCapture *m_capture = nullptr;
    bool m_calibMode = false;
    bool m_openedPort = false;
    int m_advanceDelayMs = AdvanceDelayMs;
    // Bumped on every step change and start, so a pending advance that no
    // longer belongs to the shown step does nothing.
    int m_stepToken = 0;

    int m_throttleMax = 0;
    int m_throttleNeutral = 0;
    int m_throttleReverse = 0;
    int m_steeringLeft = 0;
    int m_steeringCenter = 0;
    int m_steeringRight = 0;

    QLabel *m_header = nullptr;
    QComboBox *m_portBox = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_cardStatus = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;
};

} // namespace velarc
