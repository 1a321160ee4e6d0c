/*
 * Lists the manager's profiles by name and turns each button into a manager call, asking first for
 * a name or a confirmation. Every row stores its profile id under Qt::UserRole, and the actions
 * work from that id rather than from the row's text or position. Changes to the set of profiles
 * come back through profileListChanged, while activating a profile is followed by a direct
 * refresh, since the dialog does not listen to activeProfileChanged. Each rebuild also brings the
 * button states up to date.
 */
#include "profiles/ui/profilemanagerdialog.h"

#include "kivoui/dialogchrome.h"
#include "kivoui/theme.h"
#include "profiles/profilemanager.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velarc {

ProfileManagerDialog::ProfileManagerDialog(ProfileManager *manager, QWidget *parent)
    : QDialog(parent)
    , m_manager(manager)
{
    setWindowTitle(tr("Manage Profiles"));
    setMinimumSize(380, 300);

    auto *layout = new QVBoxLayout(this);
    // Lines the list up with the chrome's title.
    layout->setContentsMargins(24, 8, 24, 20);
    layout->setSpacing(12);

    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_newButton = new QPushButton(tr("+ New"), this);
    m_renameButton = new QPushButton(tr("Rename"), this);
    m_duplicateButton = new QPushButton(tr("Duplicate"), this);
    m_deleteButton = new QPushButton(tr("Delete"), this);
    m_closeButton = new QPushButton(tr("Close"), this);
    row->addWidget(m_newButton);
    row->addWidget(m_renameButton);
    row->addWidget(m_duplicateButton);
    row->addWidget(m_deleteButton);
    row->addStretch();
    row->addWidget(m_closeButton);
    layout->addLayout(row);

    // Each of these two buttons ends with exactly one of the properties true. The unwanted one is
    // cleared first, so that a button is never polished with both set.
    kivo::setPropertyAndRepolish(m_newButton, "danger", false);
    kivo::setPropertyAndRepolish(m_newButton, "primary", true);
    kivo::setPropertyAndRepolish(m_deleteButton, "primary", false);
    kivo::setPropertyAndRepolish(m_deleteButton, "danger", true);

    // Needs the list and all five buttons to exist, because it ends in updateButtons(). Run before
    // the connections below, it fills the list without calling any slot.
    refreshProfileList();

    // The current item and the selection can change separately, so both signals are connected. One
    // click may run the slot twice, which merely recomputes the same button states.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ProfileManagerDialog::onProfileSelected);
    connect(m_list, &QListWidget::currentItemChanged, this, &ProfileManagerDialog::onProfileSelected);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ProfileManagerDialog::onProfileDoubleClicked);
    connect(m_newButton, &QPushButton::clicked, this, &ProfileManagerDialog::onCreateProfile);
    connect(m_renameButton, &QPushButton::clicked, this, &ProfileManagerDialog::onRenameProfile);
    connect(m_duplicateButton, &QPushButton::clicked, this, &ProfileManagerDialog::onDuplicateProfile);
    connect(m_deleteButton, &QPushButton::clicked, this, &ProfileManagerDialog::onDeleteProfile);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Without a manager the dialog still opens, with an empty list and actions that return at
    // once.
    if (m_manager)
        connect(m_manager, &ProfileManager::profileListChanged, this, &ProfileManagerDialog::refreshProfileList);

    kivo::applyDialogChrome(this, QString());
}

