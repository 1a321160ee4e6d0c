/*
 * Modal dialog that leads one device through a firmware update. The work is done by a
 * FirmwareUpdateRun the dialog owns: the run asks its questions through a callback and reports
 * steps, success and failure by signals, while lines from the controller are fed to it. The kind,
 * fixed at construction, selects the texts, the line source and whether a card for connecting the
 * receiver is shown. That card takes its connection state from the controller, so
 * updateReceiverCard() has to follow a change of connection or port list.
 */
#include "firmware/ui/firmwareupdatedialog.h"

#include "core/velarccontroller.h"
#include "firmware/ui/dialogfit.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velarc {

namespace {

// Styles for the status line of the receiver card: grey for hints, green for an open connection,
// red for a refused or failed connect. Background and border are left to the card beneath.
const char *const GreyStyle = "color: #5B6675; font-size: 9pt; background: transparent; border: none;";
const char *const GreenStyle = "color: #12A66A; font-size: 9pt; background: transparent; border: none;";
const char *const RedStyle = "color: #E5262B; font-size: 9pt; background: transparent; border: none;";

} // namespace

// Translates in the context "velarc::FirmwareUpdate", not in the dialog's own as tr() would. A
// translation file has to carry the device words under that context; without an entry the words
// come back as they are.
QString FirmwareUpdateDialog::deviceLabel(int kind)
{
    return QCoreApplication::translate("velarc::FirmwareUpdate", FirmwareUpdateRun::deviceLabelWords(kind));
}

