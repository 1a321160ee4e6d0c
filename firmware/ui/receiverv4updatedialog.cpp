/*
 * Updates a receiver over a serial cable without freezing the window: widgets and downloads stay
 * on the GUI thread, while the flasher works on a thread of its own. Requests reach it as queued
 * calls, and its signals come back the same way until onFinished() closes the operation. An update
 * fetches firmware.json, then firmware.bin, checks the pair and passes it to startFlash(); an
 * image that is already loaded skips the downloads. m_operation tells what is running and has to
 * be set before setBusy(), and it returns to NoOperation at every end.
 */
#include "firmware/ui/receiverv4updatedialog.h"

#include "core/velarccontroller.h"
#include "firmware/compareversions.h"
#include "firmware/releaselocations.h"
#include "firmware/ui/dialogfit.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/wraplabel.h"
#include "link/ui/dialogbuilders.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace velarc {

namespace {

// Marks an image that came from the release. refreshLabels() compares the source with it to tell a
// download from a file the user picked.
const QLatin1String GitHub("GitHub");

} // namespace

// Builds the window and starts the worker thread. Nothing is sent to the board until the user
// presses a button; only the release check at the end starts by itself.
ReceiverV4UpdateDialog::ReceiverV4UpdateDialog(VelarcController *controller, QWidget *parent, int transferTimeoutMs)
    : QDialog(parent)
    , m_controller(controller)
    , m_transferTimeoutMs(transferTimeoutMs)
{
    m_base = ReleaseLocations::fromSettings().receiverV4;
    m_network = new QNetworkAccessManager(this);
    m_thread = new QThread(this);
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    m_flasher = new ReceiverV4Flasher;
    setWindowTitle(tr("ORN Receiver V4 Firmware"));
    setModal(true);
    setMinimumWidth(560);

    m_flasher->moveToThread(m_thread);
    // The flasher must be deleted on its own thread. QThread still carries out deferred deletions
    // as it finishes, so this connection frees it after quit().
    connect(m_thread, &QThread::finished, m_flasher, &QObject::deleteLater);
    // Sender and receiver live on different threads, so these connections are queued: the slots
    // run on the GUI thread and may touch widgets.
    connect(m_flasher, &ReceiverV4Flasher::logMessage, this, &ReceiverV4UpdateDialog::appendLog);
    connect(m_flasher, &ReceiverV4Flasher::progress, this, &ReceiverV4UpdateDialog::onProgress);
    connect(m_flasher, &ReceiverV4Flasher::boardInfo, this, &ReceiverV4UpdateDialog::onBoardInfo);
    connect(m_flasher, &ReceiverV4Flasher::finished, this, &ReceiverV4UpdateDialog::onFinished);
    connect(m_flasher, &ReceiverV4Flasher::powerCycleRequested, this, &ReceiverV4UpdateDialog::onPowerCycle);
    m_thread->start(QThread::InheritPriority);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);

    // The cable.
    QFrame *cable = makeDialogCard(this);
    auto *cableLayout = new QVBoxLayout(cable);
    cableLayout->setContentsMargins(16, 14, 16, 14);
    cableLayout->setSpacing(8);
    cableLayout->addWidget(makeStrongLabel(tr("Connect the cable"), cable));
    cableLayout->addWidget(makeHintLabel(
        tr("Use the USB-UART cable (CP2102) on the receiver's J14: cable TXD → J14 RX, RXD → J14 TX, GND → GND. "
           "Leave 3V3/5V unconnected and power the receiver from its normal supply. The camera can stay "
           "connected."),
        cable));
    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    m_portList = new QComboBox(cable);
    m_portList->setMinimumWidth(260);
    portRow->addWidget(m_portList, 1);
    m_refreshButton = new QPushButton(tr("Refresh"), cable);
    portRow->addWidget(m_refreshButton);
    cableLayout->addLayout(portRow);
    layout->addWidget(cable);

    // The versions.
    QFrame *versions = makeDialogCard(this);
    auto *versionsLayout = new QVBoxLayout(versions);
    versionsLayout->setContentsMargins(16, 14, 16, 14);
    versionsLayout->setSpacing(6);
    auto *boardRow = new QHBoxLayout;
    boardRow->addWidget(makeHintLabel(tr("On the receiver"), versions));
    boardRow->addStretch();
    m_boardValue = makeStrongLabel(tr("not checked"), versions);
    m_boardValue->setObjectName(QStringLiteral("boardValue"));
    boardRow->addWidget(m_boardValue);
    boardRow->addSpacing(8);
    m_checkButton = new QPushButton(tr("Check version"), versions);
    boardRow->addWidget(m_checkButton);
    versionsLayout->addLayout(boardRow);
    auto *releaseRow = new QHBoxLayout;
    releaseRow->addWidget(makeHintLabel(tr("Latest release"), versions));
    releaseRow->addStretch();
    m_releaseValue = makeStrongLabel(tr("checking…"), versions);
    m_releaseValue->setObjectName(QStringLiteral("releaseValue"));
    releaseRow->addWidget(m_releaseValue);
    versionsLayout->addLayout(releaseRow);
    layout->addWidget(versions);

    // The power-cycle banner.
    m_powerCycle = new QFrame(this);
    m_powerCycle->setObjectName(QStringLiteral("powerCycle"));
    // The rule names the object because QLabel is a QFrame too: a plain QFrame rule would draw the
    // border around the banner's labels as well.
    m_powerCycle->setStyleSheet(QStringLiteral(
        "QFrame#powerCycle { background: #FDF1DC; border: 1px solid #B06F00; border-radius: 10px; }"));
    auto *bannerLayout = new QVBoxLayout(m_powerCycle);
    bannerLayout->setContentsMargins(16, 12, 16, 12);
    bannerLayout->setSpacing(4);
    auto *bannerTitle = new QLabel(tr("Power-cycle the board now"), m_powerCycle);
    bannerTitle->setStyleSheet(
        QStringLiteral("color: #B06F00; font-size: 13pt; font-weight: 700; background: transparent; border: none;"));
    bannerLayout->addWidget(bannerTitle);
    auto *bannerText = new kivo::WrapLabel(
        tr("Switch the receiver's power off and on again. If that doesn't work, also "
           "unplug the USB-UART cable while the receiver is off. Waiting up to 60 s…"),
        m_powerCycle);
    bannerText->setStyleSheet(QStringLiteral("color: #0F1720; background: transparent; border: none;"));
    bannerLayout->addWidget(bannerText);
    // Hidden until the flasher asks for a power cycle, and it takes no room in the layout while
    // hidden. onPowerCycle() shows it and fits the window again.
    m_powerCycle->hide();
    layout->addWidget(m_powerCycle);

    m_status = new kivo::WrapLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // The status line carries file names, network errors and texts from the board, which must not
    // be read as markup.
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

    m_progress = new QProgressBar(this);
    // The bar keeps Qt's default range of 0 to 100, which onProgress() counts in.
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    layout->addWidget(m_progress);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    // Beyond 2000 lines the oldest ones are dropped, so the log can't grow without limit.
    m_log->setMaximumBlockCount(2000);
    m_log->setMinimumHeight(150);
    m_log->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 6px; "
        "font-family: 'Geist Mono'; font-size: 8.5pt; }"));
    layout->addWidget(m_log, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_fileButton = new QPushButton(tr("Use a file…"), this);
    m_fileButton->setToolTip(tr("Install a .bin with its .json next to it instead of the GitHub release"));
    buttons->addWidget(m_fileButton);
    buttons->addStretch();
    m_closeButton = new QPushButton(tr("Close"), this);
    buttons->addWidget(m_closeButton);
    m_updateButton = new QPushButton(tr("Update"), this);
    m_updateButton->setProperty("primary", true);
    buttons->addWidget(m_updateButton);
    layout->addLayout(buttons);

    for (QPushButton *b : {m_refreshButton, m_checkButton, m_fileButton, m_closeButton, m_updateButton})
        b->setCursor(Qt::PointingHandCursor);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { refreshPorts(); });
    connect(m_checkButton, &QPushButton::clicked, this, [this] { onCheckVersion(); });
    connect(m_fileButton, &QPushButton::clicked, this, [this] { onUseFile(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_updateButton, &QPushButton::clicked, this, [this] { onUpdateClicked(); });

    kivo::applyDialogChrome(this, tr("Update over the J14 cable"));
    adjustSize();
    fitDialogToContents(this);

    refreshPorts();
    setStatus(tr("Pick the cable's port, then check the version or press Update."));

    // Runs in the background while the dialog is already usable. If it fails, only the release
    // label and the log say so; Update still works, because it fetches the files itself.
    QNetworkReply *reply = m_network->get(makeReleaseRequest(m_base + QLatin1String("VERSION.md")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReleaseReply(reply); });
}

// m_closing is set first, so that a reply which finishes while the network manager is taken down
// returns before it touches the dialog.
ReceiverV4UpdateDialog::~ReceiverV4UpdateDialog()
{
    m_closing = true;
    delete m_network;
    m_network = nullptr;
    // A probe stops at its next sync byte; a programming run goes to its end.
    m_flasher->requestCancel();
    // quit() takes effect only once the flasher's current call has returned, and wait() blocks the
    // GUI until then. It can't be left out: destroying a QThread that still runs ends the program.
    m_thread->quit();
    m_thread->wait();
}

QNetworkRequest ReceiverV4UpdateDialog::makeReleaseRequest(const QString &url) const
{
    QUrl u(url);
    // The time in milliseconds makes each address unique, so a cache on the way can't answer with
    // an older release. The AlwaysNetwork attribute does the same for a local cache.
    u.setQuery(QStringLiteral("t=%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QNetworkRequest request(u);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A transfer that stalls for this long is aborted and ends in the finished handler as an
    // error, so the dialog doesn't stay busy for ever.
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

QLabel *ReceiverV4UpdateDialog::makeStrongLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // holds the board's and the release's versions
    label->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 600;"));
    return label;
}

// Reads the item's data, not its text, which may also carry the description. The entry that stands
// for an empty list has empty data, so an empty result means no port.
QString ReceiverV4UpdateDialog::selectedPort() const
{
    return m_portList->currentData().toString();
}

bool ReceiverV4UpdateDialog::askYesNo(const QString &title, const QString &text)
{
    // The versions come from the board and the release: never markup.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

// ---- ports --------------------------------------------------------------

void ReceiverV4UpdateDialog::refreshPorts()
{
    // Read before clear(), which drops the selection.
    const QString remembered = selectedPort();
    m_portList->clear();
    const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
    // Index of the first port that looks like the CP210x cable, or -1. Vendor id, description or
    // manufacturer is enough on its own, and the first match is kept.
    int preferred = -1;
    for (const SerialPortEntry &p : ports) {
        const QString text =
            p.description.isEmpty() ? p.portName : QStringLiteral("%1 - %2").arg(p.portName, p.description);
        m_portList->addItem(text, p.portName);
        if (preferred < 0 &&
            (p.vendorId == Cp210xVendorId || p.description.contains(QLatin1String("CP210"), Qt::CaseInsensitive) ||
             p.manufacturer.contains(QLatin1String("Silicon Lab"), Qt::CaseInsensitive)))
            preferred = m_portList->count() - 1;
    }
    if (ports.isEmpty()) {
        // The hint is an item with empty data, so validatePort() refuses it like no choice at all.
        m_portList->addItem(tr("No serial ports. Plug in the cable and press Refresh."), QString());
        m_portList->setEnabled(false);
        return;
    }
    // Refilling the list during an operation must not unlock it.
    m_portList->setEnabled(m_operation == NoOperation);
    const int kept = remembered.isEmpty() ? -1 : m_portList->findData(remembered);
    // The earlier choice wins if it is still plugged in, then the likely cable, then the first
    // entry. With COM3, COM5 (CP210x) and COM7 listed, a remembered COM7 stays; without it COM5 is
    // picked.
    m_portList->setCurrentIndex(kept >= 0 ? kept : preferred >= 0 ? preferred : 0);
}

// Checks the port and also frees it, so it belongs right before the port is used. The
// transmitter's port is refused and left open, while a receiver console on the same port is
// closed, since the flasher needs that port for itself.
bool ReceiverV4UpdateDialog::validatePort(const QString &port)
{
    if (port.isEmpty()) {
        setStatus(tr("Pick the cable's port first."), StatusKind::Error);
        return false;
    }
    if (m_controller->isSerialConnected() && m_controller->serialPortName() == port) {
        setStatus(tr("%1 is the ORN transmitter's port. Pick the receiver cable's port.").arg(port),
                  StatusKind::Error);
        return false;
    }
    if (m_controller->isReceiverConnected() && m_controller->receiverPortName() == port) {
        m_controller->disconnectReceiver();
        appendLog(tr("Closed the receiver console on %1.").arg(port));
    }
    return true;
}

// ---- actions ------------------------------------------------------------

void ReceiverV4UpdateDialog::onCheckVersion()
{
    const QString port = selectedPort();
    if (!validatePort(port))
        return;
    // The flasher ends a version read and an update with the same finished signal; onFinished()
    // tells them apart by this value.
    m_operation = ReadingBoard;
    // A version read can't be cancelled, so the close button stays disabled until it ends, unless
    // the flasher asks for a power cycle.
    setBusy(true, false);
    setStatus(tr("Reading the receiver on %1…").arg(port));
    m_boardValue->setText(tr("reading…"));
    // The lambda runs on the flasher's thread, so it takes the pointer and the port by value and
    // doesn't reach into the dialog from there.
    ReceiverV4Flasher *f = m_flasher;
    QMetaObject::invokeMethod(m_flasher, [f, port] { f->readBoard(port); }, Qt::QueuedConnection);
}

void ReceiverV4UpdateDialog::onUpdateClicked()
{
    const QString port = selectedPort();
    if (!validatePort(port))
        return;
    // Holds for a picked file and for a download kept from an earlier try, so a repeated update
    // doesn't fetch the files again.
    if (m_imageLoaded) {
        // Asks only before a step back: a board on 4.2.0 with a 4.1.0 image asks, equal versions
        // don't. Without a known version, or in the bootloader, there is nothing to compare and
        // the update goes ahead.
        if (!m_boardVersion.isEmpty() && !m_boardInBootloader &&
            compareVersions(m_boardVersion, m_image.version) > 0 &&
            !askYesNo(tr("Older firmware"), tr("The receiver runs %1, newer than %2. Install %2 anyway?")
                                                .arg(m_boardVersion, m_image.version)))
            return;
        startFlash(m_image);
        return;
    }
    // Here equal versions ask too, to avoid a needless download: a board on 4.1.0 with 4.1.0 as
    // the latest release gets the question.
    if (!m_latestVersion.isEmpty() && !m_boardVersion.isEmpty() && !m_boardInBootloader &&
        compareVersions(m_boardVersion, m_latestVersion) >= 0 &&
        !askYesNo(tr("Up to date"),
                  tr("The receiver already runs %1, the latest release. Install it again?").arg(m_boardVersion)))
        return;
    m_operation = Updating;
    // Cleared for each new update, or a stop requested earlier would end this download as well.
    m_stopRequested = false;
    setBusy(true, true);
    m_progress->setValue(0);
    setStatus(tr("Downloading the firmware…"));
    appendLog(tr("Downloading the firmware from GitHub."));
    // The description comes first and is carried along to the second download, because loadImage()
    // needs both parts together.
    QNetworkReply *reply = m_network->get(makeReleaseRequest(m_base + QLatin1String("firmware.json")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDescriptionReply(reply); });
}

void ReceiverV4UpdateDialog::onUseFile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("ORN receiver V4 firmware"), QString(), tr("Firmware (*.bin)"));
    if (path.isEmpty())
        return;
    const QFileInfo bin(path);
    // completeBaseName() cuts only the last suffix: fw-4.1.0.bin looks for fw-4.1.0.json, where
    // baseName() would stop at the first dot.
    const QString jsonPath = bin.dir().filePath(bin.completeBaseName() + QLatin1String(".json"));
    QFile json(jsonPath);
    QFile image(path);
    if (!json.open(QIODevice::ReadOnly)) {
        setStatus(tr("%1 needs its description file %2 next to it.").arg(bin.fileName(), QFileInfo(jsonPath).fileName()),
                  StatusKind::Error);
        return;
    }
    if (!image.open(QIODevice::ReadOnly)) {
        setStatus(tr("Can't open %1.").arg(bin.fileName()), StatusKind::Error);
        return;
    }
    // Loaded into a local first, so a refused file leaves the image chosen before it in place.
    ReceiverV4Flasher::Image loaded;
    QString error;
    if (!ReceiverV4Flasher::loadImage(image.readAll(), json.readAll(), &loaded, &error)) {
        setStatus(tr("%1 refused: %2").arg(bin.fileName(), error), StatusKind::Error);
        appendLog(tr("File refused: %1").arg(error));
        return;
    }
    m_image = loaded;
    // From now on Update installs this file instead of the release, until another file is picked.
    // Nothing is written to the board yet.
    m_imageLoaded = true;
    m_imageSource = bin.fileName();
    appendLog(tr("Using %1: firmware %2, %3 bytes.").arg(bin.fileName(), loaded.version).arg(loaded.size));
    setStatus(tr("Ready to install %1 from the file.").arg(loaded.version));
    refreshLabels();
}

// Used both for an image at hand and after a download. The port list is locked while the dialog is
// busy, so the port read here is still the one onUpdateClicked() validated.
void ReceiverV4UpdateDialog::startFlash(const ReceiverV4Flasher::Image &image)
{
    const QString port = selectedPort();
    m_operation = Updating;
    // Cleared for each run and set by the "program" reports, so a failure while still connecting
    // doesn't claim that the flash was touched.
    m_pageZeroErased = false;
    setBusy(true, true);
    m_progress->setValue(0);
    setStatus(tr("Connecting to the bootloader on %1…").arg(port));
    ReceiverV4Flasher *f = m_flasher;
    // The image is captured by value: the worker has a copy of its own, whatever happens to
    // m_image meanwhile.
    QMetaObject::invokeMethod(m_flasher, [f, port, image] { f->update(port, image); }, Qt::QueuedConnection);
}

// ---- downloads ----------------------------------------------------------

void ReceiverV4UpdateDialog::onReleaseReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_closing)
        return;
    // "Nothing published" is kept apart from "can't be reached". The text "404" is only a marker
    // that refreshLabels() turns into words.
    if (reply->error() == QNetworkReply::ContentNotFoundError) {
        m_releaseError = QStringLiteral("404");
        appendLog(tr("No V4 release is published on GitHub yet."));
    } else if (reply->error() != QNetworkReply::NoError) {
        m_releaseError = reply->errorString();
        appendLog(tr("Couldn't check the latest release: %1").arg(m_releaseError));
    } else {
        const QString body = QString::fromUtf8(reply->readAll()).trimmed();
        // Only the first line counts, without a leading v: "v4.1.0" followed by other lines
        // becomes "4.1.0". The version is then ready for comparing and for the label.
        QString first = body.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (first.startsWith(QLatin1Char('v')) || first.startsWith(QLatin1Char('V')))
            first.remove(0, 1);
        m_latestVersion = first;
        appendLog(tr("Latest release on GitHub: %1").arg(m_latestVersion));
    }
    refreshLabels();
}

