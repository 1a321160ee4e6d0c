#pragma once

// The modal dialog that brings one device to the latest firmware release:
// the older receiver (kind 0) and the transmitter's MCU board (kind 1) by a
// UF2 copy onto their boot drive, the transmitter's SoC (kinds 2 and 3) by
// serial commands with which it updates itself.

#include "firmware/firmwareupdaterun.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velarc {

class VelarcController;

class FirmwareUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    // The kinds and the states are the run's: the dialog shows one run.
    using Kind = FirmwareUpdateRun::Kind;
    using enum FirmwareUpdateRun::Kind;
    using State = FirmwareUpdateRun::State;
    using enum FirmwareUpdateRun::State;
    using Timing = FirmwareUpdateRun::Timing;
    static constexpr int RebootTickLimit = FirmwareUpdateRun::RebootTickLimit;

    FirmwareUpdateDialog(VelarcController *controller, int kind, QWidget *parent = nullptr);
    ~FirmwareUpdateDialog() override;

    void setTiming(const Timing &timing) { m_run->setTiming(timing); }
    int kind() const { return m_kind; }
    State state() const { return m_run->state(); }

    static QString deviceLabel(int kind);
    QString instructionsHtml() const;

private slots:
    void onStart();
    void onLineReceived(const QString &line);
    void onReceiverRefreshPorts();
    void onReceiverConnectClicked();

private:
    void buildUi();
    QFrame *buildReceiverCard();
    void updateReceiverCard();
    void setCardStatus(const QString &text, const char *style);

    // What the run reports, in the dialog's words (firmwareupdatedialog_run.cpp).
    void onRunStep(FirmwareUpdateRun::Step step, int value, const QString &text);
    void onRunFinished(FirmwareUpdateRun::Outcome outcome, const QString &version);
    void onRunFailed(FirmwareUpdateRun::Failure failure, const QString &text);
    bool askYesNo(const FirmwareUpdateRun::Question &question);
    void failUpdate(const QString &message);
    void finishUpdate(const QString &message);
    void setProgress(int value);
    QString shownVersion(const QString &version) const;

    VelarcController *m_controller;
    int m_kind;
    FirmwareUpdateRun *m_run = nullptr;

    QLabel *m_title = nullptr;
    QFrame *m_instructionsCard = nullptr;
    QLabel *m_instructions = nullptr;
    QFrame *m_receiverCard = nullptr;
    QComboBox *m_portList = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_cardStatus = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_detail = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_openedReceiver = false;
};

} // namespace velarc
