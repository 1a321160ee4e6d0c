/*
 * Runs the profile dialog against a real manager whose folder is filled before the manager is
 * built, then checks list text, selection, button states, signals and files. A test seeds and
 * opens through openDialog, sets up an answer for the coming box, and then clicks a button or
 * calls a slot by name. That call blocks until the box closes, so the answer has to exist first
 * and what it saw is read afterwards. Environment, manager, dialog and list pointer are shared
 * fixture state, made anew for each test and torn down in the reverse order.
 */
#include "sim/modalanswer.h"
#include "profiles/profilemanager.h"
#include "profiles/ui/profilemanagerdialog.h"
#include "sim/tempenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::ModalAnswer;

namespace {

// One profile to be written to disk. The id is read as Latin-1 and the name as UTF-8; month and
// day must form a valid date in 2024.
struct Seed
{
    const char *id;
    const char *name;
    int month;
    int day;
};

// Writes profile files with fixed ids and dates, and the active id, so the
// manager reads a known folder.
void seedFolder(const QString &dir, const QList<Seed> &seeds, const QString &active)
{
    QDir().mkpath(dir);
    for (const Seed &s : seeds) {
        // Starts from a default Profile and sets four fields, so everything else in the file is
        // what toJson gives for a fresh object.
        Profile p;
        p.id = QString::fromLatin1(s.id);
        p.name = QString::fromUtf8(s.name);
        // Both times get the same value, so the date expected in a row holds whichever of the two
        // the list shows.
        p.createdAt = p.modifiedAt = QDateTime(QDate(2024, s.month, s.day), QTime(10, 0));
        // The file is named after the id, not the display name; the rename and delete tests rely
        // on this when they look for p-bravo.json. Its destructor at the end of each pass flushes
        // and closes it.
        QFile f(dir + QLatin1Char('/') + p.id + QStringLiteral(".json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(p.toJson()).toJson());
    }
    QFile config(dir + QStringLiteral("/config.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("lastActiveProfileId"), active}}).toJson());
}

// What a window system delivers for a double click: the second press comes
// before the double-click event (QTest::mouseDClick leaves it out).
void doubleClick(QWidget *w, const QPoint &pos)
{
    // The full order is press, release, press, double click, release. The first press also makes
    // the row current, as it would for a user.
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    // Built by hand because sending the event alone adds no extra press. The position is local to
    // the widget, with the global one derived from it; sendEvent delivers it at once, so a stack
    // object is enough.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

// Chosen so that different sort orders give different lists: a case-sensitive sort would put alpha
// last, the dates would put Charlie first, and the written order starts with Bravo. Ignoring case
// gives alpha, Bravo, Charlie, so the tests can count on rows 0, 1 and 2.
const QList<Seed> threeProfiles = {
    {"p-bravo", "Bravo", 3, 7},
    {"p-alpha", "alpha", 12, 25},
    {"p-charlie", "Charlie", 1, 2},
};

} // namespace

// The profile dialog against a real manager in a temporary folder: the list,
// its marks and order, every button, and the boxes they open.
class TstProfileManagerDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listIsSortedMarkedAndDated();
    void rowsAreAsHighAsTheirHighlight();
    void buttonStates();
    void lastProfileCannotBeDeleted();
    void createMakesTheNewProfileActive();
    void cancelledOrEmptyBoxesChangeNothing_data();
    void cancelledOrEmptyBoxesChangeNothing();
    void renameKeepsSelectionAndBullet();
    void duplicateSuggestsCopyAndStaysUnselected();
    void deleteAsksAndMovesTheBullet();
    void doubleClickActivates();
    void outsideChangesRebuildTheList();
    void slotsKeepTheIdAcrossTheirBox();
    void closeAcceptsAndHeaderRejects();

private:
    void openDialog(const QList<Seed> &seeds, const QString &active);
    QStringList rows() const;
    QString currentId() const;
    QPushButton *button(const QString &text) const;
    void invoke(const char *slot);

    // The members are declared in the order they depend on each other: the manager works in the
    // environment's folder, and the dialog is given a plain pointer to the manager.
    std::unique_ptr<kivotest::TempEnvironment> m_env;
    std::unique_ptr<ProfileManager> m_manager;
    std::unique_ptr<ProfileManagerDialog> m_dialog;
    // Borrowed from the dialog, which owns the list as a child; valid from openDialog until the
    // dialog is reset.
    QListWidget *m_list = nullptr;
};

void TstProfileManagerDialog::init()
{
    // Runs before each test function and each data row, so profiles made by one case are not there
    // for the next. It must come before the manager is built in openDialog.
    m_env = std::make_unique<kivotest::TempEnvironment>();
    QVERIFY(m_env->isValid());
}

void TstProfileManagerDialog::cleanup()
{
    // The dialog goes first because it was given the manager's raw pointer, and the folder goes
    // last because the manager works in it. The list died with the dialog, so its pointer is
    // cleared too.
    m_dialog.reset();
    m_manager.reset();
    m_env.reset();
    m_list = nullptr;
}

// Takes the seeds to write and the id to mark as active. With no seeds nothing is written, not
// even the config, and the manager starts on an unseeded folder.
void TstProfileManagerDialog::openDialog(const QList<Seed> &seeds, const QString &active)
{
    if (!seeds.isEmpty())
        seedFolder(m_env->profilesDir(), seeds, active);
    // Must follow the seeding, since the tests expect the manager to know the profiles as soon as
    // it is built.
    m_manager = std::make_unique<ProfileManager>();
    m_dialog = std::make_unique<ProfileManagerDialog>(m_manager.get());
    m_list = m_dialog->findChild<QListWidget *>();
    QVERIFY(m_list);
    m_dialog->show();
    // Waits until the window is really on screen, so that row rectangles and mouse positions come
    // from a finished layout.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

// Texts in display order, read afresh at each call. Tests compare these copies because item
// pointers may not outlive a rebuild.
QStringList TstProfileManagerDialog::rows() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

QString TstProfileManagerDialog::currentId() const
{
    // The id sits in the item's user role. An empty result means that there is no current row, or
    // that the row carries no id.
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Searches the whole dialog, nested children included, by exact text; the result is null when no
// button matches.
QPushButton *TstProfileManagerDialog::button(const QString &text) const
{
    const auto buttons = m_dialog->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void TstProfileManagerDialog::invoke(const char *slot)
{
    // Looks the slot up by name, so it works even where the button is disabled, and fails the
    // check if no such slot exists. Caller and dialog share a thread, so the slot has finished,
    // box included, when this returns.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), slot));
}

// The stylesheet paints an item 28 px high at least; a shorter row would let
// the highlight spill over its neighbour.
void TstProfileManagerDialog::rowsAreAsHighAsTheirHighlight()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    QCOMPARE(m_list->count(), 3);
    for (int i = 0; i < m_list->count(); ++i) {
        // The rectangle is in viewport coordinates, which is why the width is compared with the
        // viewport and not with the list widget.
        const QRect row = m_list->visualItemRect(m_list->item(i));
        QVERIFY2(row.height() >= 28, qPrintable(QStringLiteral("row %1 is %2 px high").arg(i).arg(row.height())));
        QVERIFY(row.width() >= m_list->viewport()->width()); // the highlight spans the list
        // QRect::bottom() is top + height - 1. A 28 px row at 0 has its bottom at 27, so a
        // neighbour starting at 28 passes and one starting at 27 overlaps and fails.
        if (i > 0)
            QVERIFY(row.top() > m_list->visualItemRect(m_list->item(i - 1)).bottom());
    }
}

void TstProfileManagerDialog::listIsSortedMarkedAndDated()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Manage Profiles"));
    QCOMPARE(m_list->selectionMode(), QAbstractItemView::SingleSelection);
    // The day 25 in alpha's row cannot be a month, which pins the order as month first. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(rows(), (QStringList{QStringLiteral("alpha    12/25"), QStringLiteral("\u2022 Bravo    03/07"),
                                  QStringLiteral("Charlie    01/02")}));
    QCOMPARE(m_list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("p-alpha"));
    // Nothing chosen yet: the active profile's row.
    QCOMPARE(currentId(), QStringLiteral("p-bravo"));
    QCOMPARE(button(QStringLiteral("+ New"))->property("primary").toBool(), true);
    QCOMPARE(button(QStringLiteral("Delete"))->property("danger").toBool(), true);
    // A property that was not set also reads as false here, so the button may either lack the
    // property or hold false.
    QCOMPARE(button(QStringLiteral("Delete"))->property("primary").toBool(), false);
}

void TstProfileManagerDialog::buttonStates()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    QPushButton *rename = button(QStringLiteral("Rename"));
    QPushButton *duplicate = button(QStringLiteral("Duplicate"));
    QPushButton *del = button(QStringLiteral("Delete"));
    QVERIFY(rename->isEnabled() && duplicate->isEnabled() && del->isEnabled());
    // Clearing the current item must switch off the three buttons that need a profile, while New
    // and Close, which need none, stay on.
    m_list->setCurrentItem(nullptr);
    QVERIFY(!rename->isEnabled() && !duplicate->isEnabled() && !del->isEnabled());
    QVERIFY(button(QStringLiteral("+ New"))->isEnabled() && button(QStringLiteral("Close"))->isEnabled());
    // Choosing a row again has to bring the buttons back, so their state follows the selection
    // both ways.
    m_list->setCurrentRow(2);
    QVERIFY(rename->isEnabled() && duplicate->isEnabled() && del->isEnabled());
}

void TstProfileManagerDialog::lastProfileCannotBeDeleted()
{
    openDialog({}, QString()); // the manager makes "Default"
    QCOMPARE(m_list->count(), 1);
    QVERIFY(rows().first().startsWith(QStringLiteral("\u2022 Default    ")));
    QVERIFY(!button(QStringLiteral("Delete"))->isEnabled());
    QVERIFY(button(QStringLiteral("Rename"))->isEnabled());

    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    // Called by name because a click on the disabled button would do nothing. This shows that the
    // slot has its own guard, apart from the button's state.
    invoke("onDeleteProfile");
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("Cannot Delete"));
    QCOMPARE(answer.seen().text, QStringLiteral("Cannot delete the last profile."));
    QCOMPARE(answer.seen().icon, QMessageBox::Warning);
    QCOMPARE(answer.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(m_manager->profiles().size(), 1);
}

void TstProfileManagerDialog::createMakesTheNewProfileActive()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    // Selects a row that is neither the active one nor the one about to be made, so the three
    // roles can be told apart below.
    m_list->setCurrentRow(2); // Charlie
    QSignalSpy lists(m_manager.get(), &ProfileManager::profileListChanged);
    {
        ModalAnswer answer(ModalAnswer::type(QStringLiteral("Delta")));
        QTest::mouseClick(button(QStringLiteral("+ New")), Qt::LeftButton);
        QCOMPARE(answer.seen().kind, QStringLiteral("input"));
        QCOMPARE(answer.seen().title, QStringLiteral("New Profile"));
        QCOMPARE(answer.seen().text, QStringLiteral("Profile name:"));
        QCOMPARE(answer.seen().value, QStringLiteral("New Profile"));
    }
    // One list signal covers the creation, although the bullet moves as well: switching the active
    // profile does not announce a second list change.
    QCOMPARE(lists.size(), 1);
    const Profile *active = m_manager->activeProfile();
    QVERIFY(active);
    QCOMPARE(active->name, QStringLiteral("Delta"));
    QCOMPARE(rows().size(), 4);
    // Delta sorts after Charlie and takes row 3, with today's date, while Bravo in row 1 has to
    // lose its bullet.
    QCOMPARE(rows().at(3), QStringLiteral("\u2022 Delta    ") + QDate::currentDate().toString(QStringLiteral("MM/dd")));
    QVERIFY(!rows().at(1).startsWith(QStringLiteral("\u2022")));
    QCOMPARE(currentId(), QStringLiteral("p-charlie")); // the previous selection stays
    QVERIFY(QFile::exists(m_env->profilesDir() + QLatin1Char('/') + active->id + QStringLiteral(".json")));

