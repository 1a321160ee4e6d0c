/*
 * Builds the race control page and keeps it matched to the station records held by race control.
 * Data flows one way: refresh() reads the records on a timer and writes counts, cap buttons,
 * button states and cards, so the page keeps no copy of a car's state. Clicks flow the other way,
 * as commands sent to all cars, and their effect shows once the records change. When the set of
 * stations changes, rebuildCards() brings the grid in line and then calls refresh(). The resume
 * timer is the one piece of state the page owns: while it runs, Resume all is armed.
 */
#include "race/ui/racecontrolpage.h"

#include "kivoui/card.h"
#include "kivoui/kithelpers.h"
#include "kivoui/pill.h"
#include "kivoui/responsivegrid.h"
#include "kivoui/theme.h"
#include "kivoui/toast.h"
#include "race/racecontrol.h"
#include "race/ui/racecarcard.h"
#include "race/ui/racedisplay.h"

#include <QBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

using kivo::setTextIfChanged;

namespace velarc {

namespace {

// The number label comes from the caller, which keeps the pointer so refresh() can rewrite it
// later. The returned layout has no parent until the caller adds it to a row.
QVBoxLayout *countColumn(QLabel *number, const QString &caption, QWidget *parent)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(number);
    column->addWidget(kivo::makeLabel(caption, "muted", parent));
    return column;
}

// Repolishing restyles the widget, so it is done only on a change; refresh() calls this twice per
// tick. The validity test matters for the first call: an unset property also reads as an empty
// string, so without it an empty state would look already applied.
void setTxState(QWidget *button, const QString &state)
{
    const QVariant now = button->property("txState");
    if (!now.isValid() || now.toString() != state)
        kivo::setPropertyAndRepolish(button, "txState", state);
}

} // namespace

