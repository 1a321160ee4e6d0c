/*
 * Shows live telemetry, the transmitter's RF parameters and the receiver's settings in one dialog
 * with three tabs. The constructor makes the frame with empty pages, connects the controller and
 * the parameter manager, then queues one build step per tab, so signals can arrive before the
 * widgets they concern exist. Handlers therefore store what came in members such as counters,
 * dirty flags and pending lines, and a repeating flush timer carries these into the Telemetry tab
 * once it is there. A tab that is opened early has its waiting steps run at once. Closing the
 * dialog takes the transmitter out of config mode.
 */
#include "link/ui/transmissionview.h"

#include "kivoui/theme.h"

#include "core/crsfprotocol.h"
#include "core/velarccontroller.h"
#include "kivoui/dialogchrome.h"
#include "kivoui/stepbuilder.h"
#include "kivoui/wraplabel.h"
#include "link/elrsparametermanager.h"
#include "link/ui/dialogbuilders.h"
#include "link/ui/receiversettingspanel.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velarc {

namespace {

const QString CaptionStyle = QStringLiteral("color: #5B6675; font-size: 9pt; letter-spacing: 0.5px;");
const QString ValueStyle
    = QStringLiteral("color: #0F1720; font-family: 'Geist Mono'; font-size: 13pt; font-weight: bold;");
const QString SmallMuted = QStringLiteral("color: #5B6675; font-size: 9pt;");
const QString SmallButton = QStringLiteral("QPushButton { padding: 4px 12px; font-size: 9pt; }");
// Text colours of a sensor row: the first while its last update is recent enough, the second
// otherwise. refreshSensors() picks one and maps it to the theme.
const QColor FreshInk(0x0F, 0x17, 0x20);
const QColor StaleInk(0x9A, 0xA4, 0xB2);

// Reads two bytes, high byte first, as a two's complement number: FF 38 is 65336 unsigned and
// comes out as -200. The length is not checked here, so callers compare the payload size with
// their highest offset first.
int signed16(const QByteArray &payload, int offset)
{
    return static_cast<qint16>(CrsfProtocol::readUInt16BE(payload, offset));
}

} // namespace

