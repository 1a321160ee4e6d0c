/*
 * Drives PresetsPanel with simulated keys and clicks, then checks the outcome in the widgets, the
 * toast, the manager's presets and the stored JSON. Qt Test calls init() and cleanup() around each
 * test and each data row, so no preset carries over. A test gets its panel from makePanel() and
 * reaches the child widgets through Parts. Where a click may open a message box, a ModalAnswer has
 * to exist before the click, because control comes back after the box has closed.
 */
#include "core/velarccontroller.h"
#include "filesizelimit.h"
#include "kivoui/toast.h"
#include "sim/modalanswer.h"
#include "profiles/ui/presetspanel.h"
#include "profiles/profilemanager.h"
#include "sim/tempenvironment.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velarc;
using kivotest::ModalAnswer;

namespace {

const QString Title = QStringLiteral("Wheel presets");
// Handed to the panel without being compared later; freshKind() checks the role and wrapping of
// the second label, not its text.
const QString Hint = QStringLiteral("Keep the force-feedback feel under a name.");

// The panel's parts, found by what they show.
struct Parts
{
    // These point to children the panel owns, so a Parts must not be used after its panel is gone.
    // A widget that was not found stays null.
    QComboBox *combo = nullptr;
    QPushButton *load = nullptr;
    QPushButton *remove = nullptr;
    QLineEdit *name = nullptr;
    QPushButton *save = nullptr;

