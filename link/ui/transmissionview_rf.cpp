// The "RF settings" tab of the Telemetry dialog.

#include "link/ui/transmissionview.h"

#include "core/velarccontroller.h"
#include "kivoui/theme.h"
#include "kivoui/wraplabel.h"
#include "link/elrsparametermanager.h"
#include "link/ui/dialogbuilders.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velarc {

namespace {

// %1 is filled in by makeBanner with the frame's object name, and arg() replaces both occurrences.
// The id selector limits the fill and text colour to that one frame and the labels inside it, so a
// frame needs the matching object name to be styled.
const QString BannerStyle = QStringLiteral("QFrame#%1 { background: #FDF1DC; border-radius: 12px; }"
                                           "QFrame#%1 QLabel { color: #B06F00; font-weight: 500; }");
const QString PendingMuted = QStringLiteral("color: #5B6675; font-size: 9pt;");
const QString PendingWarn = QStringLiteral("color: #D98A00; font-size: 9pt;");
const QString PendingError = QStringLiteral("color: #E5262B; font-size: 9pt;");

// The object name and the selector in the style come from the same argument, so they cannot drift
// apart. The parent owns the returned frame.
QFrame *makeBanner(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(BannerStyle.arg(name));
    return frame;
}

// Accepts null so that the result of findParameterRow can be passed straight in. A null row gives
// a null editor, which callers test before use.
QComboBox *rowEditor(QWidget *row)
{
    return row ? row->findChild<QComboBox *>() : nullptr;
}

// Finds the label by the object name "pendingLabel" that addParameterItem sets. Renaming it in one
// place would make the write status texts silently disappear.
QLabel *rowPendingLabel(QWidget *row)
{
    return row ? row->findChild<QLabel *>(QStringLiteral("pendingLabel")) : nullptr;
}

// Selects by item data, not by position. With options indexed 0, 2 and 3, a value of 2 is found at
// position 1. A value that is not in the list leaves the selection as it was.
void selectData(QComboBox *editor, int value)
{
    // Keeps the programmatic change from reaching slots that would treat it as a choice by the
    // user.
    const QSignalBlocker block(editor);
    const int i = editor->findData(value);
    if (i >= 0)
        editor->setCurrentIndex(i);
}

// Depth-first search over an item and its descendants. A row is recognised by the paramName
// property on its column 1 widget, so folders and plain text entries, which have no such widget,
// are passed over. If two rows share a name, the first in tree order is returned.
QWidget *findRowIn(QTreeWidget *tree, QTreeWidgetItem *item, const QString &name)
{
    if (QWidget *w = tree->itemWidget(item, 1); w && w->property("paramName").toString() == name)
        return w;
    for (int i = 0; i < item->childCount(); ++i) {
        if (QWidget *w = findRowIn(tree, item->child(i), name))
            return w;
    }
    return nullptr;
}

} // namespace

// Fallback table for a transmitter whose settings cannot be read. An option's position is the raw
// value that gets sent, so reordering or inserting options changes what is written. The last
// number is the default position: 3 in Packet Rate selects "250Hz", counting from "50Hz" at 0.
const QList<ManualRfSetting> &manualRfSettings()
{
    // Built on the first call and then kept, so the tr() names stay in the language that was
    // active at that moment.
    static const QList<ManualRfSetting> table = {
        {1,
         QObject::tr("Packet Rate"),
         {QStringLiteral("50Hz"), QStringLiteral("100Hz Full"), QStringLiteral("150Hz"), QStringLiteral("250Hz"),
          QStringLiteral("333Hz Full"), QStringLiteral("500Hz"), QStringLiteral("D250"), QStringLiteral("D500"),
          QStringLiteral("F500"), QStringLiteral("F1000")},
         3},
        {2,
         QObject::tr("Telem Ratio"),
         {QStringLiteral("Std"), QStringLiteral("Off"), QStringLiteral("1:128"), QStringLiteral("1:64"),
          QStringLiteral("1:32"), QStringLiteral("1:16"), QStringLiteral("1:8"), QStringLiteral("1:4"),
          QStringLiteral("1:2"), QStringLiteral("Race")},
         0},
        {3, QObject::tr("Switch Mode"), {QStringLiteral("Wide"), QStringLiteral("Hybrid")}, 0},
        {6,
         QObject::tr("Max Power"),
         {QStringLiteral("25mW"), QStringLiteral("50mW"), QStringLiteral("100mW"), QStringLiteral("250mW"),
          QStringLiteral("500mW"), QStringLiteral("1000mW")},
         1},
        {7,
         QObject::tr("Dynamic"),
         {QStringLiteral("Off"), QStringLiteral("Dyn"), QStringLiteral("AUX9"), QStringLiteral("AUX10"),
          QStringLiteral("AUX11"), QStringLiteral("AUX12")},
         0},
    };
    return table;
}

