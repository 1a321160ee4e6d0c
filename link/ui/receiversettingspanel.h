#pragma once

// The Telemetry dialog's "Receiver" tab: how the car receiver is reached, its
// output mode, its features and telemetry streams, IMU calibration and its
// USB console. It keeps no receiver state; everything comes from and goes
// back through the receiver configuration manager.

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kivo {
class Toggle;
}

namespace velarc {

class ReceiverConfigManager;
class VelarcController;
struct ReceiverSettings;

class ReceiverSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    // Listing the system's serial ports takes a while (udev): PortsLater
    // leaves the port list to a refreshPorts() call of the owner's choosing.
    enum class Ports { Now, Later };
    // FirstCards builds the cards on screen when the page opens only;
    // buildNextCard() adds the others one at a time, so that no single
    // stretch of building holds the GUI thread for long.
    enum class Cards { All, FirstCards };

    explicit ReceiverSettingsPanel(VelarcController *controller, QWidget *parent = nullptr,
                                   Ports ports = Ports::Now, Cards cards = Cards::All);
    ~ReceiverSettingsPanel() override;

    void refresh();
    void refreshPorts();

    int cardsToCome() const;
    // Builds the next card still to come, filled from the manager's record
    // as it is now; false when every card is built.
    bool buildNextCard();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitMinimumHeight();
    bool addCard();
    QWidget *buildConnectionCard();
    QWidget *buildModeCard();
    QWidget *buildFeaturesCard();
    QWidget *buildAdvancedCard();
    void buildAdvancedBody();
    kivo::Toggle *addFeatureRow(QVBoxLayout *layout, const QString &title, const QString &description,
                                QPushButton **info = nullptr);
    QComboBox *addValueCombo(QVBoxLayout *layout, const QString &label);
    QLabel *addValueLabel(QVBoxLayout *layout, const QString &label, const QString &style);
    QPushButton *addQuickButton(QWidget *parent, const QString &text, const QString &tip, const QString &command,
                                bool checkable);

    void writeSetting(const std::function<void(ReceiverSettings &)> &edit);
    void onModeClicked(const QString &mode);
    void onCalibrateGyro();
    void onDetectMounting();
    void onMountingChanged();
    void onSetMountingByHand();
    void onConsoleEntered();
    void onConnectClicked();
    void appendConsole(const QString &line);
    void sendConsoleCommand(const QString &line);

    VelarcController *m_controller = nullptr;
    ReceiverConfigManager *m_manager = nullptr;
    bool m_mountingPending = false;
    QList<QWidget *> m_usbOnly;
    int m_cardsBuilt = 0;
    bool m_constructed = false;
    // Console lines that came before the console was built.
    QStringList m_earlyConsole;

    QComboBox *m_port = nullptr;
    QPushButton *m_connect = nullptr;
    QLabel *m_usbStatus = nullptr;
    QLabel *m_elrsStatus = nullptr;
    QPushButton *m_searchAgain = nullptr;
    QPushButton *m_car = nullptr;
    QPushButton *m_heli = nullptr;
    QLabel *m_modeStatus = nullptr;
    QLabel *m_featuresHint = nullptr;
    kivo::Toggle *m_osd = nullptr;
    QComboBox *m_hud[3] = {};
    kivo::Toggle *m_gps = nullptr;
    kivo::Toggle *m_motion = nullptr;
    QPushButton *m_advancedButton = nullptr;
    QVBoxLayout *m_advancedLayout = nullptr;
    QWidget *m_advancedBody = nullptr;
    QComboBox *m_gpsRate = nullptr;
    QLabel *m_gpsStatus = nullptr;
    QLabel *m_mounting = nullptr;
    QPushButton *m_calibrate = nullptr;
    QLabel *m_gyroStatus = nullptr;
    QPushButton *m_detect = nullptr;
    QLabel *m_mountingStatus = nullptr;
    kivo::Toggle *m_gpsFrame = nullptr;
    kivo::Toggle *m_attitudeFrame = nullptr;
    kivo::Toggle *m_gforceFrame = nullptr;
    QComboBox *m_motionRate = nullptr;
    kivo::Toggle *m_motionSensors = nullptr;
    QPushButton *m_rawNmea = nullptr;
    QPushButton *m_liveStream = nullptr;
    QPlainTextEdit *m_console = nullptr;
    QLineEdit *m_input = nullptr;
};

} // namespace velarc