    // Takes the first combo box and the first line edit, which relies on the panel having one of
    // each.
    explicit Parts(QWidget *panel)
    {
        combo = panel->findChild<QComboBox *>();
        name = panel->findChild<QLineEdit *>();
        const auto buttons = panel->findChildren<QPushButton *>();
        for (QPushButton *b : buttons) {
            // The save button changes its label between "Save" and "Overwrite", so it is
            // recognised as the button that is neither of the others. A fourth button in the panel
            // would break this.
            if (b->text() == QLatin1String("Load"))
                load = b;
            else if (b->text() == QLatin1String("Delete"))
                remove = b;
            else
                save = b;
        }
    }
    // entries() uses the combo box without a null check, so this has to hold first.
    bool found() const { return combo && load && remove && name && save; }
    // Includes the placeholder row: a panel without presets gives one entry, "Nothing saved yet",
    // rather than an empty list.
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
};

// The text the window's toast shows now; empty when none was shown.
QString toastText(QWidget *w)
{
    // Searches from the window because the toast need not be a child of the panel. The lookup goes
    // by object name, so the cast holds as long as that name belongs to a kivo::Toast.
    auto *toast = w->window()->findChild<QWidget *>(QStringLiteral("kivoToast"));
    return toast ? static_cast<kivo::Toast *>(toast)->text() : QString();
}

// Gives an empty array when the file cannot be opened, is not valid JSON or lacks "presets". An
// empty result therefore says that no preset can be read, not why.
QJsonArray presetsOnDisk(const QString &dir)
{
    QFile f(dir + QStringLiteral("/user_presets.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("presets")).toArray();
}

} // namespace

// The presets panel on a real controller and profile manager in a temporary
// folder: the list, saving and overwriting, loading, deleting, and a file
// write that fails.
class TstPresetsPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshKind();
    void saveThenOverwrite();
    void loadAppliesAndToasts();
    void loadWithMismatchNoteShowsBox();
    void refusedLoadSaysNothing();
    void deleteAsksFirst();
    void panelsOfTheKindRefillTogether();
    void failedWriteIsShownNotSuccess_data();
    void failedWriteIsShownNotSuccess();

private:
    PresetsPanel *makePanel(const QString &kind);
    // The controller's manager, valid between init() and cleanup(). Tests use it to change presets
    // behind the panel's back.
    ProfileManager *manager() const { return m_controller->profileManager(); }

    // Declared in the order of construction, so member destruction also runs from the widgets back
    // to the folder.
    std::unique_ptr<kivotest::TempEnvironment> m_env;
    std::unique_ptr<VelarcController> m_controller;
    std::unique_ptr<QWidget> m_host;
};

void TstPresetsPanel::init()
{
    // The environment comes before the controller, whose profile manager keeps its files in that
    // folder.
    m_env = std::make_unique<kivotest::TempEnvironment>();
    QVERIFY(m_env->isValid());
    m_controller = std::make_unique<VelarcController>();
    m_host = std::make_unique<QWidget>();
    m_host->resize(520, 400);
    // Passing the host as parent installs the layout on it; makePanel() fetches it again through
    // layout().
    new QVBoxLayout(m_host.get());
}

// Tears down in reverse: the panels under m_host were given the controller's pointer, and the
// profile manager writes files at exit, so the folder has to outlast it.
void TstPresetsPanel::cleanup()
{
    m_host.reset();
    m_controller.reset();
    m_env.reset();
}

// The host owns the panel, so tests do not delete it. Repeated calls stack several panels in one
// window, which they then share along with its toast.
PresetsPanel *TstPresetsPanel::makePanel(const QString &kind)
{
    auto *panel = new PresetsPanel(m_controller.get(), kind, Title, Hint, m_host.get());
    m_host->layout()->addWidget(panel);
    // The host is shown so that the layout gives the buttons a real place for simulated clicks.
    m_host->show();
    return panel;
}

void TstPresetsPanel::freshKind()
{
    PresetsPanel *panel = makePanel(UserPreset::KindFfb);
    Parts ui(panel);
    QVERIFY(ui.found());
    QCOMPARE(panel->kind(), UserPreset::KindFfb);
    const auto labels = panel->findChildren<QLabel *>();
    // The labels come in child order, the title first and the hint second, which the indexed
    // checks below depend on.
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), Title);
    QCOMPARE(labels.at(0)->property("role").toString(), QStringLiteral("h2"));
    QCOMPARE(labels.at(1)->property("role").toString(), QStringLiteral("muted"));
    QVERIFY(labels.at(1)->wordWrap());
    QCOMPARE(ui.remove->property("ghost").toBool(), true);
    QCOMPARE(ui.name->placeholderText(), QStringLiteral("Name for the current settings"));

    QCOMPARE(ui.entries(), QStringList{QStringLiteral("Nothing saved yet")});
    // The placeholder is a real row in the combo box, so the controls have to be disabled to keep
    // it from being used as a preset.
    QVERIFY(!ui.combo->isEnabled() && !ui.load->isEnabled() && !ui.remove->isEnabled());
    QVERIFY(!ui.save->isEnabled());
    QCOMPARE(ui.save->text(), QStringLiteral("Save"));

    // Blanks alone do not count as a name.
    QTest::keyClicks(ui.name, QStringLiteral("   "));
    QVERIFY(!ui.save->isEnabled());
    ui.name->clear();
    // A preset may carry the placeholder's text. The label stays "Save" because the placeholder
    // row is not a preset that could be overwritten.
    QTest::keyClicks(ui.name, QStringLiteral("Nothing saved yet"));
    QVERIFY(ui.save->isEnabled());
    QCOMPARE(ui.save->text(), QStringLiteral("Save"));

    ui.name->clear();
    // Types one character more than the field takes: 41 go in, 40 remain.
    QTest::keyClicks(ui.name, QString(41, QLatin1Char('x')));
    QCOMPARE(ui.name->text().size(), 40);

    // Load and Delete on the placeholder do nothing.
    QSignalSpy loaded(panel, &PresetsPanel::presetLoaded);
    // The buttons are disabled here, so a click would not reach the slots; they are called by name
    // instead. invokeMethod() returns false if no such slot exists, so a renamed slot fails the
    // test.
    QVERIFY(QMetaObject::invokeMethod(panel, "onLoad"));
    QVERIFY(QMetaObject::invokeMethod(panel, "onDelete"));
    QCOMPARE(loaded.size(), 0);
    QVERIFY(toastText(panel).isEmpty());
}