// Rows are looked up by name each time instead of being cached, because clearing the tree destroys
// the row widgets and would leave stored pointers dangling. A null tree gives null, so this can be
// called before the tab is built.
QWidget *findParameterRow(QTreeWidget *tree, const QString &name)
{
    if (!tree)
        return nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (QWidget *w = findRowIn(tree, tree->topLevelItem(i), name))
            return w;
    }
    return nullptr;
}

// Creates the widgets and connections of the tab. The page must already have a layout, since it is
// used without a check. State-dependent parts other than the tree start hidden; updateRfPageState
// later decides which of them show, and this method does not call it.
void TransmissionView::buildRfTab(QWidget *page)
{
    auto *tab = new QWidget(page);
    page->layout()->addWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto *configureRow = new QHBoxLayout;
    configureRow->addStretch();
    m_configure = new QPushButton(tr("Start configuring"), tab);
    m_configure->setObjectName(QStringLiteral("configureButton"));
    m_configure->setProperty("primary", true);
    m_configure->setProperty("big", true);
    m_configure->setMinimumWidth(240);
    m_configure->setCursor(Qt::PointingHandCursor);
    connect(m_configure, &QPushButton::clicked, this, &TransmissionView::onConfigureClicked);
    configureRow->addWidget(m_configure);
    configureRow->addStretch();
    layout->addLayout(configureRow);

    QFrame *card = makeDialogCard(tab);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(makeSectionTitle(tr("RF settings"), card));

    m_stateBanner = makeBanner(QStringLiteral("stateBanner"), card);
    auto *stateLayout = new QHBoxLayout(m_stateBanner);
    stateLayout->setContentsMargins(12, 8, 12, 8);
    // updateRfPageState uses this pointer as its sign that the tab exists. Once it is set, that
    // method uses the banners, the tree and the manual panel without further checks, so they all
    // have to be created in this same method.
    m_stateLabel = new kivo::WrapLabel(m_stateBanner);
    m_stateLabel->setAlignment(Qt::AlignCenter);
    stateLayout->addWidget(m_stateLabel);
    m_stateBanner->hide();
    cardLayout->addWidget(m_stateBanner);

    m_errorBanner = new QFrame(card);
    m_errorBanner->setObjectName(QStringLiteral("errorBanner"));
    m_errorBanner->setStyleSheet(QStringLiteral("QFrame#errorBanner { background: #FDE8E8; border-radius: 12px; }"
                                                "QFrame#errorBanner QLabel { color: #C81F24; font-weight: 500; }"));
    auto *errorLayout = new QHBoxLayout(m_errorBanner);
    errorLayout->setContentsMargins(12, 8, 12, 8);
    errorLayout->setSpacing(12);
    m_errorLabel = new kivo::WrapLabel(m_errorBanner);
    // The text comes from the manager's error message, so it is shown literally; automatic format
    // detection could read parts of it as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(m_errorLabel, 1);
    m_retry = new QPushButton(tr("Retry"), m_errorBanner);
    m_retry->setProperty("danger", true);
    connect(m_retry, &QPushButton::clicked, this, &TransmissionView::onRetryClicked);
    errorLayout->addWidget(m_retry);
    m_errorBanner->hide();
    cardLayout->addWidget(m_errorBanner);

    m_discoveringLabel = new QLabel(tr("Discovering parameters…"), card);
    m_discoveringLabel->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt; padding: 4px 0;"));
    m_discoveringLabel->setAlignment(Qt::AlignCenter);
    m_discoveringLabel->hide();
    cardLayout->addWidget(m_discoveringLabel);

    m_useManual = new QPushButton(tr("Use manual settings"), card);
    m_useManual->setProperty("link", true);
    m_useManual->setCursor(Qt::PointingHandCursor);
    connect(m_useManual, &QPushButton::clicked, this, &TransmissionView::onUseManualClicked);
    m_useManual->hide();
    cardLayout->addWidget(m_useManual, 0, Qt::AlignHCenter);

    // The downcast holds because buildManualPanel creates a QFrame, though it returns it as a
    // QWidget. Changing the panel's class there would break this line.
    m_manualPanel = static_cast<QFrame *>(buildManualPanel(card));
    m_manualPanel->hide();
    cardLayout->addWidget(m_manualPanel);

    m_tree = new QTreeWidget(card);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Setting"), tr("Value")});
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(false);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setMinimumHeight(280);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    cardLayout->addWidget(m_tree, 1);

    m_applyBar = makeBanner(QStringLiteral("applyBar"), card);
    auto *applyLayout = new QHBoxLayout(m_applyBar);
    applyLayout->setContentsMargins(12, 8, 12, 8);
    applyLayout->setSpacing(10);
    m_applyLabel = new QLabel(m_applyBar);
    applyLayout->addWidget(m_applyLabel, 1);
    m_discard = new QPushButton(tr("Discard"), m_applyBar);
    m_discard->setProperty("small", true);
    connect(m_discard, &QPushButton::clicked, this, &TransmissionView::discardPendingChanges);
    applyLayout->addWidget(m_discard);
    // The doubled ampersand shows as a single "&"; one alone would turn the next character into a
    // keyboard mnemonic.
    m_apply = new QPushButton(tr("Apply && restart"), m_applyBar);
    m_apply->setProperty("primary", true);
    m_apply->setProperty("small", true);
    connect(m_apply, &QPushButton::clicked, this, &TransmissionView::applyPendingChanges);
    applyLayout->addWidget(m_apply);
    m_applyBar->hide();
    cardLayout->addWidget(m_applyBar);

    m_appliedLabel = new QLabel(tr("✓ Configuration applied"), card);
    m_appliedLabel->setStyleSheet(QStringLiteral("color: #12A66A; font-weight: bold; padding: 6px 2px;"));
    m_appliedLabel->hide();
    cardLayout->addWidget(m_appliedLabel);
    cardLayout->addStretch();
    layout->addWidget(card, 1);

    QFrame *wifi = makeDialogCard(tab);
    auto *wifiLayout = new QVBoxLayout(wifi);
    wifiLayout->setContentsMargins(16, 16, 16, 16);
    wifiLayout->setSpacing(8);
    wifiLayout->addWidget(makeSectionTitle(tr("WiFi update mode"), wifi));
    auto *wifiHint = new kivo::WrapLabel(
        tr("For ExpressLRS firmware updates. Power-cycle the device afterwards to drive again."), wifi);
    wifiHint->setProperty("role", QStringLiteral("muted"));
    wifiLayout->addWidget(wifiHint);
    auto *wifiRow = new QHBoxLayout;
    wifiRow->setSpacing(8);
    addWifiModeButton(tr("ORN Transmitter"), false, wifiRow);
    addWifiModeButton(tr("ORN Receiver"), true, wifiRow);
    wifiRow->addStretch();
    wifiLayout->addLayout(wifiRow);
    layout->addWidget(wifi);
}

