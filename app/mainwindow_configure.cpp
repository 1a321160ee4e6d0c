// The RC-car page's Configure card (car setup, extras, firmware) and the
// debug console card under the two columns.

#include "app/mainwindow.h"

#include "app/consolelog.h"

#include "app/logrouter.h"
#include "kivoui/card.h"
#include "kivoui/kithelpers.h"
#include "kivoui/listrow.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/segmented.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>

#include <algorithm>
#include <utility>

namespace {

// These are stored setting names: renaming one makes users lose the remembered state, as the old
// entry is no longer read.
constexpr const char *ConfigureOpenKey = "ui/carConfigureOpen";
constexpr const char *ConfigureTabKey = "ui/carConfigureTab";

} // namespace

// Pages are numbered by the order of these calls, and showConfigureSection() uses that number. The
// calls must therefore follow the order of the tab captions: car setup 0, extras 1, firmware 2.
kivo::ResponsiveGrid *MainWindow::addConfigureSection(QStackedWidget *stack, QLabel *hint)
{
    auto *page = new QWidget(stack);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The hint may arrive without a parent; adding it to the layout makes the page its owner.
    if (hint)
        layout->addWidget(hint);
    auto *gridHost = new QWidget(page);
    auto *grid = new kivo::ResponsiveGrid(260, 4, gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gridHost);
    // The stretch takes up spare height, so the rows stay at the top of a page that is taller than
    // they need.
    layout->addStretch(1);
    stack->addWidget(page);
    return grid;
}

// The row is created as a child of the widget that carries the grid, so that widget owns it. The
// pointer is returned for the caller to connect and name, not to delete.
kivo::ListRow *MainWindow::addConfigureRow(kivo::ResponsiveGrid *grid, const QString &title,
                                           const QString &subtitle)
{
    auto *row = new kivo::ListRow(title, grid->parentWidget());
    row->setSubtitle(subtitle);
    grid->addWidget(row);
    return row;
}

// Every page's policy is rewritten on each call, so the page shown before gives up its claim on
// the height. With index 2, pages 0 and 1 become Ignored and page 2 Preferred.
void MainWindow::showConfigureSection(QStackedWidget *stack, int index)
{
    // The stack takes the height of the current page only.
    for (int i = 0; i < stack->count(); ++i)
        stack->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    stack->setCurrentIndex(index);
    // Comes after the policies and the switch, because the size it adopts follows from both.
    stack->adjustSize();
}