void TstPresetsPanel::saveThenOverwrite()
{
    PresetsPanel *panel = makePanel(UserPreset::KindControls);
    Parts ui(panel);
    QSignalSpy changed(manager(), &ProfileManager::userPresetsChanged);

    // The blanks around the name are dropped on saving, as the toast and the list show below.
    QTest::keyClicks(ui.name, QStringLiteral("  Track A  "));
    QCOMPARE(ui.save->text(), QStringLiteral("Save"));
    QTest::mouseClick(ui.save, Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(toastText(panel), QStringLiteral("Saved \u201cTrack A\u201d"));
    QCOMPARE(ui.entries(), QStringList{QStringLiteral("Track A")});
    QVERIFY(ui.combo->isEnabled() && ui.load->isEnabled() && ui.remove->isEnabled());
    QVERIFY(ui.name->text().isEmpty());
    QVERIFY(!ui.save->isEnabled());
    const QList<UserPreset> saved = manager()->userPresets(UserPreset::KindControls);
    QCOMPARE(saved.size(), 1);
    // Kept to prove later that overwriting reuses the same preset instead of making another.
    const QString id = saved.first().id;
    QCOMPARE(ui.combo->currentData().toString(), id);
    // Nothing changed the settings since the click, so capturing them again has to give the stored
    // data.
    QCOMPARE(saved.first().data, m_controller->capturePresetData(UserPreset::KindControls));
    QCOMPARE(presetsOnDisk(m_env->profilesDir()).size(), 1);

    QTest::keyClicks(ui.name, QStringLiteral("Beta"));
    // Return in the name field saves just as the button does.
    QTest::keyClick(ui.name, Qt::Key_Return);
    // The list is sorted by name, so "Beta" comes first although it was saved last. The new entry
    // is also the selected one.
    QCOMPARE(ui.entries(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Track A")}));
    QCOMPARE(ui.combo->currentText(), QStringLiteral("Beta"));

    // Same name in other case: the label warns, and saving replaces it.
    QTest::keyClicks(ui.name, QStringLiteral("track a"));
    QCOMPARE(ui.save->text(), QStringLiteral("Overwrite"));
    QTest::keyClick(ui.name, Qt::Key_Return);
    // Saving empties the field, which takes the label back from "Overwrite".
    QCOMPARE(ui.save->text(), QStringLiteral("Save"));
    QCOMPARE(toastText(panel), QStringLiteral("Saved \u201ctrack a\u201d"));
    QCOMPARE(ui.entries(), (QStringList{QStringLiteral("Beta"), QStringLiteral("track a")}));
    // The id survives while the name takes the new spelling, and the file still holds two presets,
    // not three.
    QCOMPARE(ui.combo->currentData().toString(), id);
    QCOMPARE(manager()->userPreset(id)->name, QStringLiteral("track a"));
    QCOMPARE(presetsOnDisk(m_env->profilesDir()).size(), 2);
}

void TstPresetsPanel::loadAppliesAndToasts()
{
    PresetsPanel *panel = makePanel(UserPreset::KindFfb);
    Parts ui(panel);
    m_controller->setWheelFfbStrength(0.8f);
    QTest::keyClicks(ui.name, QStringLiteral("Strong"));
    QTest::mouseClick(ui.save, Qt::LeftButton);
    // Leaves the strength at 0.2, so finding 0.8 after the load proves that it came from the
    // preset.
    m_controller->setWheelFfbStrength(0.2f);
    QTest::keyClicks(ui.name, QStringLiteral("Weak"));
    QTest::mouseClick(ui.save, Qt::LeftButton);
    QCOMPARE(ui.combo->currentText(), QStringLiteral("Weak"));

    // Saving "Weak" selected it, so the other preset has to be chosen before loading.
    ui.combo->setCurrentIndex(ui.combo->findText(QStringLiteral("Strong")));
    QSignalSpy loaded(panel, &PresetsPanel::presetLoaded);
    QTest::mouseClick(ui.load, Qt::LeftButton);
    QCOMPARE(loaded.size(), 1);
    // QCOMPARE compares floats with a tolerance, so a tiny rounding difference from storage would
    // not matter.
    QCOMPARE(m_controller->wheelFfbSettings().strength, 0.8f);
    QCOMPARE(toastText(panel), QStringLiteral("Loaded \u201cStrong\u201d"));
}

void TstPresetsPanel::loadWithMismatchNoteShowsBox()
{
    // A controls preset whose wheel base mapping was made on another wheel.
    QJsonObject data = m_controller->capturePresetData(UserPreset::KindControls);
    // A recognisable value outside the wheel base part, to show that skipping the mapping does not
    // skip the rest.
    data.insert(QStringLiteral("wheelRotationDeg"), 540);
    // Replaces the whole "wheelBase" value, so the preset names a product other than the connected
    // one and claims a custom mapping.
    data.insert(QStringLiteral("wheelBase"),
                QJsonObject{{QStringLiteral("productName"), QStringLiteral("Another Wheel")},
                            {QStringLiteral("custom"), true},
                            {QStringLiteral("axisMapping"), QJsonObject()}});
    // Saved before the panel exists, so the panel has to pick it up while it is being built.
    const QString id = manager()->saveUserPreset(UserPreset::KindControls, QStringLiteral("Borrowed"), data);
    QVERIFY(!id.isEmpty());

    PresetsPanel *panel = makePanel(UserPreset::KindControls);
    Parts ui(panel);
    QCOMPARE(ui.combo->currentData().toString(), id);
    QSignalSpy loaded(panel, &PresetsPanel::presetLoaded);
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    QTest::mouseClick(ui.load, Qt::LeftButton);
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("Preset loaded"));
    QCOMPARE(answer.seen().text, QStringLiteral("Axis mapping for the wheel base was not loaded: it was saved for "
                                                "a different device."));
    QCOMPARE(answer.seen().icon, QMessageBox::Information);
    QCOMPARE(answer.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A load with a note still counts as a load: the signal comes once, and the box takes the
    // place of the toast.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(m_controller->axisSettings().wheelRotationDeg, 540); // the rest was applied
    QVERIFY(toastText(panel).isEmpty());
}

void TstPresetsPanel::refusedLoadSaysNothing()
{
    // A kind the controller does not apply: the panel lists it but loads nothing.
    const QString kind = QStringLiteral("lights");
    // The manager stores kinds without knowing them, so the refusal tested here comes from the
    // load and not from saving.
    QVERIFY(!manager()->saveUserPreset(kind, QStringLiteral("Night"), {{QStringLiteral("x"), 1}}).isEmpty());
    PresetsPanel *panel = makePanel(kind);
    Parts ui(panel);
    QCOMPARE(ui.entries(), QStringList{QStringLiteral("Night")});
    QSignalSpy loaded(panel, &PresetsPanel::presetLoaded);
    // Stands by although no box is expected: one that did appear would be answered and counted
    // instead of blocking the test.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    QTest::mouseClick(ui.load, Qt::LeftButton);
    // Lets the event loop run for a moment, so that a delayed box or toast would show before the
    // checks that there is none.
    QTest::qWait(30);
    QCOMPARE(answer.seen().count, 0);
    QCOMPARE(loaded.size(), 0);
    QVERIFY(toastText(panel).isEmpty());
}

void TstPresetsPanel::deleteAsksFirst()
{
    // Neither sorted nor in one letter case. A plain byte order would put "alpha" last, so the
    // expected list shows that sorting ignores case.
    for (const char *name : {"Charlie", "alpha", "Bravo"})
        manager()->saveUserPreset(UserPreset::KindFfb, QString::fromLatin1(name), {});
    PresetsPanel *panel = makePanel(UserPreset::KindFfb);
    Parts ui(panel);
    QCOMPARE(ui.entries(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    // Row 1 is "Bravo", the middle one, so its removal leaves a neighbour on either side.
    ui.combo->setCurrentIndex(1);
    {
        // The block ends this answer before the next one is set up, so the "No" cannot reach the
        // second question.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::No));
        QTest::mouseClick(ui.remove, Qt::LeftButton);
        QCOMPARE(answer.seen().title, QStringLiteral("Delete preset"));
        QCOMPARE(answer.seen().text, QStringLiteral("Delete \u201cBravo\u201d?"));
        QCOMPARE(answer.seen().icon, QMessageBox::Question);
        QCOMPARE(answer.seen().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(ui.combo->count(), 3);
    {
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Yes));
        QTest::mouseClick(ui.remove, Qt::LeftButton);
        QCOMPARE(answer.seen().count, 1);
    }
    QCOMPARE(ui.entries(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Charlie")}));
    // After row 1 is deleted the selection goes to row 0, not to the entry that moved up into row
    // 1.
    QCOMPARE(ui.combo->currentIndex(), 0);
    QCOMPARE(presetsOnDisk(m_env->profilesDir()).size(), 2);

    // Each round deletes whatever is selected, without choosing again, so the panel has to keep a
    // valid selection until the list is empty.
    for (int i = 0; i < 2; ++i) {
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Yes));
        QTest::mouseClick(ui.remove, Qt::LeftButton);
    }
    QCOMPARE(ui.entries(), QStringList{QStringLiteral("Nothing saved yet")});
    QVERIFY(!ui.combo->isEnabled() && !ui.load->isEnabled() && !ui.remove->isEnabled());
    QVERIFY(manager()->userPresets(UserPreset::KindFfb).isEmpty());
}

void TstPresetsPanel::panelsOfTheKindRefillTogether()
{
    PresetsPanel *first = makePanel(UserPreset::KindFfb);
    PresetsPanel *second = makePanel(UserPreset::KindFfb);
    PresetsPanel *other = makePanel(UserPreset::KindControls);
    Parts a(first), b(second), c(other);

    // One preset comes straight from the manager and the next through the first panel; the second
    // panel has to show both.
    manager()->saveUserPreset(UserPreset::KindFfb, QStringLiteral("Mid"), {});
    QTest::keyClicks(a.name, QStringLiteral("Zed"));
    QTest::mouseClick(a.save, Qt::LeftButton);
    QCOMPARE(b.entries(), (QStringList{QStringLiteral("Mid"), QStringLiteral("Zed")}));
    // A panel of another kind keeps its placeholder, as presets are listed by kind.
    QCOMPARE(c.entries(), QStringList{QStringLiteral("Nothing saved yet")});

    // A refill elsewhere keeps the selection; the button label is left alone.
    b.combo->setCurrentIndex(1);
    QTest::keyClicks(b.name, QStringLiteral("aa"));
    QCOMPARE(b.save->text(), QStringLiteral("Save"));
    // "AA" sorts to the front and moves "Zed" from row 1 to row 2. The selection has to follow the
    // entry, not the row number.
    const QString aaId = manager()->saveUserPreset(UserPreset::KindFfb, QStringLiteral("AA"), {});
    QCOMPARE(b.entries(), (QStringList{QStringLiteral("AA"), QStringLiteral("Mid"), QStringLiteral("Zed")}));
    QCOMPARE(b.combo->currentText(), QStringLiteral("Zed"));
    QCOMPARE(b.save->text(), QStringLiteral("Save"));
    // The rename moves the preset from the first row to the last, so the list is sorted again and
    // "Zed" returns to row 1.
    QVERIFY(manager()->renameUserPreset(aaId, QStringLiteral("Zulu")));
    QCOMPARE(a.entries(), (QStringList{QStringLiteral("Mid"), QStringLiteral("Zed"), QStringLiteral("Zulu")}));
    QCOMPARE(b.combo->currentText(), QStringLiteral("Zed"));
}

void TstPresetsPanel::failedWriteIsShownNotSuccess_data()
{
    QTest::addColumn<bool>("fullDisk");
    // Here a folder takes the path of the preset file, so no file can be put there; the other row
    // limits the size of files instead.
    QTest::addRow("preset file is a folder") << false;
    QTest::addRow("disk full") << true;
}

// The manager still returns the id when the file could not be written; the
// panel must not claim the preset was saved.
void TstPresetsPanel::failedWriteIsShownNotSuccess()
{
    QFETCH(bool, fullDisk);
    PresetsPanel *panel = makePanel(UserPreset::KindFfb);
    Parts ui(panel);
    QSignalSpy errors(manager(), &ProfileManager::errorOccurred);

    // Errors of the manager outside the panel's save are not the panel's.
    QVERIFY(!manager()->renameProfile(QStringLiteral("no-such-profile"), QStringLiteral("x")));
    // The baseline for the count below: the failed save has to add exactly one error, making it 2.
    QCOMPARE(errors.size(), 1);
    QVERIFY(toastText(panel).isEmpty());

    const QString file = m_env->profilesDir() + QStringLiteral("/user_presets.json");
    QString id;
    {
        // A pointer lets one row go without the limit, while the other keeps it until the end of
        // the block. It is lifted before the checks and the later save.
        std::unique_ptr<kivotest::FileSizeLimit> limit;
        if (fullDisk) {
            // The preset's JSON is longer than 16 bytes, so its write fails. The limit covers the
            // whole process, which is why it spans little more than the save.
            limit = std::make_unique<kivotest::FileSizeLimit>(16);
            // Without this check, a limit that was not applied would show up later as a puzzling
            // success.
            QVERIFY(limit->isActive());
        } else {
            // Creates a folder named user_presets.json.
            QVERIFY(QDir().mkpath(file));
        }
        QTest::keyClicks(ui.name, QStringLiteral("Lost"));
        QTest::mouseClick(ui.save, Qt::LeftButton);
    }
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Failed to save presets"));
    QCOMPARE(toastText(panel), QStringLiteral("Failed to save presets"));
    // The manager keeps the preset in memory; the panel shows what it holds.
    QCOMPARE(ui.entries(), QStringList{QStringLiteral("Lost")});
    // Holds in both rows: a folder cannot be opened as a file, and the cut-off write leaves no
    // readable presets.
    QVERIFY(presetsOnDisk(m_env->profilesDir()).isEmpty());

    // Not listening any more: a later error elsewhere leaves the toast alone,
    // and a save that works says so.
    kivo::showToast(panel, QStringLiteral("marker"));
    // Raises another manager error while the toast shows a known text, so a panel still listening
    // would overwrite "marker".
    QVERIFY(!manager()->deleteProfile(QStringLiteral("no-such-profile")));
    QCOMPARE(toastText(panel), QStringLiteral("marker"));
    // The folder has to go before a save can work. The other row needs no such step, as its limit
    // ended with the block above.
    if (!fullDisk)
        QVERIFY(QDir(file).removeRecursively());
    QTest::keyClicks(ui.name, QStringLiteral("Kept"));
    QTest::mouseClick(ui.save, Qt::LeftButton);
    QCOMPARE(toastText(panel), QStringLiteral("Saved \u201cKept\u201d"));
    // Two presets, not one: "Lost" stayed in the manager's memory and is written together with
    // "Kept".
    QCOMPARE(presetsOnDisk(m_env->profilesDir()).size(), 2);
}

// The panel is made of widgets, so the test needs the application object that this macro creates.
QTEST_MAIN(TstPresetsPanel)
#include "tst_presetspanel.moc"