// Builds one grid row per table entry: name, editor and an initially hidden "unsaved" mark. The
// matching ManualRow is appended in the same pass, so grid row r is also entry r of m_manualRows.
// That holds as long as the list is empty on entry.
QWidget *TransmissionView::buildManualPanel(QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("manualPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#manualPanel { background: transparent; }"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QFrame *banner = makeBanner(QStringLiteral("manualBanner"), panel);
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(12, 8, 12, 8);
    auto *bannerText = new kivo::WrapLabel(
        tr("Manual mode — settings can't be read back on this transmitter. Values shown "
           "are defaults; changes are sent blind."),
        banner);
    bannerText->setAlignment(Qt::AlignCenter);
    bannerLayout->addWidget(bannerText);
    layout->addWidget(banner);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const QList<ManualRfSetting> &table = manualRfSettings();
    for (int r = 0; r < table.size(); ++r) {
        const ManualRfSetting &s = table.at(r);
        auto *name = new QLabel(s.name, panel);
        name->setStyleSheet(QStringLiteral("color: #0F1720; font-size: 10pt;"));
        grid->addWidget(name, r, 0);
        auto *editor = new QComboBox(panel);
        // The option's position is stored as item data, and stageManualSetting reads it back as
        // the value to send.
        for (int i = 0; i < s.options.size(); ++i)
            editor->addItem(s.options.at(i), i);
        // The range check leaves the first option selected when a table entry has a default
        // outside its list.
        if (s.defaultIndex >= 0 && s.defaultIndex < editor->count())
            editor->setCurrentIndex(s.defaultIndex);
        grid->addWidget(editor, r, 1);
        auto *unsaved = new QLabel(panel);
        unsaved->setStyleSheet(QStringLiteral("color: #12A66A; font-size: 9pt; font-weight: bold;"));
        unsaved->setMinimumWidth(56);
        unsaved->hide();
        grid->addWidget(unsaved, r, 2);
        // Connected after the default has been selected. This signal also fires for changes made
        // in code, so connecting earlier would stage the defaults as unsaved changes while the
        // panel is still being built.
        connect(editor, &QComboBox::currentIndexChanged, this, [this, r] { stageManualSetting(r); });
        m_manualRows.append({s.fieldId, editor, unsaved, s.defaultIndex});
    }
    layout->addLayout(grid);

    m_manualHint = new QLabel(tr("Press Start Configuring to send RF settings."), panel);
    m_manualHint->setStyleSheet(QStringLiteral("color: #5B6675; font-size: 9pt; padding: 4px 0;"));
    m_manualHint->setAlignment(Qt::AlignCenter);
    m_manualHint->hide();
    layout->addWidget(m_manualHint);
    return panel;
}

// Derives the page state afresh from the manager, the controller, the engage timer, m_manual and
// m_errorText, then adjusts the widgets to match. Handlers change those inputs first and call this
// last, so no handler has to know the previous state.
void TransmissionView::updateRfPageState()
{
    const bool configMode = m_controller && m_controller->isConfigModeActive();
    RfPageState state = Idle;
    // The first match wins, so the order matters. A running discovery hides everything else. The
    // engage wait comes before Ready, so results of an earlier discovery are not offered for
    // editing while the module is being engaged. Manual comes before Error: when onManagerError
    // sets both the text and m_manual, the manual panel appears and not the error banner.
    if (m_manager && m_manager->isDiscovering())
        state = Discovering;
    else if (configMode && m_engageTimer->isActive())
        state = Engaging;
    else if (m_manager && m_manager->state() == ElrsParameterManager::Ready)
        state = configMode ? Editable : ReadOnly;
    else if (m_manual)
        state = Manual;
    else if (!m_errorText.isEmpty())
        state = Error;
    // Stored even when the tab is not built yet, because updateTreeEditors, updatePendingBar and
    // the write handlers read it.
    m_rfState = state;
    if (!m_stateLabel)
        return; // shown when its tab is built

    // An empty text doubles as "no banner". States without a text here leave it empty, and the
    // visibility below follows from that.
    QString banner;
    if (state == Idle)
        banner = tr("Press Start Configuring to read RF settings.");
    else if (state == Engaging)
        banner = tr("Engaging ELRS module… (a few seconds)");
    else if (state == ReadOnly)
        banner = tr("Config mode stopped — settings shown from last discovery. Press Start Configuring to make "
                    "changes.");
    m_stateLabel->setText(banner);
    m_stateBanner->setVisible(!banner.isEmpty());

    m_errorLabel->setText(m_errorText);
    m_errorBanner->setVisible(state == Error);
    // Matches the guard in onRetryClicked, which ignores a click outside config mode; the tooltip
    // tells the user why the button is disabled.
    m_retry->setEnabled(configMode);
    m_retry->setToolTip(configMode ? QString() : tr("Start configuring to retry"));

    m_discoveringLabel->setText(m_discoveringText.isEmpty() ? tr("Discovering parameters…") : m_discoveringText);
    m_discoveringLabel->setVisible(state == Discovering);
    m_useManual->setVisible(state == Discovering || state == Error);

    m_tree->setVisible(state == Editable || state == ReadOnly);
    updateTreeEditors();

    m_manualPanel->setVisible(state == Manual);
    // The manual panel stays visible after config mode ends, because leaving it does not reset
    // m_manual. The editors are then disabled and the hint below asks the user to start
    // configuring again.
    for (const ManualRow &row : std::as_const(m_manualRows))
        row.editor->setEnabled(configMode);
    m_manualHint->setVisible(state == Manual && !configMode);

    updatePendingBar();
}

void TransmissionView::updateConfigureButton()
{
    if (!m_configure)
        return;
    if (!m_controller) {
        m_configure->setEnabled(false);
        return;
    }
    const bool configMode = m_controller->isConfigModeActive();
    m_configure->setText(configMode ? tr("Stop configuring") : tr("Start configuring"));
    // While config mode is active the button stays enabled, since it is then the way to stop.
    // Otherwise a running transmission blocks it, and the tooltip says so.
    const bool enabled = configMode || !m_controller->isRunning();
    m_configure->setEnabled(enabled);
    m_configure->setToolTip(enabled ? QString() : tr("Stop transmission first"));
}

// Also called by rebuildParameterTree, because newly created editors are enabled by default and
// have to be brought in line with the current state.
void TransmissionView::updateTreeEditors()
{
    if (!m_tree)
        return;
    const bool editable = m_rfState == Editable;
    for (QComboBox *editor : m_tree->findChildren<QComboBox *>())
        editor->setEnabled(editable);
}

void TransmissionView::updatePendingBar()
{
    if (!m_applyBar)
        return;
    // Both kinds of change share one bar, so two tree changes and one manual change show as 3. The
    // maps hold one entry per setting, so changing the same setting twice counts once.
    const int count = m_pendingParams.size() + m_pendingManual.size();
    m_applyBar->setVisible((m_rfState == Editable || m_rfState == Manual) && count > 0);
    m_applyLabel->setText(tr("%n unsaved change(s)", nullptr, count));
}

// Only requests the switch. The button text and the page state are updated in onConfigModeChanged.
void TransmissionView::onConfigureClicked()
{
    if (!m_controller)
        return;
    if (m_controller->isConfigModeActive())
        m_controller->stopConfigMode();
    else
        m_controller->startConfigMode();
}

// Drops staged changes in both directions, so nothing chosen in one config session carries over
// into the next. Entering also forgets manual mode and the last error, then starts the engage
// timer, whose timeout begins discovery. Leaving stops the timer so that a pending timeout does
// not start a discovery.
void TransmissionView::onConfigModeChanged(bool active)
{
    clearPendingChanges();
    if (active) {
        m_manual = false;
        m_errorText.clear();
        // Skipped when discovery is already running or the wait has begun; starting an active
        // QTimer again would restart its interval.
        if (m_manager && !m_manager->isDiscovering() && !m_engageTimer->isActive())
            m_engageTimer->start();
    } else {
        m_engageTimer->stop();
    }
    updateConfigureButton();
    updateRfPageState();
}

// Conditions are checked again because config mode may have ended, or a discovery may have begun,
// during the wait. The page is updated in either case, since the end of the wait can itself change
// the state.
void TransmissionView::onEngageTimeout()
{
    if (m_manager && m_controller && m_controller->isConfigModeActive()) {
        if (!m_manager->isDiscovering()) {
            m_manual = false;
            m_errorText.clear();
            m_manager->startDiscovery();
        }
    }
    updateRfPageState();
}

void TransmissionView::onRunningChanged(bool)
{
    updateConfigureButton();
    updateRfPageState();
}

// Empties the tree at once, which also destroys the row widgets, so old values are not shown while
// new ones are being read.
void TransmissionView::onDiscoveryStarted()
{
    m_errorText.clear();
    m_discoveringText.clear();
    if (m_tree)
        m_tree->clear();
    updateRfPageState();
}

void TransmissionView::onDiscoveryProgress(int done, int total)
{
    // With a total below 1 the text stays empty and updateRfPageState falls back to the wording
    // without numbers. With 3 done of 12 it reads "3 / 12".
    m_discoveringText = total < 1 ? QString() : tr("Discovering parameters… %1 / %2").arg(done).arg(total);
    updateRfPageState();
}

// The tree is rebuilt before the staged changes are dropped and the page state is worked out, so
// the final update acts on the new editors.
void TransmissionView::onDiscoveryComplete()
{
    m_manual = false;
    m_errorText.clear();
    rebuildParameterTree();
    clearPendingChanges();
    refreshFromController();
    updateRfPageState();
}

// Needs no flags of its own: with discovery over, updateRfPageState falls through to whichever
// state the remaining inputs give, such as Error if a message was stored during the discovery.
void TransmissionView::onDiscoveryAborted()
{
    updateRfPageState();
}

// Switches to manual mode only when there is no finished parameter list and no discovery in
// progress. With a list at hand the tree stays in use, and during a discovery the message is kept
// while the progress text stays on screen.
void TransmissionView::onManagerError(const QString &message)
{
    m_errorText = message;
    if (m_manager && m_manager->state() != ElrsParameterManager::Ready && !m_manager->isDiscovering())
        m_manual = true;
    updateRfPageState();
}

// Starts discovery directly, without the engage wait, because config mode is required to be active
// already.
void TransmissionView::onRetryClicked()
{
    if (!m_manager || !m_controller || !m_controller->isConfigModeActive())
        return;
    m_manual = false;
    m_errorText.clear();
    m_manager->startDiscovery();
    updateRfPageState();
}

// The abort comes first, so the flags set afterwards override whatever the manager's signals
// change during that call.
void TransmissionView::onUseManualClicked()
{
    if (m_manager && m_manager->isDiscovering())
        m_manager->abortDiscovery();
    m_manual = true;
    m_errorText.clear();
    updateRfPageState();
}

// Fills the tree in three passes: folders, then parameters without a known folder, then those
// inside folders. Folder items must exist before their children, whatever order the manager lists
// them in. Folders are themselves placed at top level even if they have a parent.
void TransmissionView::rebuildParameterTree()
{
    if (!m_tree || !m_manager)
        return;
    m_tree->clear();
    const QVector<ElrsParameter> &params = m_manager->parameters();
    QHash<int, QTreeWidgetItem *> folders;
    for (const ElrsParameter &p : params) {
        if (p.type != ElrsParameter::Folder)
            continue;
        // Constructed with the tree as parent so that it already belongs to a view; spanning and
        // expanding have no effect on an item outside one.
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, p.name);
        item->setFirstColumnSpanned(true);
        QFont bold = item->font(0);
        bold.setWeight(QFont::Bold);
        item->setFont(0, bold);
        item->setExpanded(true);
        // A later folder of the same id keeps the first one's item.
        if (!folders.contains(p.id))
            folders.insert(p.id, item);
    }
    // Commands, and the parameter named "Bind", are left out of the tree; folders were handled in
    // the pass above.
    auto shown = [](const ElrsParameter &p) {
        return p.type != ElrsParameter::Folder && p.type != ElrsParameter::Command && p.name != QLatin1String("Bind");
    };
    for (const ElrsParameter &p : params) {
        // Parent 0 means top level. A parameter whose parent id matches no folder is put there
        // too, so it remains reachable instead of vanishing.
        if (shown(p) && (p.parent == 0 || !folders.contains(p.parent)))
            addParameterItem(p, nullptr);
    }
    for (const ElrsParameter &p : params) {
        if (shown(p) && p.parent != 0 && folders.contains(p.parent))
            addParameterItem(p, folders.value(p.parent));
    }
    updateTreeEditors();
}