// Names the same eight types that onCrsfFrameReceived() lets through. A type added there needs a
// case here too, or its log lines read UNKNOWN.
QString crsfFrameTypeName(quint8 type)
{
    switch (type) {
    case 0x02:
        return QStringLiteral("GPS");
    case 0x07:
        return QStringLiteral("VARIO");
    case 0x08:
        return QStringLiteral("MOTION");
    case 0x09:
        return QStringLiteral("BARO_ALT");
    case 0x14:
        return QStringLiteral("LINK_STATS");
    case 0x1E:
        return QStringLiteral("ATTITUDE");
    case 0x21:
        return QStringLiteral("FLIGHT_MODE");
    case 0x23:
        return QStringLiteral("ORN_MOTION");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Decodes the payload into readable values for the end of a log line. The result is empty for a
// type without a decoder and for a payload shorter than the fields need; the caller then logs the
// hex bytes alone. Each case checks its length before it reads anything.
QString rawFrameSummary(quint8 type, const QByteArray &payload)
{
    const int n = payload.size();
    switch (type) {
    case 0x08: {
        // Three 16-bit values take offsets 0 to 5, so six bytes are the least that can be decoded.
        // For example, 00 C8 at offset 0 is 200 and prints as 2.00 m/s².
        if (n < 6)
            return {};
        // The current is optional: a payload of six or seven bytes still gets a summary, with 0.0
        // A. The cast keeps bytes above 127 positive where char is signed, so C8 gives 20.0 A and
        // not -5.6 A.
        const double current = n >= 8 ? static_cast<quint8>(payload.at(7)) / 10.0 : 0.0;
        return QStringLiteral("latA %1 m/s²  yaw %2 rad/s  jerk %3  I %4 A")
            .arg(signed16(payload, 0) / 100.0, 0, 'f', 2)
            .arg(signed16(payload, 2) / 100.0, 0, 'f', 2)
            .arg(signed16(payload, 4) / 10.0, 0, 'f', 1)
            .arg(current, 0, 'f', 1);
    }
    case 0x23: {
        if (n < 7)
            return {};
        const GForceSample g = CrsfProtocol::decodeGForce(payload);
        return QStringLiteral("seq %1  lon %2 g  lat %3 g  vert %4 g")
            .arg(g.sequence)
            .arg(g.lonG, 0, 'f', 2)
            .arg(g.latG, 0, 'f', 2)
            .arg(g.vertG, 0, 'f', 2);
    }
    case 0x1E: {
        if (n < 6)
            return {};
        // Degrees per radian. The angles come as radians times 10000, so a raw 15708 is 1.5708 rad
        // and prints as 90.0°.
        constexpr double ToDeg = 57.29577951308232;
        auto deg = [&](int offset) { return signed16(payload, offset) / 10000.0 * ToDeg; };
        return QStringLiteral("pitch %1°  roll %2°  yaw %3°")
            .arg(deg(0), 0, 'f', 1)
            .arg(deg(2), 0, 'f', 1)
            .arg(deg(4), 0, 'f', 1);
    }
    case 0x14: {
        if (n < 10)
            return {};
        const LinkStatistics s = CrsfProtocol::decodeLinkStatistics(payload);
        // The SNR is cast to int so that it is formatted as a signed number and not taken for a
        // character.
        return QStringLiteral("RSSI %1 dBm  LQ %2%  SNR %3 dB")
            .arg(s.uplinkRssiAnt1)
            .arg(s.uplinkLinkQuality)
            .arg(static_cast<int>(s.uplinkSnr));
    }
    default:
        return {};
    }
}

// The order of the steps here matters. The frame comes first because the build steps and the tab
// connection use m_tabs, and the step builder must exist before a tab change can call
// completeTab(). Without a controller the manager is null as well, and the dialog still builds,
// with no live data.
TransmissionView::TransmissionView(VelarcController *controller, QWidget *parent, Timings timings, Build build)
    : QDialog(parent)
    , m_controller(controller)
    , m_manager(controller ? controller->elrsParameterManager() : nullptr)
    , m_timings(timings)
{
    setWindowTitle(tr("Telemetry"));
    // CustomizeWindowHint gives up the default title bar set, so the title and the close button
    // have to be asked for by name; the system menu is then masked out.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
                   & ~Qt::WindowSystemMenuHint);
    setMinimumSize(720, 620);
    resize(780, 720);

    // The engage timer exists before the RF page is built: its state reads it.
    m_engageTimer = new QTimer(this);
    m_engageTimer->setSingleShot(true);
    m_engageTimer->setInterval(m_timings.engageMs);
    connect(m_engageTimer, &QTimer::timeout, this, &TransmissionView::onEngageTimeout);

    buildFrame();
    kivo::applyDialogChrome(this, QString());

    if (m_controller) {
        connect(m_controller, &VelarcController::linkStatisticsUpdated, this,
                &TransmissionView::onLinkStatisticsUpdated);
        connect(m_controller, &VelarcController::runningChanged, this, &TransmissionView::onRunningChanged);
        connect(m_controller, &VelarcController::configModeChanged, this, &TransmissionView::onConfigModeChanged);
        connect(m_controller, &VelarcController::crsfFrameReceived, this, &TransmissionView::onCrsfFrameReceived);
        connect(m_controller, &VelarcController::transmitterLineReceived, this,
                &TransmissionView::onTransmitterTextLine);
        // The next two handlers only note that something changed. Telemetry can arrive far more
        // often than labels need repainting, so the widgets wait for the flush tick.
        connect(m_controller, &VelarcController::telemetryReceived, this,
                [this](const QByteArray &data) { m_rxBytes += data.size(); });
        connect(m_controller, &VelarcController::telemetrySensorsUpdated, this, [this] { m_sensorsDirty = true; });
        // A change to the list itself needs new rows, not just new values, hence the second flag.
        // The Discover button is synchronised here as well, without waiting for the tick.
        connect(m_controller, &VelarcController::telemetrySensorListChanged, this, [this] {
            m_sensorsDirty = true;
            m_rebuildNeeded = true;
            syncDiscoverButton();
        });
        // This is a second slot on runningChanged. Qt calls slots in the order they were
        // connected, so the WiFi buttons are updated after onRunningChanged() has run.
        connect(m_controller, &VelarcController::runningChanged, this, &TransmissionView::updateWifiButtons);
        connect(m_controller, &VelarcController::serialConnectedChanged, this, &TransmissionView::updateWifiButtons);
        connect(m_controller, &VelarcController::elrsWifiModeSent, this, &TransmissionView::onWifiModeSent);
    }

    if (m_manager) {
        connect(m_manager, &ElrsParameterManager::discoveryStarted, this, &TransmissionView::onDiscoveryStarted);
        connect(m_manager, &ElrsParameterManager::discoveryProgress, this, &TransmissionView::onDiscoveryProgress);
        connect(m_manager, &ElrsParameterManager::discoveryComplete, this, &TransmissionView::onDiscoveryComplete);
        connect(m_manager, &ElrsParameterManager::discoveryAborted, this, &TransmissionView::onDiscoveryAborted);
        connect(m_manager, &ElrsParameterManager::parameterUpdated, this, &TransmissionView::onParameterUpdated);
        connect(m_manager, &ElrsParameterManager::error, this, &TransmissionView::onManagerError);
    }

    // Runs from construction on, whether or not the dialog is visible. It bounds how often the
    // Telemetry tab is redrawn, however fast the frames come in.
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(FlushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &TransmissionView::onFlushTick);
    m_flushTimer->start();

    // The RF page's state is known before its widgets are.
    updateRfPageState();

    m_steps = new kivo::StepBuilder(this);
    // Each step is tagged with its tab's index, which is how completeTab() finds the steps of one
    // tab and runs them ahead of the others.
    for (int tab = 0; tab < TabCount; ++tab)
        m_steps->add([this, tab] { buildTab(tab); }, tab);
    connect(m_steps, &kivo::StepBuilder::done, this, &TransmissionView::built);
    // Connected only now because adding the first page in buildFrame() already changes the current
    // index; at that time m_steps did not exist and completeTab() would have used a null pointer.
    connect(m_tabs, &QTabWidget::currentChanged, this, &TransmissionView::completeTab);
    if (build == Build::AtOnce)
        m_steps->finish();
    else
        m_steps->startOnShow(this);
}

TransmissionView::~TransmissionView() = default;

// The index follows the order of the titles in buildFrame(). Changing it emits currentChanged,
// which completes the tab. If the tab is already current there is no signal, and setVisible() or
// buildCurrentTab() completes it instead.
void TransmissionView::showRfSettingsTab()
{
    m_tabs->setCurrentIndex(1);
}

void TransmissionView::showReceiverTab()
{
    m_tabs->setCurrentIndex(2);
}

void TransmissionView::buildCurrentTab()
{
    completeTab(m_tabs->currentIndex());
}

bool TransmissionView::isBuilt() const
{
    return m_steps->isDone();
}

void TransmissionView::finishBuilding()
{
    m_steps->finish();
}

// show(), open() and exec() all pass through this virtual function, so one override covers every
// way of opening the dialog. Hiding builds nothing.
void TransmissionView::setVisible(bool visible)
{
    // The tab that is up is complete before the dialog is polished and laid out.
    if (visible)
        completeTab(m_tabs->currentIndex());
    QDialog::setVisible(visible);
}

// A closed dialog can be shown again, and the link may have changed in between, so the Configure
// button and the RF page are brought up to date at each showing.
void TransmissionView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    updateConfigureButton();
    updateRfPageState();
}