// The kind is clamped to 0..3, so -1 acts as 0 and 7 as 3. The title, the run and the texts all
// use the clamped m_kind, not the argument.
FirmwareUpdateDialog::FirmwareUpdateDialog(VelarcController *controller, int kind, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_kind(qBound(0, kind, 3))
{
    setWindowTitle(tr("%1 Firmware Update").arg(deviceLabel(m_kind)));
    setMinimumSize(440, 320);
    setModal(true);

    m_run = new FirmwareUpdateRun(m_controller, m_kind, this);
    // The answer goes back to the run as the return value, so askYesNo() must have it before it
    // returns.
    m_run->setAsker([this](const FirmwareUpdateRun::Question &q) { return askYesNo(q); });
    connect(m_run, &FirmwareUpdateRun::stepReached, this, &FirmwareUpdateDialog::onRunStep);
    connect(m_run, &FirmwareUpdateRun::finished, this, &FirmwareUpdateDialog::onRunFinished);
    connect(m_run, &FirmwareUpdateRun::failed, this, &FirmwareUpdateDialog::onRunFailed);

    buildUi();

    // Exactly one line source: the kind's port.
    if (m_kind == Receiver)
        connect(m_controller, &VelarcController::receiverDataReceived, this, &FirmwareUpdateDialog::onLineReceived);
    else if (m_kind == Transmitter)
        connect(m_controller, &VelarcController::transmitterLineReceived, this,
                &FirmwareUpdateDialog::onLineReceived);
    else if (m_kind == TransmitterSoc)
        connect(m_controller, &VelarcController::transmitterLineReceived, m_run, &FirmwareUpdateRun::onSocLine);
    else
        connect(m_controller, &VelarcController::transmitterLineReceived, m_run, &FirmwareUpdateRun::onSocOtaLine);

    // The order matters: the chrome adds to the layout and so has to be in place before measuring.
    // adjustSize() then sets a starting size, and fitDialogToContents() only grows from there.
    kivo::applyDialogChrome(this, QString());
    adjustSize();
    fitDialogToContents(this);
}

// The run is a child of the dialog, so the base destructor would delete it too, but only after
// this body and the members are done. Deleting it here also takes it off the child list, so it is
// not deleted twice.
FirmwareUpdateDialog::~FirmwareUpdateDialog()
{
    // The run goes first, stopping its waits and transfers: nothing it
    // reports may reach a dialog that is half gone.
    delete m_run;
    m_run = nullptr;
    // Closes only a connection made with this dialog's Connect button. One that was open
    // beforehand leaves m_openedReceiver false and stays open. The second test covers a connection
    // that has ended in the meantime.
    if (m_openedReceiver && m_controller->isReceiverConnected())
        m_controller->disconnectReceiver();
}

void FirmwareUpdateDialog::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 20, 24, 20);

    m_title = new QLabel(tr("%1 Update").arg(deviceLabel(m_kind)), this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->hide();
    layout->addWidget(m_title);

    m_instructionsCard = new QFrame(this);
    m_instructionsCard->setObjectName(QStringLiteral("instructionsCard"));
    m_instructionsCard->setProperty("dlgCard", true);
    auto *cardLayout = new QVBoxLayout(m_instructionsCard);
    cardLayout->setSpacing(8);
    cardLayout->setContentsMargins(16, 14, 16, 14);
    auto *header = new QLabel(tr("BEFORE YOU START"), m_instructionsCard);
    header->setObjectName(QStringLiteral("instructionsHeader"));
    cardLayout->addWidget(header);
    // The rich text names light colours; the kit re-colours style sheets only.
    const QString html = instructionsHtml();
    m_instructions = new kivo::WrapLabel(kivo::isDarkTheme() ? kivo::remapStyleSheet(html) : html, m_instructionsCard);
    m_instructions->setObjectName(QStringLiteral("instructionsLabel"));
    m_instructions->setTextFormat(Qt::RichText);
    cardLayout->addWidget(m_instructions);
    layout->addWidget(m_instructionsCard);

    // Only this kind gets the card and its port list. For the other kinds updateReceiverCard()
    // returns at once, so it never disables their start button.
    if (m_kind == Receiver) {
        m_receiverCard = buildReceiverCard();
        layout->addWidget(m_receiverCard);
    }

    // Device and release texts land in these two: never read as markup.
    m_status = new kivo::WrapLabel(tr("Make sure the %1 is connected, then press Start.").arg(deviceLabel(m_kind)),
                                   this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_status);

    m_detail = new kivo::WrapLabel(this);
    m_detail->setObjectName(QStringLiteral("detailLabel"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_detail);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->hide();
    layout->addWidget(m_progress);

    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_closeButton = new QPushButton(tr("Close"), this);
    // Goes through reject(), the same path QDialog takes for the Escape key.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_closeButton);
    m_startButton = new QPushButton(tr("Check for Updates"), this);
    m_startButton->setObjectName(QStringLiteral("startBtn"));
    m_startButton->setProperty("primary", true);
    m_startButton->setCursor(Qt::PointingHandCursor);
    connect(m_startButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onStart);
    buttons->addWidget(m_startButton);
    layout->addLayout(buttons);

    // Replaces the smaller minimum of 440 by 320 set in the constructor. fitDialogToContents() may
    // raise the width further when the layout needs more.
    setMinimumSize(480, 380);
}

// Builds a table with one row per step, the number in the left cell and the text in the right. The
// texts are inserted as markup, so a literal "<" or "&" in them has to be escaped.
QString FirmwareUpdateDialog::instructionsHtml() const
{
    static const char *const steps[3][4] = {
        {"Connect the <b style='color:#0F1720;'>ORN Receiver</b> to your computer using a USB-C cable.",
         "In the <b style='color:#0F1720;'>Connect ORN Receiver</b> section below, pick the port labeled "
         "<b style='color:#0F1720;'>Arduino Nano RP2040 Connect</b>.",
         "Press <b style='color:#0F1720;'>Connect</b>.",
         "Press <b style='color:#0F1720;'>Check for Updates</b> below to start the flash."},
        {"Remove the lid of the ORN Transmitter and locate the small <b style='color:#0F1720;'>MCU board</b> "
         "with a USB-C port.",
         "Connect a USB-C cable to the <b style='color:#0F1720;'>MCU board</b>.",
         "In Device Manager, select <b style='color:#0F1720;'>RP2040</b> and press "
         "<b style='color:#0F1720;'>Connect</b>.",
         "Press <b style='color:#0F1720;'>Start</b> below to check for updates."},
        {"Connect the <b style='color:#0F1720;'>ORN Transmitter</b> to your computer using a USB-C cable.",
         "In Device Manager, select <b style='color:#0F1720;'>ORN Transmitter</b> and press "
         "<b style='color:#0F1720;'>Connect</b>.",
         "Make sure the transmitter has a <b style='color:#0F1720;'>WiFi connection</b> with internet access.",
         "Press <b style='color:#0F1720;'>Start</b> below to check for updates."},
    };
    // There are three sets of steps for four kinds: kinds 2 and 3 share the last one. A new kind
    // with steps of its own needs another set and a higher limit here.
    const int set = qMin(m_kind, 2);
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='4' style='color:#0F1720;'>");
    for (int i = 0; i < 4; ++i) {
        html += QStringLiteral("<tr>");
        // Only the first row carries the padding, which is enough to widen the whole number
        // column. The other rows take their number from the index: i = 1 gives "2.".
        if (i == 0)
            html += QStringLiteral(
                "<td style='color:#0F1720; font-weight:bold; vertical-align:top; padding-right:8px;'>1.</td>");
        else
            html += QStringLiteral("<td style='color:#0F1720; font-weight:bold; vertical-align:top;'>%1.</td>")
                        .arg(i + 1);
        html += QStringLiteral("<td>") + QString::fromUtf8(steps[set][i]) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

// ---- receiver card (kind 0) ---------------------------------------------

QFrame *FirmwareUpdateDialog::buildReceiverCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("receiverConnectCard"));
    // The object name in the selector keeps the border on the card itself. QLabel derives from
    // QFrame, so a plain QFrame rule would draw a box around each label inside as well.
    card->setStyleSheet(QStringLiteral(
        "QFrame#receiverConnectCard { background: #FFFFFF; border: 1px solid #E6EAF0; border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    auto *header = new QLabel(tr("CONNECT ORN RECEIVER"), card);
    header->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 9pt; font-weight: bold; letter-spacing: 1px; "
                                         "background: transparent; border: none;"));
    layout->addWidget(header);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_portList = new QComboBox(card);
    m_portList->setStyleSheet(QStringLiteral(
        "QComboBox { background: #F3F5F8; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 4px; "
        "padding: 6px 10px; }QComboBox:hover { border-color: #E6EAF0; }"));
    row->addWidget(m_portList, 1);
    m_refreshButton = new QPushButton(tr("Refresh"), card);
    m_refreshButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 4px; "
        "padding: 6px 12px; }QPushButton:hover { background: #F7F9FB; }"));
    connect(m_refreshButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onReceiverRefreshPorts);
    row->addWidget(m_refreshButton);
    m_connectButton = new QPushButton(tr("Connect"), card);
    kivo::setPropertyAndRepolish(m_connectButton, "danger", false);
    kivo::setPropertyAndRepolish(m_connectButton, "primary", true);
    connect(m_connectButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::onReceiverConnectClicked);
    row->addWidget(m_connectButton);
    layout->addLayout(row);

    m_cardStatus = new kivo::WrapLabel(card);
    m_cardStatus->setTextFormat(Qt::PlainText);
    m_cardStatus->setStyleSheet(QLatin1String(GreyStyle));
    layout->addWidget(m_cardStatus);

    // Set here already, before buildUi() stores the returned pointer: the refresh below ends in
    // updateReceiverCard(), which does nothing while m_receiverCard is null.
    m_receiverCard = card;
    onReceiverRefreshPorts();
    return card;
}