// A writable selection with at least one option gets a row widget holding an editor and a status
// label; anything else becomes plain text. A null folder places the item at top level.
void TransmissionView::addParameterItem(const ElrsParameter &param, QTreeWidgetItem *folder)
{
    auto *item = folder ? new QTreeWidgetItem(folder) : new QTreeWidgetItem(m_tree);
    item->setText(0, param.name);
    if (param.type == ElrsParameter::TextSelection && !param.readOnly && !param.options.isEmpty()) {
        auto *row = new QWidget(m_tree);
        row->setProperty("paramName", param.name);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(8);
        auto *editor = new QComboBox(row);
        editor->setProperty("paramName", param.name);
        for (const ElrsParameterOption &o : param.options)
            editor->addItem(o.label, o.index);
        // Without a match the editor stays on its first entry, so it then does not show the
        // reported value.
        const int current = editor->findData(param.currentValue);
        if (current >= 0)
            editor->setCurrentIndex(current);
        const QString name = param.name;
        // activated fires for user choices and not for changes made in code, so setting values
        // here stages nothing. The signal delivers a position, which itemData turns into the
        // option's own index. Capturing the editor is fine because the connection ends when that
        // editor is destroyed.
        connect(editor, &QComboBox::activated, this,
                [this, editor, name](int i) { onComboActivated(name, editor->itemData(i).toInt()); });
        layout->addWidget(editor, 1);
        auto *pending = new QLabel(row);
        pending->setObjectName(QStringLiteral("pendingLabel"));
        pending->setStyleSheet(PendingMuted);
        pending->hide();
        layout->addWidget(pending);
        // The tree takes ownership of the row and deletes it with the item, which is why delayed
        // code guards its label pointers.
        m_tree->setItemWidget(item, 1, row);
        return;
    }
    // Read-only display: the label of the matching option if there is one, otherwise the number,
    // followed by the unit. A value of 100 with the unit "mW" and no label reads "100 mW".
    QString text;
    if (param.type == ElrsParameter::TextSelection) {
        for (const ElrsParameterOption &o : param.options) {
            if (o.index == param.currentValue) {
                text = o.label;
                break;
            }
        }
    }
    if (text.isEmpty())
        text = QString::number(param.currentValue);
    if (!param.units.isEmpty())
        text += QLatin1Char(' ') + param.units;
    item->setText(1, text);
    item->setForeground(1, kivo::theme::inkSecondary);
}

