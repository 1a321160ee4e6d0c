#pragma once

// The "Telemetry" dialog: live link statistics, the car's sensors, a raw
// CRSF log with a transmitter console, the transmitter's RF settings and the
// car receiver's settings.

#include "core/crsftelemetry.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kivo {
class StepBuilder;
}

namespace velarc {

class ElrsParameterManager;
class VelarcController;
struct ElrsParameter;

// The short name of a CRSF telemetry frame type, "UNKNOWN" for others.
QString crsfFrameTypeName(quint8 type);
// A readable summary of a frame's payload (without its type byte); empty
// for types without one and for payloads too short to read.
QString rawFrameSummary(quint8 type, const QByteArray &payload);

// One row of the RF table used when the transmitter's parameters cannot be read.
struct ManualRfSetting
{
    quint8 fieldId = 0;
    QString name;
    QStringList options;
    int defaultIndex = 0;
};
const QList<ManualRfSetting> &manualRfSettings();

// The dialog's waits; tests shorten them.
struct TransmissionViewTimings
{
    int engageMs = 6000; // config mode on until the ELRS module answers
    int writeWatchdogMs = 3000; // a parameter write unconfirmed for this long failed
    int applyDelayMs = 1000; // "Apply" leaves config mode this much later
    int appliedLabelMs = 5000;
};

class TransmissionView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 60;
    static constexpr int MaxLogLines = 400;
    static constexpr qint64 SensorFreshMs = 2000;
    static constexpr int MessageMs = 3000; // "Write refused" and "Write failed"

    enum RfPageState { Idle = 0, Engaging = 1, Discovering = 2, Editable = 3, ReadOnly = 4, Error = 5, Manual = 6 };
    Q_ENUM(RfPageState)

    using Timings = TransmissionViewTimings;

    enum Tab { TelemetryTab = 0, RfTab = 1, ReceiverTab = 2, TabCount = 3 };

    // InSteps builds the tab that is up when the dialog shows at once and the
    // others one per turn of the event loop after it, so that opening the
    // dialog never holds the GUI thread (and the 7 ms tick) for long. A tab
    // switched to before its turn is built then.
    enum class Build { AtOnce, InSteps };

    explicit TransmissionView(VelarcController *controller, QWidget *parent = nullptr, Timings timings = {},
                              Build build = Build::AtOnce);
    ~TransmissionView() override;

    void showRfSettingsTab();
    void showReceiverTab();
    // Builds the tab that is up now, if it is not built yet.
    void buildCurrentTab();

    bool isBuilt() const;
    // Builds whatever is still to come, now.
    void finishBuilding();

    RfPageState rfPageState() const { return m_rfState; }

    // One 60 ms tick: labels, sensor list and the queued log lines. Public so
    // that its cost can be measured.
    void onFlushTick();

signals:
    // The last tab of a dialog built in steps is built.
    void built();

public slots:
    void onLinkStatisticsUpdated(const velarc::LinkStatistics &stats);
    void onCrsfFrameReceived(quint8 frameType, const QByteArray &payload);
    void onTransmitterTextLine(const QString &line);
    void sendConsoleCommand();
    void onDiscoveryStarted();
    void onDiscoveryProgress(int done, int total);
    void onDiscoveryComplete();
    void onDiscoveryAborted();
    void onParameterUpdated(const QString &name);
    void onManagerError(const QString &message);
    void onRunningChanged(bool running);
    void onConfigModeChanged(bool active);
    void onConfigureClicked();
    void onComboActivated(const QString &paramName, int optionIndex);
    void onWriteTimeout(const QString &paramName);
    void onRetryClicked();
    void onUseManualClicked();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

public:
    void done(int result) override;

private:
    // The frame: the scroll area, the tab widget with an empty page per tab
    // and the close button. The tabs are built into their pages afterwards,
    // in place: a built tree moved into the dialog is polished all over again.
    void buildFrame();
    void buildTab(int tab);
    // Runs what is still queued for the tab, now.
    void completeTab(int tab);
    void refitHiddenPage(QWidget *page);
    void buildTelemetryTab(QWidget *page);
    void buildRfTab(QWidget *page);
    void buildReceiverTab(QWidget *page);
    QWidget *buildManualPanel(QWidget *parent);
    QLabel *addStatCell(QGridLayout *grid, const QString &caption, int r, int c);