RaceControlPage::RaceControlPage(RaceControl *control, QWidget *parent)
    : QWidget(parent)
    , m_control(control)
{
    setObjectName(QStringLiteral("raceControlPage"));
    // Both timers are only configured here. The refresh timer starts in showEvent() and the
    // confirm timer on the first click in resumeAll().
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(RefreshIntervalMs);
    m_resumeConfirm = new QTimer(this);
    m_resumeConfirm->setSingleShot(true);
    m_resumeConfirm->setInterval(ResumeConfirmMs);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    // Has no parent until setWidget() hands it to the scroll area below. Cards are created as its
    // children later, in rebuildCards().
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("raceContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(8, 0, 8, 16);
    content->setSpacing(16);

    QLabel *intro = kivo::makeLabel(tr("Watch and control every car at once: stop all, speed caps, safety link."),
                                    "subline", m_content);
    intro->setContentsMargins(4, 0, 4, 0);
    content->addWidget(intro);

    // Counts and the safety link.
    auto *status = new kivo::Card(m_content, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(24);
    m_running = makeBoldLabel(QStringLiteral("0"), kivo::theme::successText, 28, status);
    m_running->setObjectName(QStringLiteral("runningCount"));
    m_stopped = makeBoldLabel(QStringLiteral("0"), kivo::theme::dangerText, 28, status);
    m_stopped->setObjectName(QStringLiteral("stoppedCount"));
    m_notReady = makeBoldLabel(QStringLiteral("0"), kivo::theme::inkMuted, 28, status);
    m_notReady->setObjectName(QStringLiteral("notReadyCount"));
    statusRow->addLayout(countColumn(m_running, tr("Running"), status));
    statusRow->addLayout(countColumn(m_stopped, tr("Stopped"), status));
    statusRow->addLayout(countColumn(m_notReady, tr("Not ready"), status));
    statusRow->addStretch(1);
    m_safetyPill = new kivo::Pill(status, kivo::Pill::Tag);
    m_safetyPill->setObjectName(QStringLiteral("safetyLinkPill"));
    m_safetyPill->setClickable(true);
    m_safetyPill->setToolTip(tr("Safety link: every car stops if this KIVO stops talking to it"));
    statusRow->addWidget(m_safetyPill, 0, Qt::AlignVCenter);
    QPushButton *stations = kivo::makeButton(tr("Stations"), false, status);
    stations->setObjectName(QStringLiteral("stationsButton"));
    statusRow->addWidget(stations, 0, Qt::AlignVCenter);
    status->bodyLayout()->addLayout(statusRow);
    content->addWidget(status);

    // The all-cars cap.
    auto *capCard = new kivo::Card(m_content, 1);
    m_capNote = kivo::makeLabel(QString(), "warning", capCard);
    m_capNote->setObjectName(QStringLiteral("allCarsCapNote"));
    capCard->bodyLayout()->addLayout(kivo::sectionHeader(
        tr("Speed cap · all cars"), tr("Every car's throttle is held to this. A car's own cap applies when it's lower."),
        m_capNote));
    auto *capRow = new QHBoxLayout;
    capRow->setSpacing(8);
    // 0 stands for no cap: setAllCarsCap() turns it into a disabled limiter, and refresh() checks
    // this button when the ready stations all report 0.
    for (int percent : {0, 75, 50, 30}) {
        QPushButton *button =
            kivo::makeButton(percent == 0 ? tr("Off") : QStringLiteral("%1%").arg(percent), false, capCard);
        button->setObjectName(QStringLiteral("allCarsCap%1").arg(percent));
        // A click flips a checkable button by itself; the refresh() at the end of setAllCarsCap()
        // puts the check marks back to the reported cap.
        button->setCheckable(true);
        button->setStyleSheet(QLatin1String(CapChoiceStyle));
        button->setMinimumHeight(40);
        capRow->addWidget(button, 1);
        m_capButtons.append({button, percent});
        connect(button, &QPushButton::clicked, this, [this, percent] { setAllCarsCap(percent); });
    }
    capCard->bodyLayout()->addLayout(capRow);
    content->addWidget(capCard);

    m_emptyCard = new kivo::Card(m_content, 1);
    m_emptyCard->setObjectName(QStringLiteral("noStationsCard"));
    m_emptyCard->bodyLayout()->setSpacing(10);
    m_emptyCard->bodyLayout()->addWidget(kivo::makeLabel(tr("No stations chosen"), "h2", m_emptyCard));
    QLabel *emptyText = kivo::makeWrapLabel(
        tr("Choose the transmitters in this venue, add one by IP, or scan this network for them."), "muted",
        m_emptyCard);
    m_emptyCard->bodyLayout()->addWidget(emptyText);
    QPushButton *choose = kivo::makeButton(tr("Choose stations"), true, m_emptyCard);
    choose->setObjectName(QStringLiteral("chooseStationsButton"));
    m_emptyCard->bodyLayout()->addWidget(choose, 0, Qt::AlignLeft);
    content->addWidget(m_emptyCard);

    m_grid = new kivo::ResponsiveGrid(CardMinColumnWidth, CardSpacing);
    content->addLayout(m_grid);

    QLabel *hint = kivo::makeWrapLabel(
        tr("Click a car for its own speed cap, reverse, steering trim and force feedback. "
           "A stopped car holds neutral throttle until resumed; steering keeps working."),
        "muted", m_content);
    hint->setContentsMargins(4, 0, 4, 0);
    content->addWidget(hint);
    content->addStretch(1);
    scroll->setWidget(m_content);

    // The bar sits in the outer layout, beside the scroll area and not inside it, so STOP ALL
    // stays in view however far the cards are scrolled.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("raceBottomBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 12, 8, 4);
    barRow->setSpacing(12);
    m_stopAll = kivo::makeButton(tr("■  STOP ALL"), false, bar);
    m_stopAll->setObjectName(QStringLiteral("stopAllButton"));
    QFont stopFont = kivo::uiFont(17, 700);
    stopFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_stopAll->setFont(stopFont);
    // Locked, the kit's button takes the page's own colour; its outline keeps it a button.
    m_stopAll->setStyleSheet(buttonFontRule(stopFont)
                             + QStringLiteral("QPushButton[txState=\"locked\"] { border: 1px solid #E1E6ED; }"));
    m_resumeAll = kivo::makeButton(tr("Resume all"), false, bar);
    m_resumeAll->setObjectName(QStringLiteral("resumeAllButton"));
    for (QPushButton *button : {m_stopAll, m_resumeAll}) {
        kivo::setPropertyAndRepolish(button, "big", true);
        button->setMinimumHeight(60);
    }
    kivo::setPropertyAndRepolish(m_stopAll, "txState", QStringLiteral("stop"));
    barRow->addWidget(m_stopAll, 2);
    barRow->addWidget(m_resumeAll, 1);
    outer->addWidget(bar);

    connect(m_refreshTimer, &QTimer::timeout, this, &RaceControlPage::refresh);
    // A single-shot timer is already inactive when it emits timeout, so this refresh() sees Resume
    // all as unarmed and restores its label.
    connect(m_resumeConfirm, &QTimer::timeout, this, &RaceControlPage::refresh);
    connect(m_control, &RaceControl::stationsChanged, this, &RaceControlPage::rebuildCards);
    connect(m_safetyPill, &kivo::Pill::clicked, this, &RaceControlPage::openStationsDialog);
    connect(stations, &QPushButton::clicked, this, &RaceControlPage::openStationsDialog);
    connect(choose, &QPushButton::clicked, this, &RaceControlPage::openStationsDialog);
    connect(m_stopAll, &QPushButton::clicked, this, &RaceControlPage::stopAll);
    connect(m_resumeAll, &QPushButton::clicked, this, &RaceControlPage::resumeAll);

    // Must come last: it fills the grid and then runs refresh(), which touches the labels, cap
    // buttons and bottom buttons created above.
    rebuildCards();
}

void RaceControlPage::setRefreshInterval(int ms)
{
    m_refreshTimer->setInterval(ms);
}

// If Resume all is armed at that moment, the running wait starts over with the new length.
void RaceControlPage::setResumeConfirmInterval(int ms)
{
    m_resumeConfirm->setInterval(ms);
}

void RaceControlPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The links open when the director first looks, not at program start.
    m_control->openIncludedStations();
    // The direct refresh() fills the page at once; the timer's first tick comes only after a full
    // interval.
    m_refreshTimer->start();
    refresh();
}

// Only the refresh timer stops. An armed Resume all keeps counting down while hidden, and its
// timeout still runs one refresh().
void RaceControlPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refreshTimer->stop();
}