void TransmissionView::onComboActivated(const QString &paramName, int optionIndex)
{
    if (!m_manager)
        return;
    const ElrsParameter *p = m_manager->parameter(paramName);
    // Going back to the value the manager holds removes the entry, so it no longer counts as
    // unsaved. With 2 current, choosing 4 stages 4 and choosing 2 again clears it. If the manager
    // does not know the parameter, the choice is staged regardless.
    if (p && optionIndex == p->currentValue)
        m_pendingParams.remove(paramName);
    else
        m_pendingParams.insert(paramName, optionIndex);
    if (QLabel *label = rowPendingLabel(findParameterRow(m_tree, paramName))) {
        if (m_pendingParams.contains(paramName)) {
            label->setText(tr("(unsaved)"));
            label->setStyleSheet(PendingWarn);
            label->show();
        } else {
            label->hide();
        }
    }
    updatePendingBar();
}

// A choice is staged even when it equals the default, as there is no read-back value to compare it
// with. The map is keyed by field id, so a later choice replaces the earlier one.
void TransmissionView::stageManualSetting(int row)
{
    if (row < 0 || row >= m_manualRows.size())
        return;
    const ManualRow &r = m_manualRows.at(row);
    m_pendingManual.insert(r.fieldId, r.editor->currentData().toInt());
    updatePendingBar();
    r.unsaved->setText(tr("unsaved"));
    r.unsaved->setStyleSheet(QStringLiteral("color: #D98A00; font-size: 9pt; font-weight: bold;"));
    r.unsaved->show();
}