// The Close button arrives here through accept(), Escape and the title bar's close button through
// reject(). The engage timer is stopped first so that its timeout cannot act on a dialog that has
// already closed.
void TransmissionView::done(int result)
{
    // However the dialog closes, the transmitter must not stay in config mode.
    m_engageTimer->stop();
    if (m_controller && m_controller->isConfigModeActive())
        m_controller->stopConfigMode();
    QDialog::done(result);
}

// Makes everything that does not depend on a tab's content: scroll area, tab bar, Close button and
// one empty page per tab. Each page has a layout without margins that later receives a single root
// widget; buildTab() and refitHiddenPage() rely on finding that root as item 0.
void TransmissionView::buildFrame()
{
    auto *outer = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(content);
    layout->addWidget(m_tabs, 1);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto *close = new QPushButton(tr("Close"), content);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    // The order here fixes the tab indexes, so it has to agree with the tab constants, with the
    // numbers in the two show functions and with the tags of the build steps.
    const QString titles[TabCount] = {tr("Telemetry"), tr("RF settings"), tr("Receiver")};
    for (const QString &title : titles) {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        m_tabs->addTab(page, title);
    }
    // Empty yet, so the area's polish is cheap; the tabs grow inside it.
    m_scroll->setWidget(content);
}

// Runs the tab's waiting steps one after another until none is left. One call would not be enough:
// when the Receiver tab is built out of sight, its first step queues several more under the same
// tag.
void TransmissionView::completeTab(int tab)
{
    while (m_steps->runNow(tab)) {
    }
}

// Fills one page and then catches up with what happened before its widgets existed. Signals that
// came earlier found no widgets to change, so the current state is read again from the controller
// and the manager.
void TransmissionView::buildTab(int tab)
{
    QWidget *page = m_tabs->widget(tab);
    if (tab == TelemetryTab) {
        buildTelemetryTab(page);
        syncDiscoverButton();
        // Without a controller an empty record is passed, which shows dashes in place of link
        // values.
        if (m_controller)
            refreshFromController();
        else
            updateLinkStatus({});
    } else if (tab == RfTab) {
        buildRfTab(page);
        updateWifiButtons();
        // If discovery finished before this tab was built, its completion signal has already gone
        // by, so the parameter tree has to be filled here.
        if (m_manager && m_manager->state() == ElrsParameterManager::Ready)
            rebuildParameterTree();
        updateConfigureButton();
        updateRfPageState();
    } else {
        buildReceiverTab(page);
    }
    // Each tab builder adds its root widget to the page's layout first and adds nothing else to
    // it, so item 0 exists from here on.
    QWidget *root = page->layout()->itemAt(0)->widget();
    // Polished in this step rather than all at once when it first shows.
    root->ensurePolished();
    // A layout shows a child added to a visible parent only a turn later.
    if (page->isVisible())
        root->show();
    else
        refitHiddenPage(page);
}

