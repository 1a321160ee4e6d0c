/*
 * Declares the page as a view over a VelarcController that it does not own. Controls and displays
 * are kept as plain pointers that start out null, in arrays indexed by the role, axis and channel
 * numbers defined here. The two public slots refresh the page: onLiveUpdate for moving values,
 * updateTransmissionUi for the state of the controls. reloadFromController does the full refresh,
 * including the device lists, and is needed after the record was changed elsewhere.
 */
#pragma once

#include "core/helicopterconfig.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo {
class BusyButton;
class ChannelCell;
class DeviceRow;
class ListRow;
class Meter;
class Pill;
class Segmented;
class TxButton;
}

namespace velarc {

class HeliControlGaugeWidget;
class VelarcController;

// The "RC Helicopter" page: the helicopter's input devices, the transmitter
// and transmission with the arm switch, the live output of the flight
// channels and of all sixteen channels, the helicopter dialogs and saving
// the profile. It mirrors the controller's processing of the flight axes
// for display only; the controller builds what is sent.
class HelicopterSetupWidget : public QWidget
{
    Q_OBJECT
public:
    // The values index m_rows and the placeholder texts; RoleCount must stay last because it sizes
    // the array and ends the loops.
    enum DeviceRole { JoystickRole = 0, ThrottleRole, PedalsRole, RoleCount };
    // Index order of m_meters, m_micros and the value array in onLiveUpdate. Reordering it means
    // reordering that array's initializer as well.
    enum FlightAxis { RollAxis = 0, PitchAxis, CollectiveAxis, RudderAxis, AxisCount };
    static constexpr int ChannelCount = 16;
    static constexpr int TransmitterBaud = 115200;
    static constexpr int RefreshBusyMs = 600;
    // Opacity of the transmitter firmware rows while no transmitter is connected.
    static constexpr double DimmedOpacity = 0.45;

    explicit HelicopterSetupWidget(VelarcController *controller, QWidget *parent = nullptr);

    // Replaces the cached record and refills the choosers of roles that are not connected, which
    // resets their selection.
    void reloadFromController();

    // For tests and the gallery.
    HelicopterConfig cachedConfig() const { return m_config; }
    // role is used as an index without a range check, so it must be 0 to RoleCount - 1. The same
    // holds for the axis and channel accessors below.
    kivo::DeviceRow *deviceRow(int role) const { return m_rows[size_t(role)]; }
    kivo::BusyButton *refreshButton() const { return m_refresh; }
    HeliControlGaugeWidget *gauge() const { return m_gauge; }
    kivo::Meter *axisMeter(int axis) const { return m_meters[size_t(axis)]; }
    QLabel *axisMicros(int axis) const { return m_micros[size_t(axis)]; }
    kivo::Segmented *rateSelector() const { return m_rate; }
    kivo::ChannelCell *channelTile(int i) const { return m_tiles[size_t(i)]; }
    QLabel *channelSubtitle() const { return m_channelSubtitle; }
    QComboBox *portChooser() const { return m_port; }
    QPushButton *connectButton() const { return m_connect; }
    kivo::Pill *transmitterPill() const { return m_txPill; }
    kivo::TxButton *txButton() const { return m_tx; }
    QPushButton *armButton() const { return m_arm; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *firmwareSubtitle() const { return m_firmwareSubtitle; }
    QList<QWidget *> transmitterFirmwareRows() const { return m_txFirmwareRows; }
    QLineEdit *profileNameEdit() const { return m_profileName; }
    QPushButton *saveButton() const { return m_save; }
    kivo::ListRow *configureRow(const QString &title) const;

signals:
    void updateTransmitterFirmwareRequested();
    void updateReceiverFirmwareRequested();
    void updateTransmitterSocFirmwareRequested();

public slots:
    // Depends on m_config, so a calibration changed in the controller shows in the meters only
    // after the cache has been read again.
    void onLiveUpdate();
    void updateTransmissionUi();

private:
    QWidget *buildLiveControlSection();
    QWidget *buildDeviceSetupSection();
    QWidget *buildConfigureSection();
    QWidget *buildTransmitterSection();
    QWidget *buildFirmwareSection();
    QWidget *buildChannelActivitySection();
    QWidget *buildProfileSection();
    void fillDeviceChooser(QComboBox *chooser, const QString &placeholder);
    void refreshDeviceRows();
    void refreshTransmitterPorts();
    void refreshRateControl();
    void toggleDevice(int role);
    void onConnectTransmitter();
    void onTransmitClicked();
    void onArmClicked(bool checked);
    void onSaveProfile();
    void openMappingDialog();
    void openButtonDialog();
    void openAttitudeIndicator();
    // Runs a helicopter dialog on the controller's record and hands an
    // accepted record back once; true when accepted.
    template<typename Dialog>
    bool runDialog(Dialog &dialog);
    void warn(const QString &title, const QString &text);
    bool roleConnected(int role) const;
    QString roleName(int role) const;

    // Becomes null by itself when the controller is destroyed, which is why methods test it before
    // use, and once more after running a dialog.
    QPointer<VelarcController> m_controller;
    // A copy that does not follow the controller by itself; refresh it before writing it anywhere,
    // or newer settings would be lost.
    HelicopterConfig m_config;

    std::array<kivo::DeviceRow *, RoleCount> m_rows{};
    kivo::BusyButton *m_refresh = nullptr;
    HeliControlGaugeWidget *m_gauge = nullptr;
    std::array<kivo::Meter *, AxisCount> m_meters{};
    std::array<QLabel *, AxisCount> m_micros{};
    kivo::Segmented *m_rate = nullptr;
    // True while refreshRateControl rebuilds the selector, so that its own selection changes can
    // be told from the user's.
    bool m_refillingRate = false;
    bool m_joystickShown = false; // the joystick state the controls last showed
    std::array<kivo::ChannelCell *, ChannelCount> m_tiles{};
    QLabel *m_channelSubtitle = nullptr;
    // Searched by caption in configureRow.
    QList<kivo::ListRow *> m_configureRows;
    QComboBox *m_port = nullptr;
    QPushButton *m_connect = nullptr;
    kivo::Pill *m_txPill = nullptr;
    kivo::TxButton *m_tx = nullptr;
    QPushButton *m_arm = nullptr;
    QLabel *m_status = nullptr;
    // Dimmed and restored together by updateTransmissionUi as the serial link closes and opens.
    QList<QWidget *> m_txFirmwareRows;
    QLabel *m_firmwareSubtitle = nullptr;
    QLineEdit *m_profileName = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace velarc