// Sends both kinds of staged change, then leaves config mode after a delay. Tree changes go
// through writeParameter and are tracked until confirmed or timed out; manual ones are sent raw
// with no tracking. The hash gives no defined order for the writes.
void TransmissionView::applyPendingChanges()
{
    if (!m_manager || (m_pendingParams.isEmpty() && m_pendingManual.isEmpty()))
        return;
    // Moved into a local before writing, so handlers that run during a write can alter the member
    // without disturbing the loop, and the bar count is already zero afterwards.
    const QHash<QString, int> params = std::exchange(m_pendingParams, {});
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        writeParameter(it.key(), it.value());
    const QHash<int, int> manual = std::exchange(m_pendingManual, {});
    for (auto it = manual.cbegin(); it != manual.cend(); ++it)
        m_manager->writeParamRaw(static_cast<quint8>(it.key()), it.value());
    for (const ManualRow &row : std::as_const(m_manualRows))
        row.unsaved->hide();
    updatePendingBar();
    QTimer::singleShot(m_timings.applyDelayMs, this, &TransmissionView::finishApply);
}

void TransmissionView::finishApply()
{
    if (m_controller)
        m_controller->stopConfigMode();
    // Shown after the stop request: if that leads to onConfigModeChanged within the call,
    // clearPendingChanges hides this label, and showing it first would lose the message.
    m_appliedLabel->show();
    QPointer<QLabel> label = m_appliedLabel;
    QTimer::singleShot(m_timings.appliedLabelMs, this, [label] {
        if (label)
            label->hide();
    });
}