void TransmissionView::refitHiddenPage(QWidget *page)
{
    // Sizes inside a hidden page reach nobody by themselves, yet the pages'
    // stack is as tall as its tallest page: pass them on now, as a tab built
    // before the dialog was laid out passed them on.
    QWidget *root = page->layout()->itemAt(0)->widget();
    // The levels are cleared from the inside out: root, page, then the stack that holds the pages.
    // Each layout caches its size hint, so an outer one asked again would still get the old height
    // from an inner one left uncleared.
    if (QLayout *own = root->layout())
        own->invalidate();
    page->layout()->invalidate();
    if (QLayout *stack = page->parentWidget()->layout())
        stack->invalidate();
}

// Adds a caption with its value below it and returns the value label for later updates. A cell
// takes two grid rows: r = 0 uses rows 0 and 1, r = 1 uses rows 2 and 3. The value shows a dash
// until it is first set.
QLabel *TransmissionView::addStatCell(QGridLayout *grid, const QString &caption, int r, int c)
{
    auto *cap = new QLabel(caption, grid->parentWidget());
    cap->setStyleSheet(CaptionStyle);
    grid->addWidget(cap, 2 * r, c);
    auto *value = new QLabel(QStringLiteral("—"), grid->parentWidget());
    value->setStyleSheet(ValueStyle);
    grid->addWidget(value, 2 * r + 1, c);
    return value;
}