void ReceiverV4UpdateDialog::onDescriptionReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_closing)
        return;
    // Cancel doesn't abort a running download. reject() only sets the flag, and the stop takes
    // effect here once the reply has ended.
    if (m_stopRequested) {
        downloadFailed(QStringLiteral("cancelled"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        downloadFailed(reply->errorString());
        return;
    }
    // Read out now and passed on by value, because this reply is deleted before the binary
    // arrives.
    const QByteArray description = reply->readAll();
    QNetworkReply *bin = m_network->get(makeReleaseRequest(m_base + QLatin1String("firmware.bin")));
    connect(bin, &QNetworkReply::finished, this, [this, bin, description] { onFirmwareReply(bin, description); });
}

void ReceiverV4UpdateDialog::onFirmwareReply(QNetworkReply *reply, const QByteArray &description)
{
    reply->deleteLater();
    if (m_closing)
        return;
    if (m_stopRequested) {
        downloadFailed(QStringLiteral("cancelled"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        downloadFailed(reply->errorString());
        return;
    }
    ReceiverV4Flasher::Image loaded;
    QString error;
    // The pair is checked before the flasher gets anything. On a refusal the dialog is idle again
    // and m_image unchanged.
    if (!ReceiverV4Flasher::loadImage(reply->readAll(), description, &loaded, &error)) {
        m_operation = NoOperation;
        setBusy(false, false);
        setStatus(tr("The downloaded firmware was refused: %1").arg(error), StatusKind::Error);
        appendLog(tr("Downloaded firmware refused: %1").arg(error));
        return;
    }
    m_image = loaded;
    m_imageLoaded = true;
    m_imageSource = GitHub;
    // If the release check failed or hasn't answered yet, the downloaded image tells what the
    // latest version is.
    if (m_latestVersion.isEmpty())
        m_latestVersion = loaded.version;
    refreshLabels();
    startFlash(m_image);
}

// Returns the dialog to idle after a network error or a stop during the downloads. The board has
// not been touched by this update at that point.
void ReceiverV4UpdateDialog::downloadFailed(const QString &reason)
{
    m_operation = NoOperation;
    setBusy(false, false);
    setStatus(tr("Download failed: %1").arg(reason), StatusKind::Error);
    appendLog(tr("Download failed: %1").arg(reason));
}

// ---- the flasher's reports ---------------------------------------------

void ReceiverV4UpdateDialog::onProgress(const QString &stage, int done, int total)
{
    // The bar is shared out by stage: connecting takes it from 1 to 5, programming from 5 to 95,
    // and the check from 97 to 100.
    if (stage == QLatin1String("connect")) {
        m_progress->setValue(done != 0 ? 5 : 1);
    } else if (stage == QLatin1String("program")) {
        // Page 0 is erased before the first page and written last.
        m_pageZeroErased = done < total;
        // Page 50 of 200 gives 5 + 22 = 27, as the integer division cuts 22.5. The 64-bit product
        // can't overflow, and a total of 0 is caught before the division.
        m_progress->setValue(total == 0 ? 5 : 5 + int(qint64(done) * 90 / total));
        // From the first programming report on there is no way back: page 0 is gone, and stopping
        // now would leave the board without firmware. The disabled button also makes reject()
        // ignore Escape.
        if (done == 0) {
            m_cancellable = false;
            m_closeButton->setEnabled(false);
        }
        setStatus(tr("Writing the firmware… page %1 of %2. Don't unplug the receiver.").arg(done).arg(total));
    } else if (stage == QLatin1String("verify")) {
        m_progress->setValue(done != 0 ? 100 : 97);
        if (done == 0)
            setStatus(tr("Starting the new firmware…"));
    }
}

void ReceiverV4UpdateDialog::onBoardInfo(const QString &version, const QString &hardware, bool inBootloader)
{
    m_boardInBootloader = inBootloader;
    m_boardVersion = version;
    // Only a note in the log; the update is not blocked. In the bootloader, or when no hardware
    // name is reported, there is nothing to judge by.
    if (!inBootloader && !hardware.isEmpty() && !hardware.contains(QLatin1String("V4"), Qt::CaseInsensitive))
        appendLog(tr("Warning: the board reports \"%1\", not a V4.").arg(hardware));
    refreshLabels();
}

void ReceiverV4UpdateDialog::onPowerCycle(bool active)
{
    m_powerCycle->setVisible(active);
    // The window was fitted while the banner was hidden, so it needs more room now.
    if (active)
        fitDialogToContents(this);
    // The wait for the power cycle can be cancelled even in a version read. Once it is over, the
    // button goes back to what the operation allows.
    m_closeButton->setEnabled(active || m_cancellable);
    if (active)
        setStatus(tr("Power-cycle the board now"), StatusKind::Warn);
}

void ReceiverV4UpdateDialog::onFinished(bool ok, const QString &message)
{
    // Kept before the reset, because the rest of the method needs to know what ended, while
    // setBusy() and refreshLabels() need the idle state.
    const int finished = m_operation;
    m_operation = NoOperation;
    setBusy(false, false);
    m_powerCycle->hide();
    // For a version read the message matters only on failure; the version itself came earlier
    // through onBoardInfo().
    if (finished == ReadingBoard) {
        if (!ok) {
            m_boardValue->setText(tr("no reply"));
            setStatus(message, StatusKind::Error);
            appendLog(message);
        } else if (m_boardInBootloader) {
            setStatus(tr("The receiver is waiting in the bootloader (no firmware). Press Update to install it."),
                      StatusKind::Warn);
        } else {
            setStatus(tr("The receiver runs %1.").arg(m_boardVersion), StatusKind::Ok);
        }
        refreshLabels();
        return;
    }
    if (ok) {
        // After a successful update the message is the version that now runs, so no new read is
        // needed.
        m_boardVersion = message;
        m_boardInBootloader = false;
        m_progress->setValue(100);
        setStatus(tr("Updated to %1. Now power-cycle the receiver once (switch its power off and on): started "
                     "straight from the bootloader, the IMU may not start until a normal power-up.")
                      .arg(message),
                  StatusKind::Ok);
        // Done before the message box, which blocks this method until it is closed. The board now
        // has the target version, so the button behind the box already reads Reinstall.
        refreshLabels();
        QMessageBox done(QMessageBox::Information, tr("Update complete"),
                         tr("The receiver runs %1.\n\nPower-cycle it once now (switch its power off and on). "
                            "Started straight from the bootloader, the IMU may not start until a normal power-up.")
                             .arg(message),
                         QMessageBox::Ok, this);
        done.setTextFormat(Qt::PlainText);
        done.exec();
    } else {
        QString text = tr("Update failed: %1").arg(message);
        appendLog(text);
        if (m_pageZeroErased) {
            // Without its vector table the chip starts its bootloader, so the
            // update can simply be run again.
            const QString next = tr("The receiver now starts in its bootloader: check the cable, then press Try "
                                    "again to update it.");
            text += QLatin1Char('\n') + next;
            appendLog(next);
        }
        setStatus(text, StatusKind::Error);
        // The image is still loaded, so this click goes straight to startFlash() without a new
        // download.
        m_updateButton->setText(tr("Try again"));
    }
}

// ---- state --------------------------------------------------------------

void ReceiverV4UpdateDialog::refreshLabels()
{
    // The bootloader goes before a version, since a board waiting there has no running firmware to
    // name. With neither known, the label keeps its last text, such as "not checked".
    if (m_boardInBootloader)
        m_boardValue->setText(tr("no firmware (in the bootloader)"));
    else if (!m_boardVersion.isEmpty())
        m_boardValue->setText(m_boardVersion);

    // A picked file takes the place of the release in this label, with its name, so the user sees
    // what Update will install.
    if (m_imageLoaded && m_imageSource != GitHub)
        m_releaseValue->setText(tr("%1 (from %2)").arg(m_image.version, m_imageSource));
    else if (!m_latestVersion.isEmpty())
        m_releaseValue->setText(m_latestVersion);
    else if (!m_releaseError.isEmpty())
        m_releaseValue->setText(m_releaseError == QLatin1String("404") ? tr("none published yet")
                                                                      : tr("can't reach GitHub"));

    // Board reports also arrive in the middle of an operation; the button's caption is left alone
    // until it ends.
    if (m_operation != NoOperation)
        return;
    const QString target = m_imageLoaded ? m_image.version : m_latestVersion;
    // A board on 4.1.0 with a target of 4.1.0 or 4.0.9 shows Reinstall, and with 4.2.0 Update.
    // While either version is unknown it stays Update.
    const bool reinstall = !target.isEmpty() && !m_boardVersion.isEmpty() && !m_boardInBootloader &&
                           compareVersions(m_boardVersion, target) >= 0;
    m_updateButton->setText(reinstall ? tr("Reinstall") : tr("Update"));
}

void ReceiverV4UpdateDialog::setBusy(bool busy, bool canCancel)
{
    m_cancellable = busy && canCancel;
    // The list stays locked when it holds only the hint about missing ports.
    m_portList->setEnabled(!busy && !selectedPort().isEmpty());
    for (QPushButton *b : {m_refreshButton, m_checkButton, m_fileButton, m_updateButton})
        b->setEnabled(!busy);
    // While busy the same button means Cancel, and it is enabled only if the operation can be
    // stopped.
    m_closeButton->setEnabled(!busy || canCancel);
    m_closeButton->setText(busy ? tr("Cancel") : tr("Close"));
}

void ReceiverV4UpdateDialog::setStatus(const QString &text, StatusKind kind)
{
    const char *colour = "#5B6675";
    const char *weight = "600";
    switch (kind) {
    case StatusKind::Ok: colour = "#0D8A57"; break;
    case StatusKind::Error: colour = "#C81F24"; break;
    case StatusKind::Warn: colour = "#B06F00"; break;
    case StatusKind::None: weight = "400"; break;
    }
    m_status->setText(text);
    m_status->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;").arg(QLatin1String(colour), QLatin1String(weight)));
}

void ReceiverV4UpdateDialog::appendLog(const QString &text)
{
    m_log->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1String("  ") +
                           text);
    // Follows the newest line, even when the user has scrolled up.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void ReceiverV4UpdateDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The port list knows its widest item only once styled and shown.
    fitDialogToContents(this);
}

// The Close button, Escape and the window's close button all end up here. While something runs,
// the dialog stays open and the call becomes a request to stop.
void ReceiverV4UpdateDialog::reject()
{
    if (m_operation == NoOperation) {
        QDialog::reject();
        return;
    }
    // A disabled button means that the operation can't be stopped, or that a stop is already under
    // way.
    if (!m_closeButton->isEnabled())
        return;
    // Both are set because either part may be active: the flag is seen by the download handlers,
    // the cancel by the flasher. The dialog turns idle only when one of them reports its end.
    m_stopRequested = true;
    m_flasher->requestCancel();
    m_closeButton->setEnabled(false);
    setStatus(tr("Stopping…"));
}

} // namespace velarc
