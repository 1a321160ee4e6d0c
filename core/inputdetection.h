#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QTimer;

namespace velarc {

class InputDevice;

// The two detections the setup dialogs learn buttons with: the next button
// pressed on a named device, and the shifter button of one gear position.
// Polls the device itself; what a learned shifter button means is left to
// the owner (shifterButtonLearned comes before the result).
class InputDetection : public QObject
{
    Q_OBJECT
public:
    static constexpr int ButtonPollMs = 25;
    static constexpr int ButtonTimeoutMs = 10000;
    static constexpr int ShifterPollMs = 33;
    static constexpr int ShifterTimeoutMs = 5000;

    // deviceByName: "wheelbase", "pedals" or "shifter" to a device, else nullptr.
    InputDetection(std::function<InputDevice *(const QString &)> deviceByName, InputDevice *shifter,
                   QObject *parent);

    void startButtonDetection(const QString &deviceName);
    void cancelButtonDetection();
    bool isButtonDetectionActive() const { return m_buttonActive; }
    // position: 0 neutral, 1 reverse, 2..8 gears 1 to 7.
    void startShifterDetection(int position);
    void cancelShifterDetection();
    int shifterDetectionPosition() const { return m_shifterPosition; }
    // Test seam: the detection time-outs.
    void setTimeouts(int buttonMs, int shifterMs);

    void onButtonPoll();
    void onButtonTimeout();
    void onShifterPoll();
    void onShifterTimeout();

signals:
    void buttonDetectionStarted(const QString &deviceName);
    void buttonDetectionResult(int buttonIndex, bool success);
    void shifterDetectionStarted(int position);
    void shifterButtonLearned(int position, int buttonIndex);
    void shifterDetectionResult(int position, int buttonIndex, bool success);

private:
    std::function<InputDevice *(const QString &)> m_deviceByName;
    InputDevice *m_shifter = nullptr;

    bool m_buttonActive = false;
    QString m_buttonDevice;
    std::array<bool, 128> m_buttonBaseline{};
    QTimer *m_buttonPoll = nullptr;
    QTimer *m_buttonTimer = nullptr;
    int m_buttonTimeoutMs = ButtonTimeoutMs;

    int m_shifterPosition = -1;
    QTimer *m_shifterPoll = nullptr;
    QTimer *m_shifterTimer = nullptr;
    int m_shifterTimeoutMs = ShifterTimeoutMs;
};

} // namespace velarc