// Builds the three cards and connects their controls, but reads no live data; buildTab() and the
// flush tick fill them. The members set here also tell other methods whether the tab exists: they
// test m_rssi1, m_discover, m_sensors, m_pause or m_log for null.
void TransmissionView::buildTelemetryTab(QWidget *page)
{
    auto *tab = new QWidget(page);
    page->layout()->addWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    // Link status.
    QFrame *link = makeDialogCard(tab);
    auto *linkLayout = new QVBoxLayout(link);
    linkLayout->setContentsMargins(16, 14, 16, 14);
    linkLayout->setSpacing(10);
    linkLayout->addWidget(makeSectionTitle(tr("Link status"), link));
    auto *gridHost = new QWidget(link);
    auto *grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    m_rssi1 = addStatCell(grid, tr("RSSI 1 (dBm)"), 0, 0);
    m_rssi2 = addStatCell(grid, tr("RSSI 2 (dBm)"), 0, 1);
    m_linkQuality = addStatCell(grid, tr("Link Quality"), 0, 2);
    m_snr = addStatCell(grid, tr("SNR (dB)"), 1, 0);
    m_txPower = addStatCell(grid, tr("TX Power"), 1, 1);
    m_rfMode = addStatCell(grid, tr("RF Mode"), 1, 2);
    linkLayout->addWidget(gridHost);
    m_noLinkHint = new kivo::WrapLabel(tr("Link status appears when connected to a receiver."), link);
    m_noLinkHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 2px 0;"));
    linkLayout->addWidget(m_noLinkHint);
    layout->addWidget(link);

    // Discovered sensors.
    QFrame *sensors = makeDialogCard(tab);
    auto *sensorsLayout = new QVBoxLayout(sensors);
    sensorsLayout->setContentsMargins(16, 14, 16, 14);
    sensorsLayout->setSpacing(10);
    auto *sensorHeader = new QHBoxLayout;
    sensorHeader->addWidget(makeSectionTitle(tr("Discovered sensors"), sensors));
    sensorHeader->addStretch();
    m_sensorCount = new QLabel(tr("0 sensors"), sensors);
    m_sensorCount->setStyleSheet(SmallMuted);
    sensorHeader->addWidget(m_sensorCount);
    // Created without text: syncDiscoverButton(), which buildTab() calls right after this method,
    // sets both the text and the checked state.
    m_discover = new QPushButton(sensors);
    m_discover->setCheckable(true);
    m_discover->setStyleSheet(SmallButton);
    m_discover->setToolTip(tr("Add sensors the car sends that are not in the list yet"));
    // toggled fires for setChecked() as well as for clicks, so code that only mirrors the
    // controller's state has to block this signal.
    connect(m_discover, &QPushButton::toggled, this, [this](bool on) {
        if (m_controller)
            m_controller->setTelemetryDiscover(on);
        m_discover->setText(on ? tr("Discovering") : tr("Discover new"));
    });
    sensorHeader->addWidget(m_discover);
    auto *deleteAll = new QPushButton(tr("Delete all"), sensors);
    deleteAll->setStyleSheet(SmallButton);
    deleteAll->setToolTip(tr("Remove every sensor; they come back as they are discovered again"));
    connect(deleteAll, &QPushButton::clicked, this, &TransmissionView::onDeleteAllClicked);
    sensorHeader->addWidget(deleteAll);
    sensorsLayout->addLayout(sensorHeader);

    m_sensors = new QTreeWidget(sensors);
    m_sensors->setColumnCount(2);
    m_sensors->setHeaderLabels({tr("Sensor"), tr("Value")});
    m_sensors->setRootIsDecorated(false);
    m_sensors->setUniformRowHeights(true);
    m_sensors->setSelectionMode(QAbstractItemView::NoSelection);
    m_sensors->setFocusPolicy(Qt::NoFocus);
    m_sensors->setMinimumHeight(170);
    m_sensors->setMaximumHeight(280);
    // The name column takes the spare width and the value column stays as wide as its content.
    // Stretching of the last section is switched off because it would override the value column's
    // mode.
    m_sensors->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_sensors->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_sensors->header()->setStretchLastSection(false);
    QFont mono(QStringLiteral("Geist Mono"), 10);
    mono.setStyleHint(QFont::Monospace);
    m_sensors->setFont(mono);
    m_sensors->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sensors, &QWidget::customContextMenuRequested, this, &TransmissionView::showSensorContextMenu);
    // The sensor's key is kept in the UserRole data of column 0. Rows are identified by it and not
    // by position or text, which change with rebuilding and renaming.
    connect(m_sensors, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        renameSensor(item->data(0, Qt::UserRole).toString());
    });
    connect(m_sensors, &QTreeWidget::itemChanged, this, &TransmissionView::onSensorItemChanged);
    sensorsLayout->addWidget(m_sensors);
    auto *sensorHint = new kivo::WrapLabel(
        tr("Tick a sensor to pin it to the Telemetry card on the main page. The list is saved with the profile, so it "
           "is there next time; a sensor with no update for 2 s is greyed.")
            + QLatin1Char('\n')
            + tr("Right-click a sensor to rename or delete it. While Discovering, new sensors appear as telemetry "
                 "arrives."),
        sensors);
    sensorHint->setStyleSheet(SmallMuted);
    sensorsLayout->addWidget(sensorHint);
    layout->addWidget(sensors);

    // Raw telemetry and the console.
    QFrame *raw = makeDialogCard(tab);
    auto *rawLayout = new QVBoxLayout(raw);
    rawLayout->setContentsMargins(16, 14, 16, 14);
    rawLayout->setSpacing(10);
    auto *rawHeader = new QHBoxLayout;
    rawHeader->addWidget(makeSectionTitle(tr("Receiver telemetry (raw)"), raw));
    rawHeader->addStretch();
    m_rxLabel = new QLabel(QStringLiteral("RX 0 B"), raw);
    m_rxLabel->setStyleSheet(QStringLiteral("color: #0B7FD0; font-size: 9pt; font-family: 'Geist Mono';"));
    m_rxLabel->setToolTip(
        tr("Total raw bytes received from the transmitter. If this stays 0, nothing is coming back at all."));
    rawHeader->addWidget(m_rxLabel);
    m_framesLabel = new QLabel(tr("0 frames"), raw);
    m_framesLabel->setStyleSheet(SmallMuted);
    rawHeader->addWidget(m_framesLabel);
    m_pause = new QPushButton(tr("Pause"), raw);
    m_pause->setCheckable(true);
    m_pause->setStyleSheet(QStringLiteral("QPushButton:checked { background: #FDF1DC; }"));
    connect(m_pause, &QPushButton::toggled, this,
            [this](bool on) { m_pause->setText(on ? tr("Resume") : tr("Pause")); });
    rawHeader->addWidget(m_pause);
    auto *clear = new QPushButton(tr("Clear"), raw);
    connect(clear, &QPushButton::clicked, this, &TransmissionView::onClearClicked);
    rawHeader->addWidget(clear);
    rawLayout->addLayout(rawHeader);

    m_log = new QPlainTextEdit(raw);
    m_log->setReadOnly(true);
    // The oldest lines drop out beyond this limit. The pending buffer uses the same one, so it
    // holds back nothing that the log would have kept.
    m_log->setMaximumBlockCount(MaxLogLines);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setMinimumHeight(140);
    m_log->setMaximumHeight(220);
    QFont logFont(QStringLiteral("Geist Mono"), 9);
    logFont.setStyleHint(QFont::Monospace);
    m_log->setFont(logFont);
    m_log->setPlaceholderText(
        tr("Telemetry frames from the receiver appear here (battery, attitude, GPS, link stats)."));
    rawLayout->addWidget(m_log);
    auto *consoleRow = new QHBoxLayout;
    consoleRow->setSpacing(8);
    m_console = new QLineEdit(raw);
    m_console->setObjectName(QStringLiteral("txConsole"));
    m_console->setPlaceholderText(tr("Type a command (e.g. HELP, STATUS, TELEM 1) and press Enter"));
    connect(m_console, &QLineEdit::returnPressed, this, &TransmissionView::sendConsoleCommand);
    consoleRow->addWidget(m_console, 1);
    auto *send = new QPushButton(tr("Send"), raw);
    connect(send, &QPushButton::clicked, this, &TransmissionView::sendConsoleCommand);
    consoleRow->addWidget(send);
    rawLayout->addLayout(consoleRow);
    layout->addWidget(raw);
    layout->addStretch();
}