QString ProfileManagerDialog::selectedId() const
{
    // Follows the current item, not the highlighted one, and gives an empty string when there is
    // none. Callers treat the empty id as no selection.
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void ProfileManagerDialog::refreshProfileList()
{
    // Must be read before clear() deletes the rows that hold the ids.
    const QString selected = selectedId();
    const QString active = m_manager ? m_manager->activeProfileId() : QString();

    // The rebuild must not run the selection slot against a half-filled list.
    const QSignalBlocker blocker(m_list);
    m_list->clear();

    QList<Profile> profiles = m_manager ? m_manager->profiles() : QList<Profile>();
    // Works on the returned list, whose id order is of no use to a reader. std::sort is not
    // stable, so names that differ only in case have no promised order among themselves.
    std::sort(profiles.begin(), profiles.end(), [](const Profile &a, const Profile &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    QListWidgetItem *chosen = nullptr;
    for (const Profile &p : std::as_const(profiles)) {
        QString text = p.name;
        // The bullet marks the active profile and is part of the display text only.
        if (p.id == active)
            text.prepend(QStringLiteral("\u2022 "));
        text += QStringLiteral("    ") + p.modifiedAt.toString(QStringLiteral("MM/dd"));
        auto *item = new QListWidgetItem(text, m_list);
        // The hint is 24 px wider than the text: a text of 100 px asks for 124.
        item->setSizeHint(QSize(m_list->fontMetrics().horizontalAdvance(text) + 24, kRowHeight));
        item->setData(Qt::UserRole, p.id);
        // An existing selection wins over the active profile. With B selected and A active, B is
        // chosen again; with nothing selected, A is. If the selected profile was deleted, no row
        // matches.
        if (selected.isEmpty() ? p.id == active : p.id == selected)
            chosen = item;
    }

    if (chosen)
        m_list->setCurrentItem(chosen);
    else
        m_list->setCurrentRow(-1);
    // The list's signals are still blocked here, so the selection slot did not run and the buttons
    // must be updated directly.
    updateButtons();
}

void ProfileManagerDialog::updateButtons()
{
    const bool hasSelection = !selectedId().isEmpty();
    const qsizetype count = m_manager ? m_manager->profiles().size() : 0;
    m_renameButton->setEnabled(hasSelection);
    m_duplicateButton->setEnabled(hasSelection);
    // The last profile cannot be deleted: with one profile Delete stays disabled even when it is
    // selected. onDeleteProfile repeats the check.
    m_deleteButton->setEnabled(hasSelection && count >= 2);
    m_newButton->setEnabled(true);
    m_closeButton->setEnabled(true);
}

void ProfileManagerDialog::onProfileSelected()
{
    updateButtons();
}

void ProfileManagerDialog::onProfileDoubleClicked(QListWidgetItem *item)
{
    if (!item || !m_manager)
        return;
    // Copied out of the item, because refreshProfileList() below deletes every row, this one
    // included.
    const QString id = item->data(Qt::UserRole).toString();
    if (id.isEmpty())
        return;
    m_manager->setActiveProfile(id);
    // Moves the bullet. The active id is read back from the manager, so the list shows what is
    // really active even if the activation failed.
    refreshProfileList();
}

// The input and message boxes below run nested event loops in which the list
// may be rebuilt: every slot reads what it needs before it opens one.

void ProfileManagerDialog::onCreateProfile()
{
    if (!m_manager)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("New Profile"), tr("Profile name:"), QLineEdit::Normal,
                                               tr("New Profile"), &ok);
    if (!ok || name.isEmpty() || !m_manager)
        return;
    const QString id = m_manager->createProfile(name);
    // An empty id means there is no new profile to activate.
    if (id.isEmpty())
        return;
    m_manager->setActiveProfile(id);
    // The new profile gets the bullet, but a row selected before stays selected.
    refreshProfileList();
}

void ProfileManagerDialog::onRenameProfile()
{
    const QString id = selectedId();
    if (id.isEmpty() || !m_manager)
        return;
    const Profile *p = m_manager->profile(id);
    if (!p)
        return;
    // The name is copied and p is not used after the input box, since the profile could be deleted
    // while that box is open. The manager is then given the id, not the pointer.
    const QString current = p->name;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Rename Profile"), tr("New name:"), QLineEdit::Normal, current, &ok);
    if (!ok || name.isEmpty() || !m_manager)
        return;
    m_manager->renameProfile(id, name);
}

void ProfileManagerDialog::onDuplicateProfile()
{
    const QString id = selectedId();
    if (id.isEmpty() || !m_manager)
        return;
    const Profile *p = m_manager->profile(id);
    if (!p)
        return;
    // Only a suggestion the user may edit: "Drift" becomes "Drift (Copy)".
    const QString suggestion = p->name + QStringLiteral(" (Copy)");
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Duplicate Profile"), tr("New profile name:"),
                                               QLineEdit::Normal, suggestion, &ok);
    if (!ok || name.isEmpty() || !m_manager)
        return;
    // Unlike a newly created profile, the duplicate is not made active.
    m_manager->duplicateProfile(id, name);
}

void ProfileManagerDialog::onDeleteProfile()
{
    const QString id = selectedId();
    if (id.isEmpty() || !m_manager)
        return;
    const Profile *p = m_manager->profile(id);
    if (!p)
        return;
    // Tested against the manager's current count, as the button state dates from the last update.
    if (m_manager->profiles().size() <= 1) {
        QMessageBox::warning(this, tr("Cannot Delete"), tr("Cannot delete the last profile."), QMessageBox::Ok);
        return;
    }
    const QString name = p->name;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Delete Profile"),
                              tr("Are you sure you want to delete the profile \"%1\"?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Closing the box or pressing Escape counts as No, so only an explicit Yes deletes.
    if (answer != QMessageBox::Yes || !m_manager)
        return;
    m_manager->deleteProfile(id);
}

} // namespace velarc