void FirmwareUpdateDialog::setCardStatus(const QString &text, const char *style)
{
    m_cardStatus->setText(text);
    m_cardStatus->setStyleSheet(QLatin1String(style));
}

// Refills the list and keeps the selection where possible. Besides the Refresh button,
// buildReceiverCard() calls it once for the first fill.
void FirmwareUpdateDialog::onReceiverRefreshPorts()
{
    if (!m_portList)
        return;
    // The bare port name is kept as item data, because the visible text may also hold the
    // description. It has to be read before clear() drops the items.
    const QString remembered = m_portList->currentData().toString();
    m_portList->clear();
    const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
    if (ports.isEmpty()) {
        // The empty data marks this entry as a placeholder: onReceiverConnectClicked() refuses it
        // and updateReceiverCard() does not count it as a port.
        m_portList->addItem(tr("No serial ports detected"), QString());
        m_portList->setEnabled(false);
    } else {
        m_portList->setEnabled(true);
        for (const SerialPortEntry &p : ports) {
            const QString text =
                p.description.isEmpty() ? p.portName : QStringLiteral("%1 - %2").arg(p.portName, p.description);
            m_portList->addItem(text, p.portName);
        }
    }
    if (!remembered.isEmpty()) {
        // Searches by name, since the index may have moved: if COM7 was second and a new port is
        // listed before it, COM7 is now third and still selected. If it is gone, the first entry
        // stays selected.
        const int at = m_portList->findData(remembered);
        if (at >= 0)
            m_portList->setCurrentIndex(at);
    }
    // Has the last word on whether the list is enabled: with a connection open it is locked again,
    // even though ports were found.
    updateReceiverCard();
}