// Records the write as in flight, locks the row, then hands the value to the manager. It ends in
// onParameterUpdated on confirmation, in onWriteTimeout if none comes, or below if the manager
// refuses at once.
void TransmissionView::writeParameter(const QString &name, int optionIndex)
{
    if (!m_manager)
        return;
    const ElrsParameter *p = m_manager->parameter(name);
    if (p && p->currentValue == optionIndex)
        return;
    int previous = p ? p->currentValue : optionIndex;
    // A second write before the first is settled keeps the original fallback. Going from 2 to 5
    // stores 2; writing 7 while that is open still stores 2, so a failure returns to 2 and not to
    // the unconfirmed 5.
    if (m_writesInFlight.contains(name))
        previous = m_writesInFlight.value(name).second;
    // In flight before the call: the manager may confirm inside it.
    m_writesInFlight.insert(name, {optionIndex, previous});

    QWidget *row = findParameterRow(m_tree, name);
    if (QComboBox *editor = rowEditor(row))
        editor->setEnabled(false);
    if (QLabel *label = rowPendingLabel(row)) {
        label->setText(tr("(pending…)"));
        label->setStyleSheet(PendingMuted);
        label->show();
    }

    if (m_manager->setParameterByIndex(name, optionIndex)) {
        QTimer::singleShot(m_timings.writeWatchdogMs, this, [this, name] { onWriteTimeout(name); });
        return;
    }
    m_writesInFlight.remove(name);
    // Looked up again because the manager call may run handlers that clear the tree, after which
    // the earlier row pointer would be invalid.
    row = findParameterRow(m_tree, name);
    if (QComboBox *editor = rowEditor(row)) {
        selectData(editor, previous);
        editor->setEnabled(m_rfState == Editable);
    }
    if (QLabel *label = rowPendingLabel(row))
        showTimedLabel(label, tr("Write refused"), PendingError);
}

// Settles a write in either direction. On success the editor takes the value the manager now
// holds, which need not be the one requested; on failure it returns to the stored previous value.
// Without a row the bookkeeping is still cleared.
void TransmissionView::finishWrite(const QString &name, bool ok)
{
    // Has to be read before the entry is removed. Both callers check that the write is in flight,
    // so the 0 is not reached through them.
    const int previous = m_writesInFlight.contains(name) ? m_writesInFlight.value(name).second : 0;
    m_writesInFlight.remove(name);
    QWidget *row = findParameterRow(m_tree, name);
    if (!row)
        return;
    if (QComboBox *editor = rowEditor(row)) {
        const ElrsParameter *p = m_manager ? m_manager->parameter(name) : nullptr;
        if (ok && p)
            selectData(editor, p->currentValue);
        else if (!ok)
            selectData(editor, previous);
        editor->setEnabled(m_rfState == Editable);
    }
    if (QLabel *label = rowPendingLabel(row)) {
        if (ok)
            label->hide();
        else
            showTimedLabel(label, tr("Write failed"), PendingError);
    }
}

void TransmissionView::showTimedLabel(QLabel *label, const QString &text, const QString &style)
{
    label->setText(text);
    label->setStyleSheet(style);
    label->show();
    // The label can be deleted by a tree rebuild before the timer fires; the guard then reads as
    // null and nothing is touched.
    QPointer<QLabel> guard = label;
    QTimer::singleShot(MessageMs, this, [guard, text] {
        // A later message in the same label keeps its own time.
        if (guard && guard->text() == text)
            guard->hide();
    });
}

