/*
 * Lets a user tune, test and watch a motion platform through one MotionSystemController, which
 * holds the stored settings and the connection and test state. Edits stay in the sliders and
 * m_formSlots until onSaveSettings passes formSettings() to the controller; loadForm goes the
 * other way, and onRevert uses it to drop edits. A started test or buzz sets the run clock, and
 * refreshRunState then redraws buttons, slot map, sleep text and bars from the controller's state.
 * Reported positions reach the axis sliders and bars through onAxisPositions. Several refresh
 * methods return early while their widgets are still null, because a signal can arrive before
 * every card is built.
 */
#pragma once

#include "motion/motionsystemcontroller.h"
#include "motion/motionsystemsettings.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace kivo {
class BusyButton;
class Dot;
class Pill;
class Segmented;
class SliderRow;
class Toggle;
class VMeter;
} // namespace kivo

namespace velarc {

class MotionRunButton;
class MotionWebPanel;

// The "Motion System" page: connects the motion platform's board, shows its
// state and log, tunes and stores the platform settings (the form is a
// working copy, Save hands it to applySettings), runs the tests, moves single
// actuators and shows their live positions. It owns the phone web panel.
class MotionSystemWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultWebPanelPort = 8090;
    static constexpr int MaxLogLines = 300;
    static constexpr int RunRefreshMs = 100;
    static constexpr int TestFinishedDelayMs = 500;
    // After a user moves an axis slider, reported positions leave it alone for this long, so the
    // live feed does not pull the handle back.
    static constexpr int ManualHoldMs = 1500;
    static constexpr int RefreshBusyMs = 600;
    // Usual top of the sleep delay slider, in seconds. loadForm raises the slider's maximum above
    // it when a longer delay is stored.
    static constexpr int SleepSliderMax = 120;

    enum TestKind { DofPattern = 0, Free = 1, FullSystem = 2, Haptics = 3 };
    struct TestMode
    {
        TestKind kind = DofPattern;
        // Matters for DofPattern only; rebuildTestModes fills in Pitch for the other kinds, and
        // their start calls do not read it.
        MotionSystemController::Dof dof = MotionSystemController::Pitch;
        QString label;
    };

    explicit MotionSystemWidget(MotionSystemController *controller, QWidget *parent = nullptr);
    ~MotionSystemWidget() override;

    void setPlatformDof(int dof);
    int platformDof() const { return m_platformDof; }

    MotionSystemSettings formSettings() const;
    void loadForm(const MotionSystemSettings &s);
    void logMessage(const QString &text);
    void refreshConnectionState();
    void refreshRunState();
    void refreshDirtyState();
    void refreshSlotMap();
    void refreshSleepStatus();
    void refreshActuatorBars();

    QList<TestMode> testModes() const { return m_testModes; }
    MotionWebPanel *webPanel() const { return m_webPanel; }

    // Test seams: the web panel's first port and listen address, the run
    // clock (monotonic ms) and the QR dialog runner.
    void setWebPanelFirstPort(quint16 port) { m_webPanelFirstPort = port; }
    void setWebPanelListenAddress(const QHostAddress &address);
    // The function is called for every start and elapsed reading, so it must not be empty: calling
    // an empty std::function throws.
    void setRunClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    void setQrDialogRunner(std::function<void()> runner) { m_qrRunner = std::move(runner); }

public slots:
    void onRefreshPorts();
    void onConnectClicked();
    void onTestClicked();
    void onSaveSettings();

    void onWebPanelToggled();
    void showQrDialog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One actuator's line in the settings card. combo and buzz are children of row, so deleting
    // row frees them too.
    struct SlotMapRow
    {
        QWidget *row = nullptr;
        QComboBox *combo = nullptr;
        QPushButton *buzz = nullptr;
    };
    struct AxisRow
    {
        kivo::SliderRow *slider = nullptr;
        QLabel *live = nullptr;
        // Restarted by each slider change that reaches the handler. It is invalid until the first
        // one, which counts as not held.
        QElapsedTimer lastUserMove;
    };
    struct ActuatorBar
    {
        QWidget *column = nullptr;
        kivo::VMeter *meter = nullptr;
        QLabel *name = nullptr;
        QLabel *value = nullptr;
        // Last reported position. -1 means none reported yet and shows as an empty bar with a
        // dash; 0 is a real reading.
        int positionMm = -1;
    };

    QWidget *buildConnectionCard();
    QWidget *buildLogCard();
    QWidget *buildSettingsCard();
    QWidget *buildTestCard();
    QWidget *buildActuatorsCard();
    QPushButton *makeDotButton(const QString &label, kivo::Dot **dot);