void MainWindow::buildConfigureCard(QWidget *content, QBoxLayout *column)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("configureCard"));
    QBoxLayout *body = card->bodyLayout();
    body->setSpacing(6);

    auto *sections = new QWidget(card);
    sections->setObjectName(QStringLiteral("configureContent"));
    // The toggle belongs to the card and goes into its header, outside the widget it controls;
    // inside, it would vanish along with the content and could not bring it back.
    auto *toggle = kivo::makeVisibilityToggle(sections, false, QString::fromLatin1(ConfigureOpenKey), card);
    toggle->setObjectName(QStringLiteral("configureToggle"));
    body->addLayout(kivo::sectionHeader(tr("Configure"), tr("Car setup, extras and firmware updates"), toggle));

    auto *sectionsLayout = new QVBoxLayout(sections);
    sectionsLayout->setContentsMargins(0, 6, 0, 0);
    sectionsLayout->setSpacing(10);
    // The position of a caption is the index that is stored and that selects the page. A new tab
    // needs a section in the same place and a higher bound in the clamp below.
    auto *tabs = new kivo::Segmented({tr("Car setup"), tr("Extras"), tr("Firmware")}, sections);
    tabs->setObjectName(QStringLiteral("configureTabs"));
    sectionsLayout->addWidget(tabs, 0, Qt::AlignLeft);
    auto *stack = new QStackedWidget(sections);
    stack->setObjectName(QStringLiteral("configureStack"));
    sectionsLayout->addWidget(stack);
    body->addWidget(sections);

    // Car setup
    kivo::ResponsiveGrid *grid = addConfigureSection(stack);
    // Rows are reached through QAbstractButton::clicked. Its checked argument is dropped, as these
    // slots take none.
    connect(addConfigureRow(grid, tr("Axis config"), tr("Map and calibrate the pedals and wheel")),
            &QAbstractButton::clicked, this, &MainWindow::onConfigureAxes);
    connect(addConfigureRow(grid, tr("Drive settings"), tr("ESC mode, steering range, presets")),
            &QAbstractButton::clicked, this, &MainWindow::onConfigureEsc);
    connect(addConfigureRow(grid, tr("Button mapping"), tr("Wheel buttons to RC channels")),
            &QAbstractButton::clicked, this, &MainWindow::onConfigureButtons);
    // Kept as a member because updateReceiverFeatures() rewrites the subtitle once it knows
    // whether the receiver has an IMU. The text given here is only the starting one.
    m_ffbConfigRow = addConfigureRow(grid, tr("Force feedback"), tr("Compatibility check, test and enable"));
    m_ffbConfigRow->setObjectName(QStringLiteral("ffbConfigRow"));
    connect(m_ffbConfigRow, &QAbstractButton::clicked, this, &MainWindow::onConfigureWheelFfb);

    // Extras
    grid = addConfigureSection(stack);
    connect(addConfigureRow(grid, tr("LED strip"), tr("Car LED colours and effects")), &QAbstractButton::clicked,
            this, &MainWindow::onConfigureLed);
    kivo::ListRow *dashboard = addConfigureRow(grid, tr("Dashboard"), tr("Full-screen instrument cluster"));
    dashboard->setObjectName(QStringLiteral("dashboardRow"));
    connect(dashboard, &QAbstractButton::clicked, this, &MainWindow::onOpenDashboard);
    connect(addConfigureRow(grid, tr("Motion rig output"), tr("Stream car motion to SimHub, FlyPT…")),
            &QAbstractButton::clicked, this, &MainWindow::onConfigureMotionOutput);
    connect(addConfigureRow(grid, tr("FFB and motion calibration"), tr("Step by step: flat, front up, flat again")),
            &QAbstractButton::clicked, this, &MainWindow::onMotionCalibration);
    connect(addConfigureRow(grid, tr("FFB and motion preview"), tr("See the wheel and rig move from the car's data")),
            &QAbstractButton::clicked, this, &MainWindow::onOpenFfbMotionPreview);
    kivo::ListRow *guide = addConfigureRow(grid, tr("Setup guide"), tr("Power, connect, map and test"));
    guide->setObjectName(QStringLiteral("setupGuideRow"));
    connect(guide, &QAbstractButton::clicked, this, &MainWindow::onOpenOnboarding);
    kivo::ListRow *debug = addConfigureRow(grid, tr("Debug console"), tr("Serial and app log for troubleshooting"));
    // onToggleDebugPanel() finds this row by its object name to swap the caption. If the name
    // changes here alone, the panel still toggles but the caption stays as it was.
    debug->setObjectName(QStringLiteral("toggleDebugBtn"));
    connect(debug, &QAbstractButton::clicked, this, &MainWindow::onToggleDebugPanel);

    // Firmware
    m_firmwareHint = kivo::makeWrapLabel(tr("Update ORN hardware over USB"), "muted");
    m_firmwareHint->setObjectName(QStringLiteral("firmwareHint"));
    grid = addConfigureSection(stack, m_firmwareHint);
    // One table entry per update row, shown in table order. The slot is a member pointer, so a
    // single connect in the loop serves them all.
    struct FirmwareRow
    {
        const char *name;
        QString title;
        QString subtitle;
        void (MainWindow::*slot)();
        // Set for exactly those rows whose slots ask transmitterPortOpen() before they start; keep
        // the two in step when adding a row.
        bool needsTransmitter;
    };
    // The captions go through tr() when the card is built, so the table is a plain local and not a
    // static: a static one would keep the language of its first use.
    const FirmwareRow firmware[] = {
        {"fwTransmitterRow", tr("ORN Transmitter"), tr("MCU firmware"), &MainWindow::onUpdateTransmitterFirmware, true},
        {"fwReceiverV4Row", tr("ORN Receiver V4"), tr("GPS receiver · USB-UART cable on J14"),
         &MainWindow::onUpdateReceiverV4Firmware, false},
        {"fwReceiverRow", tr("ORN Receiver"), tr("Earlier receivers · USB-C"), &MainWindow::onUpdateReceiverFirmware,
         false},
        {"fwSocRow", tr("Transmitter SoC"), tr("System software"), &MainWindow::onUpdateTransmitterSocFirmware, true},
        {"fwSocV2Row", tr("Transmitter SoC (V2)"), tr("A/B system update"),
         &MainWindow::onUpdateTransmitterSocFirmwareV2, true},
    };
    for (const FirmwareRow &f : firmware) {
        kivo::ListRow *row = addConfigureRow(grid, f.title, f.subtitle);
        row->setObjectName(QString::fromLatin1(f.name));
        row->setTrailingText(tr("Update"));
        connect(row, &QAbstractButton::clicked, this, f.slot);
        // Collects the rows that depend on the transmitter, so that they can be handled as a group
        // outside this method.
        if (f.needsTransmitter)
            m_transmitterFirmwareRows.append(row);
    }

    // The stored tab, clamped; connected only afterwards so that building
    // the page never writes it.
    bool ok = false;
    // A missing entry yields the default 0 with ok set; text that is no number clears ok and falls
    // back to 0 as well.
    int tab = QSettings().value(QString::fromLatin1(ConfigureTabKey), 0).toInt(&ok);
    if (!ok)
        tab = 0;
    // Keeps a hand-edited or outdated entry within the three pages: 7 becomes 2 and -1 becomes 0.
    tab = std::clamp(tab, 0, 2);
    tabs->setCurrentIndex(tab, false);
    // Called directly because the tab signal is not connected yet; without it the page sizes would
    // not match the restored tab.
    showConfigureSection(stack, tab);
    // The lambda keeps the bare stack pointer. Tabs and stack are both children of the sections
    // widget, so they share its lifetime.
    connect(tabs, &kivo::Segmented::currentIndexChanged, this, [this, stack](int index) {
        showConfigureSection(stack, index);
        QSettings().setValue(QString::fromLatin1(ConfigureTabKey), index);
    });

    column->addWidget(card);
}