    // Telemetry tab.
    void updateLinkStatus(const LinkStatistics &stats);
    QString txPowerText() const;
    void syncDiscoverButton();
    void onDeleteAllClicked();
    void showSensorContextMenu(const QPoint &pos);
    void renameSensor(const QString &key);
    void onSensorItemChanged(QTreeWidgetItem *item, int column);
    void refreshSensors();
    void appendLogLine(const QString &line);
    void onClearClicked();
    void refreshFromController();

    // RF settings page.
    void updateRfPageState();
    void updateConfigureButton();
    void updateTreeEditors();
    void updatePendingBar();
    void onEngageTimeout();
    void rebuildParameterTree();
    void addParameterItem(const ElrsParameter &param, QTreeWidgetItem *folder);
    void stageManualSetting(int row);
    void applyPendingChanges();
    void writeParameter(const QString &name, int optionIndex);
    void finishWrite(const QString &name, bool ok);
    void finishApply();
    void discardPendingChanges();
    void clearPendingChanges();
    void addWifiModeButton(const QString &text, bool receiver, QHBoxLayout *row);
    void updateWifiButtons();
    void confirmWifiMode(bool receiver);
    void onWifiModeSent(bool receiver);
    void showTimedLabel(QLabel *label, const QString &text, const QString &style);

    VelarcController *m_controller = nullptr;
    ElrsParameterManager *m_manager = nullptr;
    Timings m_timings;

    QTabWidget *m_tabs = nullptr;
    QScrollArea *m_scroll = nullptr;
    kivo::StepBuilder *m_steps = nullptr;

    // Telemetry tab.
    QLabel *m_rssi1 = nullptr;
    QLabel *m_rssi2 = nullptr;
    QLabel *m_linkQuality = nullptr;
    QLabel *m_snr = nullptr;
    QLabel *m_txPower = nullptr;
    QLabel *m_rfMode = nullptr;
    QLabel *m_noLinkHint = nullptr;
    bool m_hasStatistics = false;
    QPlainTextEdit *m_log = nullptr;
    QStringList m_pendingLines;
    int m_frameCount = 0;
    bool m_framesDirty = false;
    qint64 m_rxBytes = 0;
    QPushButton *m_pause = nullptr;
    QLabel *m_framesLabel = nullptr;
    QLabel *m_rxLabel = nullptr;
    QLineEdit *m_console = nullptr;
    QTreeWidget *m_sensors = nullptr;
    QHash<QString, QTreeWidgetItem *> m_sensorItems;
    bool m_sensorsDirty = true;
    bool m_rebuildNeeded = true;
    bool m_updating = false;
    QLabel *m_sensorCount = nullptr;
    QPushButton *m_discover = nullptr;
    QTimer *m_flushTimer = nullptr;

    // RF settings page.
    struct ManualRow
    {
        quint8 fieldId = 0;
        QComboBox *editor = nullptr;
        QLabel *unsaved = nullptr;
        int defaultIndex = 0;
    };
    RfPageState m_rfState = Idle;
    QString m_discoveringText;
    QTimer *m_engageTimer = nullptr;
    QString m_errorText;
    bool m_manual = false;
    QHash<QString, int> m_pendingParams;
    QHash<int, int> m_pendingManual;
    QHash<QString, QPair<int, int>> m_writesInFlight; // name → (requested, previous)
    QList<ManualRow> m_manualRows;
    QList<QPushButton *> m_wifiButtons;
    QList<bool> m_wifiReceiver;
    QPushButton *m_configure = nullptr;
    QFrame *m_stateBanner = nullptr;
    QLabel *m_stateLabel = nullptr;
    QFrame *m_errorBanner = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_retry = nullptr;
    QLabel *m_discoveringLabel = nullptr;
    QPushButton *m_useManual = nullptr;
    QFrame *m_manualPanel = nullptr;
    QLabel *m_manualHint = nullptr;
    QTreeWidget *m_tree = nullptr;
    QFrame *m_applyBar = nullptr;
    QLabel *m_applyLabel = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_apply = nullptr;
    QLabel *m_appliedLabel = nullptr;
};

// The option editor's row widget of a parameter in the tree, or null.
QWidget *findParameterRow(QTreeWidget *tree, const QString &name);

} // namespace velarc
