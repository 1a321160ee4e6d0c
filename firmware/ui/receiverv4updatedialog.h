/*
 * Ties port and button widgets, network replies and a flasher object together in one dialog. Each
 * download step has its own reply handler, and onFirmwareReply() takes the description bytes as an
 * argument, so the description must be in hand before the firmware reply is handled. Flashing
 * starts from a ReceiverV4Flasher::Image passed to startFlash(). Progress through an operation is
 * kept in members, because the work is spread over separate callbacks.
 */
#pragma once

// The window onto the receiver-V4 flasher: checks the published release,
// reads the board and installs the release or a local .bin over the J14
// cable. The flasher works on a thread of its own.

#include "firmware/receiverv4flasher.h"

#include <QDialog>

// These are used only through pointers, references or return types, so declarations are enough
// here. They must stay outside velarc, or they would name new classes instead of Qt's.
class QComboBox;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace velarc {

class VelarcController;

class ReceiverV4UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TransferTimeoutMs = 20000;
    // Has the type QSerialPortInfo::vendorIdentifier() returns. A vendor id identifies the USB
    // bridge's maker, not the board behind it.
    static constexpr quint16 Cp210xVendorId = 0x10C4;

    enum class StatusKind { None, Ok, Error, Warn };
    // Unscoped, so values convert to the int that m_operation and operation() use; renumbering
    // would change what callers of operation() see.
    enum Operation { NoOperation = 0, ReadingBoard = 1, Updating = 2 };

    // transferTimeoutMs: test seam for the downloads' time-out.
    explicit ReceiverV4UpdateDialog(VelarcController *controller, QWidget *parent = nullptr,
                                    int transferTimeoutMs = TransferTimeoutMs);
    ~ReceiverV4UpdateDialog() override;

    // QDialog sends both Escape and the window's close button here, so one override covers both.
    void reject() override;

protected:
    // Qt calls this on every show, not just the first, so work done here must bear repeating.
    void showEvent(QShowEvent *event) override;

public:
    // Test seam: the flasher, to shorten its timing before anything runs.
    ReceiverV4Flasher *flasher() const { return m_flasher; }
    int operation() const { return m_operation; }

private:
    void refreshPorts();
    bool validatePort(const QString &port);
    void onCheckVersion();
    void onUpdateClicked();
    void onUseFile();
    // This and the next three handlers report to widgets, which Qt allows only on the GUI thread,
    // so the flasher's signals must arrive through queued connections.
    void onBoardInfo(const QString &version, const QString &hardware, bool inBootloader);
    void onProgress(const QString &stage, int done, int total);
    void onFinished(bool ok, const QString &message);
    void onPowerCycle(bool active);
    void appendLog(const QString &text);
    void onReleaseReply(QNetworkReply *reply);
    void onDescriptionReply(QNetworkReply *reply);
    void onFirmwareReply(QNetworkReply *reply, const QByteArray &description);

    void startFlash(const ReceiverV4Flasher::Image &image);
    void downloadFailed(const QString &reason);
    void setBusy(bool busy, bool canCancel);
    void setStatus(const QString &text, StatusKind kind = StatusKind::None);
    void refreshLabels();
    QNetworkRequest makeReleaseRequest(const QString &url) const;
    QLabel *makeStrongLabel(const QString &text, QWidget *parent);
    QString selectedPort() const;
    bool askYesNo(const QString &title, const QString &text);

    // This and m_transferTimeoutMs have no default value, so the constructor must set both.
    VelarcController *m_controller;
    QNetworkAccessManager *m_network = nullptr;
    // Must have finished before it is deleted: Qt aborts the program when a running QThread is
    // destroyed.
    QThread *m_thread = nullptr;
    // A QObject that is moved to another thread cannot have a parent, so this one's lifetime needs
    // explicit handling.
    ReceiverV4Flasher *m_flasher = nullptr;
    QString m_base;
    int m_transferTimeoutMs;
    bool m_closing = false;

    QComboBox *m_portList = nullptr;
    QLabel *m_boardValue = nullptr;
    QLabel *m_releaseValue = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_fileButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QFrame *m_powerCycle = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_log = nullptr;

    int m_operation = NoOperation;
    bool m_cancellable = false;
    bool m_stopRequested = false;
    bool m_pageZeroErased = false; // the running update has begun to program
    QString m_boardVersion;
    bool m_boardInBootloader = false;
    QString m_latestVersion;
    QString m_releaseError;
    // m_image is held by value and exists from the start, so a null check cannot tell whether one
    // was loaded.
    bool m_imageLoaded = false;
    ReceiverV4Flasher::Image m_image;
    QString m_imageSource;
};

} // namespace velarc