    // A taken name is made unique by the manager; the copy still becomes active.
    ModalAnswer again(ModalAnswer::type(QStringLiteral("delta")));
    m_list->setCurrentItem(nullptr);
    invoke("onCreateProfile");
    // The typed "delta" collides with "Delta", so names are compared without regard to case, and
    // the number is added to the text as typed.
    QCOMPARE(m_manager->activeProfileName(), QStringLiteral("delta (2)"));
    QVERIFY(rows().at(4).startsWith(QStringLiteral("\u2022 delta (2)    ")));
    // With no selection, the first rebuild (inside createProfile) picked the
    // then active row, and the rebuild after the switch keeps it.
    QVERIFY(rows().at(3).startsWith(QStringLiteral("Delta    ")));
    QCOMPARE(m_list->currentRow(), 3);
}

void TstProfileManagerDialog::cancelledOrEmptyBoxesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("cancel");
    // Three slots times two ways of giving no name make six rows. "Cancelled" dismisses the box;
    // "empty" answers it with an empty text.
    for (const char *slot : {"onCreateProfile", "onRenameProfile", "onDuplicateProfile"}) {
        QTest::addRow("%s cancelled", slot) << QByteArray(slot) << true;
        QTest::addRow("%s empty", slot) << QByteArray(slot) << false;
    }
}