// Takes over the last statistics the controller holds, for the time before this tab was built.
// m_hasStatistics has to be set first, since updateLinkStatus() chooses between values and dashes
// by it.
void TransmissionView::refreshFromController()
{
    m_hasStatistics = m_controller && m_controller->hasLinkStatistics();
    updateLinkStatus(m_controller ? m_controller->lastLinkStatistics() : LinkStatistics{});
}

void TransmissionView::onLinkStatisticsUpdated(const LinkStatistics &stats)
{
    m_hasStatistics = true;
    updateLinkStatus(stats);
}

void TransmissionView::updateLinkStatus(const LinkStatistics &stats)
{
    if (!m_rssi1)
        return; // refreshed when its tab is built
    const QString none = QStringLiteral("--");
    const QString power = txPowerText();
    if (m_hasStatistics) {
        // A reading of 0 is treated as no reading and shown as a dash; other values are shown as
        // they come.
        auto rssi = [](int v) { return v == 0 ? QStringLiteral("—") : QString::number(v); };
        m_rssi1->setText(rssi(stats.uplinkRssiAnt1));
        m_rssi2->setText(rssi(stats.uplinkRssiAnt2));
        // Capped at 100, so a reported 105 shows as 100%.
        m_linkQuality->setText(QStringLiteral("%1%").arg(qMin<int>(stats.uplinkLinkQuality, 100)));
        m_snr->setText(QString::number(static_cast<int>(stats.uplinkSnr)));
        // The label of the transmitter's own power setting is preferred; the bare number from the
        // link frame stands in when the parameter is not known.
        m_txPower->setText(power.isEmpty() ? QString::number(stats.uplinkTxPower) : power);
        m_rfMode->setText(QString::number(stats.rfMode));
    } else {
        m_rssi1->setText(none);
        m_rssi2->setText(none);
        m_linkQuality->setText(none);
        m_snr->setText(none);
        // The power comes from the parameter list and not from the link, so it can be shown even
        // while there are no statistics.
        m_txPower->setText(power.isEmpty() ? none : power);
        m_rfMode->setText(none);
    }
    m_noLinkHint->setVisible(!m_hasStatistics);
}

// Looks up the power parameter, first as "TX Power" and then as "Max Power", and returns the label
// of its selected option. currentValue is matched against each option's own index, not its
// position in the list. The result is empty without a manager, without such a parameter, if it is
// not a text selection, or if no option matches.
QString TransmissionView::txPowerText() const
{
    if (!m_manager)
        return {};
    const ElrsParameter *p = m_manager->parameter(QStringLiteral("TX Power"));
    if (!p)
        p = m_manager->parameter(QStringLiteral("Max Power"));
    if (!p || p->type != ElrsParameter::TextSelection)
        return {};
    for (const ElrsParameterOption &o : p->options) {
        if (o.index == p->currentValue)
            return o.label;
    }
    return {};
}

void TransmissionView::syncDiscoverButton()
{
    if (!m_discover)
        return;
    const bool on = m_controller && m_controller->telemetryDiscover();
    {
        // Setting the checked state would fire toggled and write the value just read back to the
        // controller. The blocker lives only for this scope; as it also silences the handler that
        // sets the text, the text is set separately below.
        const QSignalBlocker block(m_discover);
        m_discover->setChecked(on);
    }
    m_discover->setText(on ? tr("Discovering") : tr("Discover new"));
}

void TransmissionView::onDeleteAllClicked()
{
    if (!m_controller || m_controller->telemetrySensorRows().isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, tr("Delete all sensors"),
        tr("Remove every sensor from this car's list? They come back as they are discovered again (Discover new)."),
        QMessageBox::Yes | QMessageBox::No);
    // The question runs its own event loop, in which other events are handled, so the controller
    // is tested again before it is used.
    if (answer == QMessageBox::Yes && m_controller)
        m_controller->clearTelemetrySensors();
}

void TransmissionView::showSensorContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_sensors->itemAt(pos);
    if (!item || !m_controller)
        return;
    // The key is copied before the menu opens. The menu runs its own event loop, and a flush tick
    // in that time can rebuild the list and delete the item.
    const QString key = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    QAction *rename = menu.addAction(tr("Rename…"));
    QAction *remove = menu.addAction(tr("Delete"));
    // The position is relative to the viewport, not to the whole tree with its header, so it is
    // mapped from there.
    QAction *chosen = menu.exec(m_sensors->viewport()->mapToGlobal(pos));
    if (!m_controller)
        return;
    // A menu closed without a choice returns null, which matches neither action.
    if (chosen == rename)
        renameSensor(key);
    else if (chosen == remove)
        m_controller->removeTelemetrySensor(key);
}