// Unlike buildConfigureCard(), this leaves the placing to the caller and returns the card. It is
// meant to run once per window: a second call would connect the log signal again and print each
// message twice.
QWidget *MainWindow::buildDebugConsoleCard(QWidget *content)
{
    auto *card = new kivo::Card(content, 1);
    card->setObjectName(QStringLiteral("debugConsoleCard"));
    QBoxLayout *body = card->bodyLayout();

    auto *clear = new QPushButton(tr("Clear"), card);
    clear->setProperty("small", true);
    clear->setObjectName(QStringLiteral("clearConsoleBtn"));
    connect(clear, &QPushButton::clicked, this, &MainWindow::onClearConsole);
    body->addLayout(kivo::sectionHeader(tr("Debug console"), tr("Raw link statistics and log output"), clear));

    auto *stats = new QHBoxLayout;
    stats->setSpacing(18);
    // The order is fixed by onLinkStatisticsUpdated(), which writes by index: 0 RSSI, 1 LQ, 2 SNR,
    // 3 RF mode. Swapping entries here would put values under the wrong object names.
    const std::pair<const char *, const char *> labels[] = {
        {"rssiLabel", "RSSI: --"}, {"lqLabel", "LQ: --"}, {"snrLabel", "SNR: --"}, {"rfModeLabel", "RF: --"}};
    std::size_t k = 0;
    for (const auto &[name, text] : labels) {
        QLabel *label = kivo::makeLabel(QString::fromLatin1(text), "mono", card);
        label->setObjectName(QString::fromLatin1(name));
        stats->addWidget(label);
        m_linkLabels[k++] = label;
    }
    stats->addStretch(1);
    body->addLayout(stats);

    auto *console = new QTextEdit(card);
    console->setObjectName(QStringLiteral("consoleOutput"));
    console->setReadOnly(true);
    console->setProperty("log", true);
    console->setMinimumHeight(180);
    body->addWidget(console);

    // The log slots test only m_console and then use m_consoleFeed unchecked, so the two must be
    // set together.
    m_console = console;
    m_consoleFeed = new velarc::console::ConsoleFeed(console);
    m_debugCard = card;
    // The flag must agree with the hidden card. onToggleDebugPanel() flips the flag and then
    // applies it, so a wrong start value would make the first click do nothing.
    m_debugShown = false;
    card->hide();
    // Connected last, when the console and its feed exist to take the messages.
    connect(velarc::LogRouter::instance(), &velarc::LogRouter::logEmitted, this, &MainWindow::onLogMessage);
    return card;
}
