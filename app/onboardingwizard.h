#pragma once

// The setup guide: seven pages from an unpowered transmitter to the first
// start of transmission. It connects the transmitter and the input devices
// through the controller and asks its caller, by signal, to open the axis
// dialog and to start transmission; it starts nothing itself.

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace kivo {
class StepBuilder;
}

namespace velarc {

class InputDevice;
class VelarcController;

class OnboardingWizard : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TickIntervalMs = 50;
    static constexpr int PageCount = 7;
    static constexpr int TransmitterBaud = 115200;
    static constexpr int DefaultWidth = 720;
    static constexpr int DefaultHeight = 620;
    // The bars' full scale: steering -1000..1000, pedals 0..1000.
    static constexpr int BarScale = 1000;

    enum Page { WelcomePage = 0, PowerPage, TransmitterPage, ConnectControlsPage, MapControlsPage, CheckInputsPage,
                DonePage };
    enum Role { Wheel = 0, Pedals, Shifter };
    enum Bar { SteeringBar = 0, ThrottleBar, BrakeBar, ClutchBar };

    // controller may be null: the pages show, but nothing polls and Next
    // stays disabled. The first page is built at once, the others over the
    // next turns of the event loop; asking for one of their widgets builds
    // them all now.
    explicit OnboardingWizard(VelarcController *controller, QWidget *parent = nullptr);

    int currentIndex() const;
    bool isBuilt() const;
    QStackedWidget *pages() const { return built().m_pages; }
    QLabel *stepLabel() const { return m_stepLabel; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *skipButton() const { return m_skip; }
    QCheckBox *powerCheck() const { return built().m_powerCheck; }
    QComboBox *portCombo() const { return built().m_portCombo; }
    QPushButton *transmitterButton() const { return built().m_portConnect; }
    QLabel *transmitterStatus() const { return built().m_portStatus; }
    QComboBox *deviceCombo(int role) const { return built().m_devices[std::size_t(role)].combo; }
    QPushButton *deviceButton(int role) const { return built().m_devices[std::size_t(role)].connect; }
    QLabel *deviceStatus(int role) const { return built().m_devices[std::size_t(role)].status; }
    QLabel *presetLabel() const { return built().m_presetLabel; }
    QPushButton *customizeButton() const { return built().m_customize; }
    QProgressBar *inputBar(int bar) const { return built().m_bars[std::size_t(bar)]; }
    QTimer *tickTimer() const { return m_tick; }

    // A bar's value for a controller reading: steering clamped to -1..1,
    // a pedal to 0..1, times 1000, truncated toward zero.
    static int steeringBarValue(float value);
    static int pedalBarValue(float value);

signals:
    // Next on the last page, while the guide is still open.
    void requestStartTransmission();
    // "Customize…" on the mapping page; the guide stays open.
    void requestOpenAxisConfig();

public slots:
    void onNext();
    void onBack();
    void onSkip();
    void onTick();
    void onConnectTransmitterClicked();
    void onRefreshPorts();
    void onConnectWheelClicked();
    void onConnectPedalsClicked();
    void onConnectShifterClicked();
    void onRefreshDevices();

private:
    struct DeviceControls
    {
        QComboBox *combo = nullptr;
        QPushButton *connect = nullptr;
        QLabel *status = nullptr;
    };

    const OnboardingWizard &built() const;
    void addPage(QWidget *(OnboardingWizard::*build)());
    void tick();

    QWidget *buildWelcomePage();
    QWidget *buildPowerPage();
    QWidget *buildTransmitterPage();
    QWidget *buildConnectControlsPage();
    QWidget *buildMapControlsPage();
    QWidget *buildCheckInputsPage();
    QWidget *buildDonePage();
    QWidget *buildDeviceCard(QWidget *parent, const QString &caption, Role role);

    bool canAdvance() const;
    void updateButtons();
    void updateStepLabel();
    void refreshPortList();
    void refreshDeviceLists();

    InputDevice *device(Role role) const;
    void connectDevice(Role role);
    void goTo(int index);

    VelarcController *m_controller;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_stepLabel = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_skip = nullptr;
    QCheckBox *m_powerCheck = nullptr;
    QComboBox *m_portCombo = nullptr;
    QPushButton *m_portConnect = nullptr;
    QLabel *m_portStatus = nullptr;
    std::array<DeviceControls, 3> m_devices{};
    QLabel *m_presetLabel = nullptr;
    QPushButton *m_customize = nullptr;
    std::array<QProgressBar *, 4> m_bars{};
    QTimer *m_tick = nullptr;
    kivo::StepBuilder *m_steps = nullptr;
};

} // namespace velarc