void TransmissionView::renameSensor(const QString &key)
{
    if (!m_controller)
        return;
    // The row is held by value, so it stays valid while the input dialog is open. A key the
    // controller no longer knows ends the rename here.
    const std::optional<TelemetryRow> row = m_controller->telemetrySensor(key);
    if (!row)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Rename sensor"),
                                               tr("Name for %1 (leave empty for the default):").arg(row->label),
                                               QLineEdit::Normal,
                                               row->customLabel.isEmpty() ? row->label : row->customLabel, &ok);
    if (!ok || !m_controller)
        return;
    // Entering the default label stores no custom name: for a sensor labelled "RPM", typing " RPM
    // " clears the custom name instead of saving a copy of the default. Other text, including an
    // empty one, is passed on as typed.
    if (text.trimmed() == row->label)
        m_controller->renameTelemetrySensor(key, QString());
    else
        m_controller->renameTelemetrySensor(key, text);
}

// Sends the full list of ticked keys, in row order, whenever a tick changes. itemChanged also
// fires for text and colour, so m_updating has to be set while refreshSensors() writes; otherwise
// its changes to column 0 would send the pins back to the controller.
void TransmissionView::onSensorItemChanged(QTreeWidgetItem *, int column)
{
    if (column != 0 || m_updating || !m_controller)
        return;
    QStringList keys;
    for (int i = 0; i < m_sensors->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_sensors->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            keys << item->data(0, Qt::UserRole).toString();
    }
    m_controller->setTelemetryDashboard(keys);
}

// Called on each flush tick and returns at once when nothing changed. It also returns before the
// tab is built, leaving both flags set, so that the first tick afterwards catches up.
void TransmissionView::refreshSensors()
{
    if (!m_sensors || !m_controller || !(m_sensorsDirty || m_rebuildNeeded))
        return;
    m_sensorsDirty = false;
    const QStringList pinned = m_controller->telemetryDashboard();
    const QList<TelemetryRow> rows = m_controller->telemetrySensorRows();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_updating = true;

    if (m_rebuildNeeded) {
        m_rebuildNeeded = false;
        // Clearing the tree deletes its items, so the map of pointers to them has to be emptied
        // along with it. Rows are recreated only when the list has changed; new values alone reuse
        // the existing items.
        m_sensors->clear();
        m_sensorItems.clear();
        for (const TelemetryRow &row : rows) {
            auto *item = new QTreeWidgetItem;
            item->setData(0, Qt::UserRole, row.key);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, pinned.contains(row.key) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(0, row.customLabel.isEmpty()
                                    ? tr("Tick to show this sensor on the main page. Right-click to rename or delete.")
                                    : tr("%1 (renamed). Right-click to rename or delete.").arg(row.label));
            m_sensors->addTopLevelItem(item);
            m_sensorItems.insert(row.key, item);
        }
        m_sensors->sortItems(0, Qt::AscendingOrder);
    }

    for (const TelemetryRow &row : rows) {
        // A row that has no item yet is skipped; it gets one when a change of the list asks for a
        // rebuild.
        QTreeWidgetItem *item = m_sensorItems.value(row.key);
        if (!item)
            continue;
        const QString name = row.customLabel.isEmpty() ? row.label : row.customLabel;
        // Texts and colours are written only when they differ, which spares repaints of rows that
        // stayed the same.
        if (item->text(0) != name)
            item->setText(0, name);
        const QString value = row.valueText.isEmpty() ? QStringLiteral("—") : row.valueText;
        if (item->text(1) != value)
            item->setText(1, value);
        const bool fresh = row.lastUpdateMs != 0 && now - row.lastUpdateMs <= SensorFreshMs;
        // Item colours bypass the stylesheet, so the dark theme's mapping is applied here.
        const QColor ink(kivo::remapStyleSheet((fresh ? FreshInk : StaleInk).name()));
        if (item->foreground(0).color() != ink) {
            item->setForeground(0, ink);
            item->setForeground(1, ink);
        }
    }

    m_updating = false;
    m_sensorCount->setText(tr("%1 sensors").arg(m_sensorItems.size()));
}

// Counts and logs the frame types that have a name; others are dropped here and do not enter the
// frame count.
void TransmissionView::onCrsfFrameReceived(quint8 frameType, const QByteArray &payload)
{
    switch (frameType) {
    case 0x02:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x14:
    case 0x1E:
    case 0x21:
    case 0x23:
        break;
    default:
        return;
    }
    ++m_frameCount;
    m_framesDirty = true;
    // Pause stops new frame lines, not the count. Frames that arrive meanwhile are not kept, so
    // resuming does not bring them back. The null test covers frames that come before the tab is
    // built.
    if (m_pause && m_pause->isChecked())
        return;
    // Fixed widths keep the columns aligned: the name is padded on the right to 11 characters, the
    // length of FLIGHT_MODE, and the type is two hex digits. After the time, a type 0x07 frame
    // with bytes 00 64 reads "VARIO       (0x07)  [ 2]  00 64".
    QString line = QStringLiteral("%1  %2 (0x%3)  [%4]  %5")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                       .arg(crsfFrameTypeName(frameType), -11)
                       .arg(frameType, 2, 16, QLatin1Char('0'))
                       .arg(payload.size(), 2)
                       .arg(QString::fromLatin1(payload.toHex(' ').toUpper()));
    const QString summary = rawFrameSummary(frameType, payload);
    if (!summary.isEmpty())
        line += QStringLiteral("   |  ") + summary;
    appendLogLine(line);
}