void TstProfileManagerDialog::cancelledOrEmptyBoxesChangeNothing()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, cancel);
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    const QStringList before = rows();
    const QList<Profile> profilesBefore = m_manager->profiles();
    QSignalSpy lists(m_manager.get(), &ProfileManager::profileListChanged);
    QSignalSpy errors(m_manager.get(), &ProfileManager::errorOccurred);
    ModalAnswer answer(cancel ? ModalAnswer::cancel() : ModalAnswer::type(QString()));
    invoke(slot.constData());
    // Shows that the box really opened. Without this, a slot that did nothing at all would pass
    // every check below.
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(lists.size(), 0);
    QCOMPARE(errors.size(), 0);
    QCOMPARE(rows(), before);
    // Compares whole profiles, so a change that does not show in the row text is caught as well.
    QCOMPARE(m_manager->profiles(), profilesBefore);
    QCOMPARE(currentId(), QStringLiteral("p-bravo"));
}

void TstProfileManagerDialog::renameKeepsSelectionAndBullet()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    ModalAnswer answer(ModalAnswer::type(QStringLiteral("Zulu")));
    QTest::mouseClick(button(QStringLiteral("Rename")), Qt::LeftButton);
    QCOMPARE(answer.seen().title, QStringLiteral("Rename Profile"));
    QCOMPARE(answer.seen().text, QStringLiteral("New name:"));
    QCOMPARE(answer.seen().value, QStringLiteral("Bravo"));
    QCOMPARE(m_manager->profile(QStringLiteral("p-bravo"))->name, QStringLiteral("Zulu"));
    // Zulu sorts behind Charlie, so the profile moves from row 1 to row 2. The current id is still
    // p-bravo, which means the selection follows the id and not the row number.
    QVERIFY(rows().last().startsWith(QStringLiteral("\u2022 Zulu    ")));
    QCOMPARE(currentId(), QStringLiteral("p-bravo"));

    // The renamed profile is on disk under its id.
    QFile f(m_env->profilesDir() + QStringLiteral("/p-bravo.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("name").toString(), QStringLiteral("Zulu"));
}

void TstProfileManagerDialog::duplicateSuggestsCopyAndStaysUnselected()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    m_list->setCurrentRow(0); // alpha
    // The second round meets a name that is already taken. The box still suggests "alpha (Copy)",
    // and the manager turns the accepted text into "alpha (Copy) (2)".
    for (int round = 0; round < 2; ++round) {
        ModalAnswer answer(ModalAnswer::type(QStringLiteral("alpha (Copy)")));
        invoke("onDuplicateProfile");
        QCOMPARE(answer.seen().title, QStringLiteral("Duplicate Profile"));
        QCOMPARE(answer.seen().text, QStringLiteral("New profile name:"));
        QCOMPARE(answer.seen().value, QStringLiteral("alpha (Copy)"));
    }
    // Three seeds plus two copies. Unlike creating, duplicating leaves both the active profile and
    // the selection where they were.
    QCOMPARE(m_manager->profiles().size(), 5);
    QCOMPARE(m_manager->activeProfileId(), QStringLiteral("p-bravo"));
    QCOMPARE(currentId(), QStringLiteral("p-alpha"));
    const QStringList r = rows();
    // The order is now alpha, alpha (Copy), alpha (Copy) (2), Bravo, Charlie. On failure the
    // joined rows are printed, as a bare false would not show what was there.
    QVERIFY2(r.at(1).startsWith(QStringLiteral("alpha (Copy)    ")), qPrintable(r.join('|')));
    QVERIFY2(r.at(2).startsWith(QStringLiteral("alpha (Copy) (2)    ")), qPrintable(r.join('|')));
}

