/*
 * Builds the dialog once in the constructor and afterwards redraws only its variable parts. The
 * station list keeps no copy of the data: rebuildList() throws the rows away and makes new ones
 * from race control whenever a station signal arrives, the search text changes or a Remove button
 * is armed. Adding and scanning are asynchronous; their callbacks hold a QPointer to the dialog,
 * because it may be gone when the reply comes. Scan results live in a layout of their own, so a
 * list rebuild leaves them alone.
 */
#include "race/ui/racestationsdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/kithelpers.h"
#include "kivoui/toast.h"
#include "kivoui/toggle.h"
#include "race/racecontrol.h"
#include "race/racestation.h"
#include "race/ui/racedisplay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

namespace {

// Empties a box; its widgets go later, since one of them may be the button
// whose click got us here.
void clearBox(QLayout *box)
{
    // takeAt() hands the item over to the caller, which is why it is deleted below. Hiding comes
    // first because a widget given to deleteLater() would otherwise stay on screen until the event
    // loop runs.
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout does not delete the widgets it arranges, so a nested one is emptied
        // before its item goes.
        if (QLayout *inner = item->layout())
            clearBox(inner);
        delete item;
    }
}

// Return in the search or address field must not press some other button.
QPushButton *plainButton(const QString &text, QWidget *parent)
{
    QPushButton *b = kivo::makeButton(text, false, parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// raceControl must not be null, since the constructor already reads the watchdog settings and the
// stations from it. The dialog does not own it, and it has to outlive the dialog's use of it.
RaceStationsDialog::RaceStationsDialog(RaceControl *raceControl, QWidget *parent)
    : QDialog(parent)
    , m_control(raceControl)
{
    setWindowTitle(tr("Race control stations"));
    setMinimumWidth(MinimumWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(12);

    auto *safety = new QHBoxLayout;
    auto *safetyText = new QVBoxLayout;
    safetyText->addWidget(kivo::makeLabel(tr("Safety link"), "h3", this));
    QLabel *explain = kivo::makeWrapLabel(tr("Every car stops by itself if it stops hearing this KIVO (KIVO closed, PC "
                                             "asleep, network down). Closing the KIVO switches it off first."),
                                          "muted", this);
    safetyText->addWidget(explain);
    safety->addLayout(safetyText, 1);
    m_safetyToggle = new kivo::Toggle(this);
    m_safetyToggle->setObjectName(QStringLiteral("safetyToggle"));
    m_safetyToggle->setChecked(m_control->watchdogEnabled());
    safety->addWidget(m_safetyToggle, 0, Qt::AlignVCenter);
    layout->addLayout(safety);
    // clicked comes from a press, not from setChecked(), so showing the stored setting above does
    // not write it back to race control.
    connect(m_safetyToggle, &QAbstractButton::clicked, this, [this](bool checked) { onSafetyToggled(checked); });

    auto *timeouts = new QHBoxLayout;
    timeouts->setSpacing(8);
    timeouts->addWidget(kivo::makeLabel(tr("Stop after"), "muted", this));
    for (int ms : TimeoutChoicesMs) {
        // Integer division: 2000 reads "2 s", but a choice of 1500 would read "1 s", so the
        // choices need to be whole seconds.
        QPushButton *b = plainButton(tr("%1 s").arg(ms / 1000), this);
        b->setObjectName(QStringLiteral("timeout%1").arg(ms));
        b->setCheckable(true);
        b->setStyleSheet(QString::fromLatin1(CapChoiceStyle));
        b->setMinimumHeight(32);
        timeouts->addWidget(b);
        // The buttons are in no exclusive group; this list lets checkTimeoutButton() keep at most
        // one of them checked.
        m_timeoutButtons.append({b, ms});
        connect(b, &QPushButton::clicked, this, [this, ms] { onTimeoutClicked(ms); });
    }
    timeouts->addStretch();
    // A stored timeout that is not among the choices leaves each button unchecked.
    checkTimeoutButton(m_control->watchdogTimeoutMs());
    layout->addLayout(timeouts);

    layout->addWidget(kivo::makeHairline(this));

    auto *header = new QHBoxLayout;
    m_listTitle = kivo::makeLabel(QString(), "h3", this);
    m_listTitle->setObjectName(QStringLiteral("listTitle"));
    header->addWidget(m_listTitle);
    header->addStretch();
    QPushButton *clear = plainButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setProperty("ghost", true);
    header->addWidget(clear);
    layout->addLayout(header);
    // The list is not rebuilt here; that is left to the station signals connected further down.
    connect(clear, &QPushButton::clicked, this, [this] { m_control->clearIncluded(); });

    QLabel *hint = kivo::makeWrapLabel(
        tr("Turn on the stations in this venue. Remove the ones that aren't yours anymore."), "muted", this);
    layout->addWidget(hint);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search name or IP"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    auto *listWidget = new QWidget(scroll);
    listWidget->setObjectName(QStringLiteral("stationList"));
    m_list = new QVBoxLayout(listWidget);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    // The layout has to be on the widget before setWidget(). rebuildList() later finds this widget
    // through m_list->parentWidget() and makes it the parent of the rows.
    scroll->setWidget(listWidget);
    layout->addWidget(scroll, 1);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(tr("Add by IP, e.g. 192.168.1.21"));
    addRow->addWidget(m_address, 1);
    m_add = plainButton(tr("Add"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    addRow->addWidget(m_add);
    m_scan = plainButton(tr("Scan network"), this);
    m_scan->setObjectName(QStringLiteral("scanButton"));
    addRow->addWidget(m_scan);
    layout->addLayout(addRow);
    connect(m_add, &QPushButton::clicked, this, [this] { addByAddress(); });
    connect(m_address, &QLineEdit::returnPressed, this, [this] { addByAddress(); });
    connect(m_scan, &QPushButton::clicked, this, [this] { scan(); });

    m_scanResults = new QVBoxLayout;
    m_scanResults->setSpacing(4);
    layout->addLayout(m_scanResults);

    // Either signal replaces each row, even when one station changed, so no code may hold on to a
    // row widget between events.
    connect(m_control, &RaceControl::stationsChanged, this, [this] { rebuildList(); });
    connect(m_control, &RaceControl::stationChanged, this, [this] { rebuildList(); });

    kivo::applyDialogChrome(this, tr("Safety link and which stations this KIVO controls"));
    // Runs after applyDialogChrome() so that buttons it may add are covered too. The row buttons
    // made later get the same setting from plainButton().
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // The layout guards the height (the rows must never overlap); the
    // content, not the window, keeps the minimum width then.
    if (auto *content = findChild<QWidget *>(QStringLiteral("kivoDialogContent")))
        content->setMinimumWidth(MinimumWidth);
    // Asks the dialog for its layout again instead of using the local variable, as the chrome step
    // may have put another one on the outside.
    if (QLayout *outer = this->layout())
        outer->setSizeConstraint(QLayout::SetMinimumSize);
    // Must come last: it uses m_listTitle, m_search and m_list, which are null until created
    // above.
    rebuildList();
}

void RaceStationsDialog::onSafetyToggled(bool checked)
{
    // setWatchdog() takes both settings at once, so each handler passes on the one it does not
    // change: this one takes the timeout from race control, and onTimeoutClicked() takes the
    // switch from the toggle.
    m_control->setWatchdog(checked, m_control->watchdogTimeoutMs());
}

void RaceStationsDialog::onTimeoutClicked(int ms)
{
    m_control->setWatchdog(m_safetyToggle->isChecked(), ms);
    // A checkable button flips itself on a click, so pressing the current choice would uncheck it.
    // Setting all of them again restores the mark and clears the old one.
    checkTimeoutButton(ms);
}

void RaceStationsDialog::checkTimeoutButton(int ms)
{
    for (const auto &[button, value] : m_timeoutButtons)
        button->setChecked(value == ms);
}

// Recreates the list in full: title, filter, order, then one row per station shown. The row
// handlers capture the station id by value and never the station itself, because the rows outlive
// this call while the pointers in shown are good only as long as race control's list stays
// unchanged.
void RaceStationsDialog::rebuildList()
{
    clearBox(m_list);

    const QList<RaceStation> &all = m_control->stations();
    const QStringList included = m_control->includedIds();
    // Counts stations present in the list, so an included id without a station does not add to the
    // total. The title ignores the search: with 5 stations, 2 of them included, it says 2 of 5
    // whatever is filtered out.
    const auto chosen = std::count_if(all.begin(), all.end(),
                                      [&included](const RaceStation &s) { return included.contains(s.id); });
    m_listTitle->setText(tr("Stations · %1 of %2 chosen").arg(chosen).arg(all.size()));

    const QString filter = m_search->text().trimmed();
    QList<const RaceStation *> shown;
    for (const RaceStation &s : all) {
        // An empty filter keeps each station. Otherwise a part of the name or host is enough, so
        // "1.21" also finds a host ending in "1.210".
        if (filter.isEmpty() || s.name.contains(filter, Qt::CaseInsensitive)
            || s.host.contains(filter, Qt::CaseSensitive))
            shown.append(&s);
    }
    // Included stations come first, and the stable sort keeps race control's order inside both
    // groups: A off, B on, C off, D on becomes B, D, A, C.
    std::stable_sort(shown.begin(), shown.end(), [&included](const RaceStation *a, const RaceStation *b) {
        return included.contains(a->id) && !included.contains(b->id);
    });

    QWidget *container = m_list->parentWidget();
    if (all.isEmpty() || shown.isEmpty()) {
        // An empty station list takes precedence over the filter, so the hint to add or scan
        // appears even with text in the search field.
        QLabel *empty = kivo::makeWrapLabel(all.isEmpty() ? tr("No stations yet. Add one by IP or scan the network.")
                                                          : tr("No station matches “%1”.").arg(filter),
                                            "muted", container);
        empty->setObjectName(QStringLiteral("emptyText"));
        m_list->addWidget(empty);
    }

    for (const RaceStation *s : shown) {
        const QString id = s->id;
        const bool isIncluded = included.contains(id);

        auto *row = new QFrame(container);
        row->setObjectName(QStringLiteral("stationRow"));
        row->setProperty("row", true);
        row->setProperty("stationId", id);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 6, 6, 6);
        h->setSpacing(10);

        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        QLabel *name = kivo::makeLabel(s->name, "body", row);
        name->setObjectName(QStringLiteral("stationName"));
        text->addWidget(name);
        // Only included stations show a status; the others show just their host.
        QLabel *line = kivo::makeLabel(
            isIncluded ? QStringLiteral("%1 · %2").arg(stationStatus(*s).text, s->host) : s->host, "muted", row);
        line->setObjectName(QStringLiteral("stationLine"));
        text->addWidget(line);
        h->addLayout(text, 1);

        QPushButton *remove = plainButton(tr("Remove"), row);
        remove->setObjectName(QStringLiteral("removeButton"));
        remove->setProperty("small", true);
        // Removal takes two presses. The first stores the id and rebuilds, which brings the row
        // back with this danger button; the second removes. There is a single armed id, so arming
        // another station disarms the former, and it survives rebuilds caused by signals.
        if (id == m_armedId) {
            remove->setProperty("danger", true);
            connect(remove, &QPushButton::clicked, this, [this, id] {
                // Disarmed before the removal, so a rebuild that the removal triggers finds
                // nothing armed.
                m_armedId.clear();
                m_control->removeStation(id);
            });
        } else {
            remove->setProperty("ghost", true);
            remove->setToolTip(tr("Forget this station on this PC"));
            connect(remove, &QPushButton::clicked, this, [this, id] {
                m_armedId = id;
                rebuildList();
            });
        }
        h->addWidget(remove);

        auto *toggle = new kivo::Toggle(row);
        toggle->setObjectName(QStringLiteral("includeToggle"));
        toggle->setChecked(isIncluded);
        h->addWidget(toggle);
        connect(toggle, &QAbstractButton::clicked, this,
                [this, id](bool checked) { m_control->setIncluded(id, checked); });

        m_list->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay together at the top. clearBox() removes it
    // with the rows, hence it is added on each rebuild.
    m_list->addStretch();
}

void RaceStationsDialog::addByAddress()
{
    const QString text = m_address->text().trimmed();
    if (text.isEmpty())
        return;
    // Disabled until the reply arrives; the callback is the one place that enables it again, on
    // success and failure alike.
    m_add->setEnabled(false);
    QPointer<RaceStationsDialog> self(this);
    // The text is captured by value, so the toast names the address that was tried even if the
    // field was edited meanwhile. After a failure the field keeps its content for another attempt.
    m_control->addStationByAddress(text, [self, text](bool ok) {
        if (!self)
            return;
        self->m_add->setEnabled(true);
        if (ok)
            self->m_address->clear();
        else
            kivo::showToast(self, tr("Couldn't reach %1 — check it's on and on this network").arg(text));
    });
}

void RaceStationsDialog::scan()
{
    // Only showScanResults() brings the button back, so scanNetwork() has to call back even when
    // it finds nothing.
    m_scan->setEnabled(false);
    m_scan->setText(tr("Scanning…"));
    clearBox(m_scanResults);
    QPointer<RaceStationsDialog> self(this);
    m_control->scanNetwork([self](const QList<QString> &results) {
        if (self)
            self->showScanResults(results);
    });
}

// Ends the scanning state and lists the hosts that race control does not know yet. An entry is a
// host, optionally followed by a bar and a version.
void RaceStationsDialog::showScanResults(const QList<QString> &results)
{
    m_scan->setEnabled(true);
    m_scan->setText(tr("Scan network"));
    clearBox(m_scanResults);

    QList<QPair<QString, QString>> fresh;
    for (const QString &result : results) {
        // Splits at the first bar: "host|1.2.27" gives host and 1.2.27, "a|b|c" gives a and "b|c",
        // and an entry without a bar is all host with an empty version.
        const qsizetype bar = result.indexOf(QLatin1Char('|'));
        const QString host = bar < 0 ? result : result.left(bar);
        const QString version = bar < 0 ? QString() : result.mid(bar + 1);
        // Begin and end come from two separate calls, so stations() must return a reference to one
        // and the same list. Hosts have to match exactly to count as known.
        const bool known = std::any_of(m_control->stations().begin(), m_control->stations().end(),
                                       [&host](const RaceStation &s) { return s.host == host; });
        if (!known)
            fresh.append({host, version});
    }

    if (fresh.isEmpty()) {
        // Separates a scan that found nothing from one that found only known stations.
        QLabel *note = kivo::makeLabel(results.isEmpty() ? tr("No stations found on this network.")
                                                         : tr("Every station found is already in the list."),
                                       "muted", this);
        note->setObjectName(QStringLiteral("scanNote"));
        m_scanResults->addWidget(note);
        return;
    }

    m_scanResults->addWidget(kivo::makeLabel(tr("Found on this network"), "h3", this));
    for (const auto &[host, version] : fresh) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("scanRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel *label = kivo::makeLabel(
            version.isEmpty() ? host : tr("%1 · Velarc %2").arg(host, version), "body", row);
        label->setObjectName(QStringLiteral("scanResult"));
        // The version is whatever the answering host sent: never markup.
        label->setTextFormat(Qt::PlainText);
        h->addWidget(label, 1);
        QPushButton *add = plainButton(tr("Add"), row);
        add->setObjectName(QStringLiteral("scanAdd"));
        add->setProperty("small", true);
        h->addWidget(add);
        m_scanResults->addWidget(row);

        // A named copy, because a C++17 lambda cannot capture a structured binding.
        const QString address = host;
        // The row needs a guard besides the dialog's: a new scan can clear it while the request is
        // still pending.
        QPointer<QWidget> rowGuard(row);
        connect(add, &QPushButton::clicked, this, [this, address, rowGuard] {
            QPointer<RaceStationsDialog> self(this);
            m_control->addStationByAddress(address, [self, address, rowGuard](bool ok) {
                if (!self)
                    return;
                if (ok) {
                    // Hiding is enough here; the row stays in m_scanResults until the next
                    // clearBox() deletes it.
                    if (rowGuard)
                        rowGuard->hide();
                } else {
                    kivo::showToast(self, tr("Couldn't reach %1").arg(address));
                }
            });
        });
    }
}

} // namespace velarc