// Text from the transmitter shares the log with the frames but ignores Pause, so replies to
// console commands still appear. Blank lines are dropped.
void TransmissionView::onTransmitterTextLine(const QString &line)
{
    const QString text = line.trimmed();
    if (!text.isEmpty())
        appendLogLine(text);
}

// Lines wait here for the next flush tick, or for the tab to be built if that has not happened.
// The limit keeps this wait from using ever more memory, and the oldest lines go first.
void TransmissionView::appendLogLine(const QString &line)
{
    m_pendingLines.append(line);
    if (m_pendingLines.size() > MaxLogLines)
        m_pendingLines.remove(0, m_pendingLines.size() - MaxLogLines);
}

// Pending lines have to go too, or the next tick would put them into the log just cleared. The
// received byte total is left as it is, so it keeps counting across a clear.
void TransmissionView::onClearClicked()
{
    m_log->clear();
    m_pendingLines.clear();
    m_frameCount = 0;
    m_framesDirty = false;
    m_framesLabel->setText(tr("0 frames"));
}

void TransmissionView::onFlushTick()
{
    // Lines and counts wait for the Telemetry tab.
    if (!m_log)
        return;
    if (m_framesDirty) {
        m_framesLabel->setText(tr("%1 frames").arg(m_frameCount));
        m_framesDirty = false;
    }
    m_rxLabel->setText(QStringLiteral("RX %1 B").arg(m_rxBytes));
    refreshSensors();
    if (!m_pendingLines.isEmpty()) {
        // The lines are joined and appended in one call, so a burst of frames costs one update of
        // the log and not one per line.
        m_log->appendPlainText(m_pendingLines.join(QLatin1Char('\n')));
        m_pendingLines.clear();
        // Only a tick that brings new lines scrolls to the end, so the position stays put while
        // nothing arrives.
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    }
}

void TransmissionView::sendConsoleCommand()
{
    const QString command = m_console->text().trimmed();
    if (command.isEmpty())
        return;
    // -1 stands for failure, so a missing controller is reported in the same way as a failed
    // write.
    qlonglong written = -1;
    // The line feed is part of what is sent and counted: HELP written in full reports 5 bytes.
    if (m_controller)
        written = m_controller->serialWrite((command + QLatin1Char('\n')).toUtf8());
    const QString status = written < 0 ? tr("write FAILED — transmitter not connected")
                                       : tr("sent %1 bytes").arg(written);
    // The echo goes straight into the log and skips the pending buffer, so it appears at once,
    // possibly ahead of lines that arrived earlier and still wait for the tick. Both arguments are
    // given in one call so that a "%2" typed in the command is not replaced by the status.
    m_log->appendPlainText(QStringLiteral("> %1   [%2]").arg(command, status));
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    // The field is emptied after a failed write as well; the command can still be read in the log.
    m_console->clear();
}

} // namespace velarc

namespace velarc {

void TransmissionView::buildReceiverTab(QWidget *page)
{
    // Out of sight, the port list and the lower cards are steps of their
    // own: the page is not laid out while hidden, so each step stays short.
    // Up, the page is built whole: a card added to a page on screen would
    // lay all of it out again.
    const bool up = m_tabs->currentWidget() == page;
    auto *panel = new ReceiverSettingsPanel(
        m_controller, page, up ? ReceiverSettingsPanel::Ports::Now : ReceiverSettingsPanel::Ports::Later,
        up ? ReceiverSettingsPanel::Cards::All : ReceiverSettingsPanel::Cards::FirstCards);
    // The panel fits its height to its width even out of sight, where no
    // layout has sized it yet: start it at the size it had when it was built
    // on its own (a window's default), not a child's 100 px, or the hidden
    // page would be thousands of pixels tall and the other tabs with it.
    panel->resize(640, 480);
    page->layout()->addWidget(panel);
    if (up)
        return;
    // Switching to the tab builds what is left at once.
    for (int i = panel->cardsToCome(); i > 0; --i)
        m_steps->add(
            [this, panel, page] {
                // Visibility is tested when the step runs, not when it is queued: the user may
                // have switched to the tab in between, and a page on screen needs no refit.
                panel->buildNextCard();
                if (!page->isVisible())
                    refitHiddenPage(page);
            },
            ReceiverTab);
    // Queued after the cards, so the slow port listing does not hold them up. It has the same tag,
    // so switching to the tab early fills the port list as well.
    m_steps->add(
        [this, panel, page] {
            panel->refreshPorts();
            if (!page->isVisible())
                refitHiddenPage(page);
        },
        ReceiverTab);
}

} // namespace velarc