void TstProfileManagerDialog::deleteAsksAndMovesTheBullet()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    {
        // No comes first, so the same selection can be used again for Yes: refusing must leave all
        // three profiles in place.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::No));
        QTest::mouseClick(button(QStringLiteral("Delete")), Qt::LeftButton);
        QCOMPARE(answer.seen().title, QStringLiteral("Delete Profile"));
        QCOMPARE(answer.seen().text, QStringLiteral("Are you sure you want to delete the profile \"Bravo\"?"));
        QCOMPARE(answer.seen().icon, QMessageBox::Question);
        QCOMPARE(answer.seen().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(m_manager->profiles().size(), 3);

    // Attached after the refused attempt, so the count of one below belongs to the confirmed
    // deletion alone.
    QSignalSpy active(m_manager.get(), &ProfileManager::activeProfileChanged);
    {
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Yes));
        QTest::mouseClick(button(QStringLiteral("Delete")), Qt::LeftButton);
        QCOMPARE(answer.seen().count, 1);
    }
    QCOMPARE(m_manager->profiles().size(), 2);
    QVERIFY(!m_manager->profile(QStringLiteral("p-bravo")));
    QVERIFY(!QFile::exists(m_env->profilesDir() + QStringLiteral("/p-bravo.json")));
    QCOMPARE(active.size(), 1);
    // The bullet follows the manager's choice; no row stays selected.
    const QString now = m_manager->activeProfileId();
    // Either survivor is accepted, since the test does not fix which one the manager picks. The
    // loop then checks that exactly the row with that id has the bullet.
    QVERIFY(now == QStringLiteral("p-alpha") || now == QStringLiteral("p-charlie"));
    for (int i = 0; i < m_list->count(); ++i) {
        const bool isActive = m_list->item(i)->data(Qt::UserRole).toString() == now;
        QCOMPARE(m_list->item(i)->text().startsWith(QStringLiteral("\u2022 ")), isActive);
    }
    QVERIFY(!m_list->currentItem());
    QVERIFY(m_list->selectedItems().isEmpty());
    QVERIFY(!button(QStringLiteral("Rename"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Duplicate"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Delete"))->isEnabled());

    // Down to two, then one: the button goes off with the last but one.
    m_list->setCurrentRow(0);
    QVERIFY(button(QStringLiteral("Delete"))->isEnabled());
    {
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Yes));
        invoke("onDeleteProfile");
    }
    QCOMPARE(m_manager->profiles().size(), 1);
    // A row is selected on purpose: with one profile left, Delete must stay off because of the
    // count and not for want of a selection.
    m_list->setCurrentRow(0);
    QVERIFY(!button(QStringLiteral("Delete"))->isEnabled());
}