    void onStrokeChanged(int stroke);
    void onSlotActivated(int actuator, int position);
    void onBuzz(int actuator);
    void onRevert();
    void rebuildSlotMapRows(int actuatorCount);
    void rebuildTestModes();
    void onTestModeChanged(int index);
    void ensureAxisRow(int actuator);
    void rebuildActuatorBars(int actuatorCount);
    void onAxisPositions(const QMap<int, int> &positions);
    void startRunClock(int seconds);
    qint64 runElapsedMs() const;
    QString shortName(int position) const;

    MotionSystemController *m_controller = nullptr;
    MotionWebPanel *m_webPanel = nullptr;
    int m_platformDof = 5;
    quint16 m_webPanelFirstPort = DefaultWebPanelPort;
    std::function<void()> m_qrRunner;
    std::function<qint64()> m_nowMs;

    // Connection card.
    kivo::Dot *m_statusDot = nullptr;
    QLabel *m_stateLabel = nullptr;
    QComboBox *m_portCombo = nullptr;
    kivo::BusyButton *m_refreshButton = nullptr;
    QPushButton *m_webButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_urlLabel = nullptr;

    // Controller log.
    QTextEdit *m_log = nullptr;
    kivo::Pill *m_logCount = nullptr;
    QPushButton *m_logShow = nullptr;
    int m_logLineCount = 0;

    // Platform settings.
    kivo::SliderRow *m_stroke = nullptr;
    kivo::SliderRow *m_intensity = nullptr;
    kivo::SliderRow *m_travel = nullptr;
    kivo::SliderRow *m_speed = nullptr;
    kivo::SliderRow *m_accel = nullptr;
    kivo::SliderRow *m_park = nullptr;
    kivo::Toggle *m_sleepSwitch = nullptr;
    kivo::SliderRow *m_sleepAfter = nullptr;
    QLabel *m_sleepStatus = nullptr;
    // Index is the actuator, value its position on the rig, both from 0. It starts with each
    // position used once, and onSlotActivated swaps entries to keep it so.
    std::array<int, 6> m_formSlots{0, 1, 2, 3, 4, 5};
    // Stroke before the current change; onStrokeChanged compares the park value with half of it.
    int m_lastStrokeMm = 150;
    QList<SlotMapRow> m_slotMapRows;
    QVBoxLayout *m_slotRowsColumn = nullptr;
    QLabel *m_dirtyLabel = nullptr;
    QPushButton *m_revertButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_slotStatus = nullptr;

    // Motion test.
    QList<TestMode> m_testModes;
    int m_currentModeIndex = 0;
    MotionSystemController::Dof m_selectedDof = MotionSystemController::Pitch;
    // -1 means all actuators, otherwise a zero-based actuator index.
    int m_testTarget = -1;
    qint64 m_runStartMs = -1; // -1: no run clock
    // Expected length of the run. It is the divisor for the progress, so refreshRunState uses it
    // only when it is above 0.
    int m_runSeconds = 0;
    QTimer *m_runRefreshTimer = nullptr;
    kivo::Segmented *m_modeChips = nullptr;
    QWidget *m_patternPanel = nullptr;
    QWidget *m_fullPanel = nullptr;
    QWidget *m_hapticsPanel = nullptr;
    QWidget *m_manualPanel = nullptr;
    kivo::SliderRow *m_travelPct = nullptr;
    kivo::SliderRow *m_frequency = nullptr;
    kivo::SliderRow *m_duration = nullptr;
    kivo::SliderRow *m_totalTime = nullptr;
    kivo::SliderRow *m_amplitude = nullptr;
    kivo::SliderRow *m_hapticFrequency = nullptr;
    kivo::SliderRow *m_hapticDuration = nullptr;
    kivo::Segmented *m_targetChips = nullptr;
    QVBoxLayout *m_axisRowsColumn = nullptr;
    // Keyed by actuator index and filled on demand by ensureAxisRow. Use contains() before
    // operator[], which would insert a row with null widgets.
    QMap<int, AxisRow> m_axisRows;
    MotionRunButton *m_runButton = nullptr;
    QPushButton *m_homeButton = nullptr;
    kivo::Dot *m_homeDot = nullptr;
    QPushButton *m_calibrationButton = nullptr;
    kivo::Dot *m_calibrationDot = nullptr;
    QPushButton *m_releaseButton = nullptr;
    QLabel *m_testStatus = nullptr;

    // Actuators card.
    kivo::Pill *m_dofPill = nullptr;
    QHBoxLayout *m_barsRow = nullptr;
    QList<ActuatorBar> m_actuatorBars;
};

} // namespace velarc