// One button serves both directions. The controller's state decides which, not the button's text,
// so a connection opened elsewhere can be closed here too.
void FirmwareUpdateDialog::onReceiverConnectClicked()
{
    if (m_controller->isReceiverConnected()) {
        m_controller->disconnectReceiver();
        // The user has closed the connection, so the destructor no longer has one of its own to
        // close.
        m_openedReceiver = false;
        updateReceiverCard();
        return;
    }
    const QString port = m_portList->currentData().toString();
    if (port.isEmpty()) {
        setCardStatus(tr("Select a serial port first."), RedStyle);
        return;
    }
    if (m_controller->connectReceiver(port, FirmwareUpdateRun::BaudRate)) {
        m_openedReceiver = true;
        updateReceiverCard();
    } else {
        // updateReceiverCard() is not called on this path, because it would replace the error with
        // the grey hint. The button still reads Connect, so the user can try again.
        setCardStatus(tr("Could not connect to %1.").arg(port), RedStyle);
    }
}

// Brings the button, the port list, the status line and the start button in line with the
// controller's connection state. It overwrites the status text, so an error message has to be set
// after it, not before.
void FirmwareUpdateDialog::updateReceiverCard()
{
    if (!m_receiverCard)
        return;
    const bool open = m_controller->isReceiverConnected();
    if (open) {
        m_connectButton->setText(tr("Disconnect"));
        // The old property is cleared before the new one is set, here and in the other branch, so
        // the button is never styled as primary and danger at once.
        kivo::setPropertyAndRepolish(m_connectButton, "primary", false);
        kivo::setPropertyAndRepolish(m_connectButton, "danger", true);
    } else {
        m_connectButton->setText(tr("Connect"));
        kivo::setPropertyAndRepolish(m_connectButton, "danger", false);
        kivo::setPropertyAndRepolish(m_connectButton, "primary", true);
    }
    // Looking at the first entry is enough, since the placeholder is only added when there are no
    // ports and then stands alone.
    const bool realFirst = m_portList->count() > 0 && !m_portList->itemData(0).toString().isEmpty();
    // Locked while connected, so that the selection cannot be moved to another port than the one
    // in use.
    m_portList->setEnabled(!open && realFirst);
    if (open)
        setCardStatus(tr("Connected on %1").arg(m_controller->receiverPortName()), GreenStyle);
    else if (realFirst)
        setCardStatus(tr("Plug the receiver into USB, pick its port, and press Connect."), GreyStyle);
    else
        setCardStatus(tr("Plug the receiver into USB, then press Refresh."), GreyStyle);
    // The first call comes from buildReceiverCard(), before buildUi() has created the start
    // button. Later calls allow a start only while the receiver is connected.
    if (m_startButton)
        m_startButton->setEnabled(open);
}

// Passes on lines for the receiver and the transmitter's MCU board, whose replies the run reads as
// version lines. The two SoC kinds bypass this slot: their lines are connected straight to the
// run.
void FirmwareUpdateDialog::onLineReceived(const QString &line)
{
    m_run->onVersionLine(line);
}

} // namespace velarc