void TstProfileManagerDialog::doubleClickActivates()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    QListWidgetItem *charlie = m_list->item(2);
    // Taken before the double click, because activating redraws the bullets and may replace the
    // items. The later checks fetch rows by index again instead of using the old pointer.
    const QRect rect = m_list->visualItemRect(charlie);
    // The events go to the viewport, which receives the list's mouse input and whose coordinates
    // the rectangle uses.
    doubleClick(m_list->viewport(), rect.center());
    QCOMPARE(m_manager->activeProfileId(), QStringLiteral("p-charlie"));
    QCOMPARE(rows().at(2), QStringLiteral("\u2022 Charlie    01/02"));
    QCOMPARE(rows().at(1), QStringLiteral("Bravo    03/07"));
    QCOMPARE(currentId(), QStringLiteral("p-charlie"));
    QVERIFY(m_dialog->isVisible());

    // An item without an id, or none at all, does nothing.
    auto *stray = new QListWidgetItem(QStringLiteral("stray"), m_list);
    // Giving the list as parent appended the item and handed over ownership. It has no user role
    // data, so its id reads as an empty string.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "onProfileDoubleClicked",
                                      Q_ARG(QListWidgetItem *, stray)));
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "onProfileDoubleClicked",
                                      Q_ARG(QListWidgetItem *, nullptr)));
    QCOMPARE(m_manager->activeProfileId(), QStringLiteral("p-charlie"));
}

void TstProfileManagerDialog::outsideChangesRebuildTheList()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    m_list->setCurrentRow(2); // Charlie
    // The manager is called directly, without the dialog. The new row has no bullet, so creating a
    // profile does not activate it; in the dialog's own create path that is a separate step.
    m_manager->createProfile(QStringLiteral("Aardvark"));
    QCOMPARE(m_list->count(), 4);
    QVERIFY(rows().first().startsWith(QStringLiteral("Aardvark    ")));
    QCOMPARE(currentId(), QStringLiteral("p-charlie"));
    // Able sorts right after Aardvark, so the selected profile jumps from row 3 to row 1 and the
    // selection has to go with it.
    m_manager->renameProfile(QStringLiteral("p-charlie"), QStringLiteral("Able"));
    QCOMPARE(currentId(), QStringLiteral("p-charlie"));
    QVERIFY(m_list->currentItem()->text().startsWith(QStringLiteral("Able    ")));
}