// Sorts each included station into exactly one count. With four stations, one unsupported and one
// stopped, the page shows 2 running, 1 stopped and 1 not ready. The station pointers are used
// within this call and not kept.
void RaceControlPage::refresh()
{
    const QList<const RaceStation *> included = m_control->includedStations();
    int running = 0;
    int stopped = 0;
    int notReady = 0;
    QList<int> caps;
    for (int i = 0; i < included.size(); ++i) {
        const RaceStation *station = included.at(i);
        // The lookup gives null for a station that has no card yet, and such a station is still
        // counted. The index passed on is its place among the included stations.
        if (RaceCarCard *card = m_cards.value(station->id))
            card->refresh(i);
        if (!station->isLoungeSupported()) {
            ++notReady;
            continue;
        }
        if (station->isStopped())
            ++stopped;
        else
            ++running;
        // Stopped cars contribute their cap too; stations that are not ready do not, so they can't
        // make the caps look mixed.
        caps.append(station->pitLimiterPercent());
    }
    setTextIfChanged(m_running, QString::number(running));
    setTextIfChanged(m_stopped, QString::number(stopped));
    setTextIfChanged(m_notReady, QString::number(notReady));
    // isHidden() reads the card's own flag, whereas isVisible() would also be false whenever the
    // whole page is hidden.
    if (m_emptyCard->isHidden() != !included.isEmpty())
        m_emptyCard->setVisible(included.isEmpty());

    // caps.first() is reached only when the list has entries. Caps 50, 50, 75 are mixed, so shared
    // is -1 and no button is checked. Caps 50, 50 check the 50% button; 60, 60 check none, but the
    // note still reads 60%.
    const bool mixed = std::any_of(caps.cbegin(), caps.cend(), [&](int p) { return p != caps.first(); });
    const int shared = !caps.isEmpty() && !mixed ? caps.first() : -1;
    for (const auto &[button, percent] : m_capButtons) {
        // setChecked() doesn't emit clicked, so following the stations' caps sends no command back
        // to them.
        button->setChecked(percent == shared);
        button->setEnabled(!caps.isEmpty());
    }
    QString note;
    if (caps.isEmpty())
        note = QString();
    else if (mixed)
        note = tr("Mixed");
    else if (shared > 0)
        note = tr("Max %1% throttle").arg(shared);
    else
        note = tr("No limit");
    setTextIfChanged(m_capNote, note);

    const bool safety = m_control->watchdogEnabled();
    m_safetyPill->setText(safety ? tr("Safety link on") : tr("Safety link off"));
    m_safetyPill->setTone(safety ? kivo::Tone::Success : kivo::Tone::Neutral);
    m_safetyPill->setPulsing(safety);

    const bool anyReady = running + stopped > 0;
    m_stopAll->setEnabled(anyReady);
    setTxState(m_stopAll, anyReady ? QStringLiteral("stop") : QStringLiteral("locked"));

    const bool armed = m_resumeConfirm->isActive();
    m_resumeAll->setEnabled(stopped > 0);
    m_resumeAll->setText(armed ? tr("Click again to resume") : tr("Resume all"));
    // The "go" look needs both an armed timer and a stopped car, so it drops at once if the last
    // stopped car resumes during the wait.
    setTxState(m_resumeAll, armed && stopped > 0 ? QStringLiteral("go") : QString());
}