// An update for a name in flight is taken as its confirmation, whatever value it carries. This can
// happen inside setParameterByIndex, which is why writeParameter registers the write beforehand.
void TransmissionView::onParameterUpdated(const QString &name)
{
    if (m_writesInFlight.contains(name)) {
        finishWrite(name, true);
        return;
    }
    if (name == QLatin1String("TX Power") || name == QLatin1String("Max Power"))
        refreshFromController();
}

// The timer is not cancelled when a write is confirmed, so a timeout for a name no longer in
// flight is simply ignored.
void TransmissionView::onWriteTimeout(const QString &paramName)
{
    if (m_writesInFlight.contains(paramName))
        finishWrite(paramName, false);
}

// Puts tree editors back to the values the manager holds and staged manual editors back to their
// table defaults. Manual rows without a staged change are left alone.
void TransmissionView::discardPendingChanges()
{
    for (auto it = m_pendingParams.cbegin(); it != m_pendingParams.cend(); ++it) {
        QWidget *row = findParameterRow(m_tree, it.key());
        if (!row)
            continue;
        const ElrsParameter *p = m_manager ? m_manager->parameter(it.key()) : nullptr;
        if (QComboBox *editor = rowEditor(row); editor && p)
            selectData(editor, p->currentValue);
        if (QLabel *label = rowPendingLabel(row))
            label->hide();
    }
    m_pendingParams.clear();
    for (const ManualRow &row : std::as_const(m_manualRows)) {
        if (!m_pendingManual.contains(row.fieldId))
            continue;
        if (row.defaultIndex >= 0 && row.defaultIndex < row.editor->count()) {
            // Manual editors react to changes made in code, so without the blocker this reset
            // would stage the default as a new change.
            const QSignalBlocker block(row.editor);
            row.editor->setCurrentIndex(row.defaultIndex);
        }
        row.unsaved->hide();
    }
    m_pendingManual.clear();
    updatePendingBar();
}

// Forgets staged changes without moving the editors back, unlike discardPendingChanges. It can run
// before the tab is built: the list of manual rows is then empty and the label is checked.
void TransmissionView::clearPendingChanges()
{
    m_pendingParams.clear();
    m_pendingManual.clear();
    for (const ManualRow &row : std::as_const(m_manualRows))
        row.unsaved->hide();
    if (m_appliedLabel)
        m_appliedLabel->hide();
    updatePendingBar();
}

void TransmissionView::addWifiModeButton(const QString &text, bool receiver, QHBoxLayout *row)
{
    // When buildRfTab calls this, the row is not yet part of another layout and has no parent
    // widget. The button therefore starts without a parent and receives one when the row is added
    // to the card's layout.
    auto *button = new QPushButton(text, row->parentWidget());
    connect(button, &QPushButton::clicked, this, [this, receiver] { confirmWifiMode(receiver); });
    m_wifiButtons.append(button);
    row->addWidget(button);
}

void TransmissionView::updateWifiButtons()
{
    // Requires a serial connection, no running transmission and no switch already under way. A
    // missing controller disables both buttons.
    const bool enabled = m_controller && m_controller->isSerialConnected() && !m_controller->isRunning()
                         && !m_controller->isWifiModeSwitching();
    for (QPushButton *button : std::as_const(m_wifiButtons))
        button->setEnabled(enabled);
}

void TransmissionView::confirmWifiMode(bool receiver)
{
    const QString text
        = receiver ? tr("Put the ORN Receiver in WiFi update mode? The car must be on and linked; the link drops "
                        "until you power-cycle the car.")
                   : tr("Put the transmitter's radio in WiFi update mode? The car can't be driven until you "
                        "power-cycle the transmitter.");
    if (QMessageBox::question(this, tr("WiFi update mode"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Checked after the question, because the dialog runs its own event loop and the controller
    // may have changed while it was open.
    if (!m_controller)
        return;
    QString message;
    if (!m_controller->enterElrsWifiMode(receiver, &message))
        QMessageBox::warning(this, tr("WiFi update mode"), message, QMessageBox::Ok);
}

void TransmissionView::onWifiModeSent(bool receiver)
{
    // Done before the message box, which blocks this method until it is closed; otherwise the
    // buttons would keep their old state behind it.
    updateWifiButtons();
    QMessageBox::information(this, tr("WiFi update mode"),
                             receiver ? tr("The ORN Receiver is switching to WiFi update mode. Power-cycle the car "
                                           "when you're done.")
                                      : tr("The transmitter's radio is in WiFi update mode. Power-cycle the "
                                           "transmitter when you're done."));
}

} // namespace velarc