// A box runs a nested event loop; the list may be rebuilt meanwhile (the
// mobile app, say). The slot must act on the profile it asked about.
void TstProfileManagerDialog::slotsKeepTheIdAcrossTheirBox()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    m_list->setCurrentRow(2); // Charlie
    {
        ProfileManager *manager = m_manager.get();
        // The answer may be any callable that takes the box. This one changes the profiles first
        // and then hands the box to a ready-made answer, so the change falls between the question
        // and the slot's next step.
        ModalAnswer answer([manager](QWidget *w) {
            manager->createProfile(QStringLiteral("Aaron")); // shifts every row down
            ModalAnswer::type(QStringLiteral("Renamed"))(w);
        });
        invoke("onRenameProfile");
        QCOMPARE(answer.seen().value, QStringLiteral("Charlie"));
    }
    // With Aaron added, row 2 holds Bravo and Charlie is in row 3. A slot that read its row again
    // by number would have renamed the wrong profile.
    QCOMPARE(m_manager->profile(QStringLiteral("p-charlie"))->name, QStringLiteral("Renamed"));
    QCOMPARE(m_manager->profile(QStringLiteral("p-alpha"))->name, QStringLiteral("alpha"));

    // The rows are now Aaron, alpha, Bravo, Renamed. Adding Aaaa while the box is open puts Aaron
    // in row 1, so a deletion by row number would hit Aaron.
    m_list->setCurrentRow(1); // alpha
    {
        ProfileManager *manager = m_manager.get();
        ModalAnswer answer([manager](QWidget *w) {
            manager->createProfile(QStringLiteral("Aaaa"));
            ModalAnswer::click(QMessageBox::Yes)(w);
        });
        invoke("onDeleteProfile");
        QCOMPARE(answer.seen().text, QStringLiteral("Are you sure you want to delete the profile \"alpha\"?"));
    }
    QVERIFY(!m_manager->profile(QStringLiteral("p-alpha")));
    // Three seeds plus Aaron and Aaaa, less alpha.
    QCOMPARE(m_manager->profiles().size(), 4);

    // The profile goes away while its box is open: nothing is made of it.
    m_list->setCurrentRow(m_list->count() - 1);
    // The last row is Renamed, still under the id p-charlie. The id is copied here because the row
    // is gone once the answer has deleted the profile.
    const QString doomed = currentId();
    {
        ProfileManager *manager = m_manager.get();
        ModalAnswer answer([manager, doomed](QWidget *w) {
            manager->deleteProfile(doomed);
            ModalAnswer::type(QStringLiteral("Ghost copy"))(w);
        });
        invoke("onDuplicateProfile");
        QCOMPARE(answer.seen().count, 1);
    }
    // Four less the deleted one. A copy made despite the missing source would bring the count back
    // to four.
    QCOMPARE(m_manager->profiles().size(), 3);
    QVERIFY(!m_list->currentItem());
}

void TstProfileManagerDialog::closeAcceptsAndHeaderRejects()
{
    openDialog(threeProfiles, QStringLiteral("p-bravo"));
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QTest::mouseClick(button(QStringLiteral("Close")), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    // The first argument of the signal is the result code, so this tells closing by the button
    // from closing by the header.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));

    // Finishing hid the dialog, so it is shown again to take another click. The spy keeps
    // counting, which is why the second result is at index 1.
    m_dialog->show();
    auto *header = m_dialog->findChild<QWidget *>(QStringLiteral("kivoDialogHeader"));
    QVERIFY(header);
    // Searched below the header, so the Close button at the dialog's foot cannot be picked by
    // mistake.
    QPushButton *x = header->findChild<QPushButton *>();
    QVERIFY(x);
    QTest::mouseClick(x, Qt::LeftButton);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(0).toInt(), int(QDialog::Rejected));
}

// Supplies main with an application object and runs the private slots as tests. The moc include
// has to follow, as the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstProfileManagerDialog)
#include "tst_profilemanagerdialog.moc"