// Compares the grid with the included stations by count, order and card, and touches the layout
// only on a difference. Cards of stations that stay are reused. Going from A, B, C to C, A removes
// B and puts the existing C and A back in the new order.
void RaceControlPage::rebuildCards()
{
    QStringList ordered;
    for (const RaceStation *station : m_control->includedStations())
        ordered.append(station->id);

    // Equal counts are checked first, so itemAt(i) in the loop is never asked for an index past
    // the grid's end.
    bool same = m_grid->count() == ordered.size() && m_cards.size() == ordered.size();
    for (int i = 0; same && i < ordered.size(); ++i) {
        auto *card = qobject_cast<RaceCarCard *>(m_grid->itemAt(i)->widget());
        same = card && card->stationId() == ordered.at(i) && m_cards.value(ordered.at(i)) == card;
    }
    if (!same) {
        // takeAt() passes ownership of the layout item to the caller. Deleting the item leaves its
        // card alive, which is what allows reuse below.
        while (QLayoutItem *item = m_grid->takeAt(0))
            delete item;
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (!ordered.contains(it.key())) {
                // deleteLater() waits for the event loop, so the card is hidden now or it would
                // linger on screen outside the grid.
                it.value()->hide();
                it.value()->deleteLater();
                it = m_cards.erase(it);
            } else {
                ++it;
            }
        }
        for (const QString &id : ordered) {
            RaceCarCard *card = m_cards.value(id);
            if (!card) {
                card = new RaceCarCard(m_control, id, m_content);
                connect(card, &RaceCarCard::clicked, this, [this, id] { openCarDialog(id); });
                m_cards.insert(id, card);
            }
            m_grid->addWidget(card);
            // A child created after its parent is already on screen stays hidden until shown.
            card->show();
        }
    }
    // Runs even when the grid was left alone, since the records may have changed and cards need
    // their current index.
    refresh();
}

// Acts on the first click, without the confirmation resumeAll() asks for. The reply may arrive
// after the page is destroyed, hence the guarded pointer. Full success shows no toast; 3 of 5
// stopped does.
void RaceControlPage::stopAll()
{
    QPointer<RaceControlPage> page(this);
    m_control->commandAll(QStringLiteral("action_lounge_stop"), QJsonObject(), [page](int total, int ok) {
        if (!page)
            return;
        if (total == 0)
            kivo::showToast(page, tr("No cars online to stop"));
        else if (ok < total)
            kivo::showToast(page, tr("Stopped %1 of %2 cars — check the others").arg(ok).arg(total));
    });
}

// Takes two clicks: the first only arms the timer and sends nothing, the second sends the release
// if it comes before the timer runs out. A later click just arms it again.
void RaceControlPage::resumeAll()
{
    if (!m_resumeConfirm->isActive()) {
        m_resumeConfirm->start();
        refresh();
        return;
    }
    // Stopped before the closing refresh(), so the button returns to its unarmed label without
    // waiting for replies.
    m_resumeConfirm->stop();
    QPointer<RaceControlPage> page(this);
    m_control->commandAll(QStringLiteral("action_lounge_release"), QJsonObject(), [page](int total, int ok) {
        if (page && ok < total)
            kivo::showToast(page, tr("Resumed %1 of %2 cars").arg(ok).arg(total));
    });
    refresh();
}

void RaceControlPage::setAllCarsCap(int percent)
{
    // Turning the cap off sends no percent at all, only the disabled flag.
    const QJsonObject data = percent > 0 ? QJsonObject{{"enabled", true}, {"percent", percent}}
                                         : QJsonObject{{"enabled", false}};
    m_control->commandAll(QStringLiteral("set_lounge_pit_limiter"), data);
    // The buttons show what the stations report, not the click.
    refresh();
}

} // namespace velarc
