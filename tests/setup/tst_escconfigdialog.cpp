// "Drive Settings" with the test as its opener: the ESC list per preset file
// and record, the Standard/Custom/Preset states and what each action does to
// the record and the store, trim and center, the live steering and its
// restore, reset, reverse button detection, and the record handed back.
#include "sim/modalanswer.h"

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "setup/crsfrangepreview.h"
#include "setup/escconfigdialog.h"
#include "setup/steeringrangepreview.h"
#include "sim/controllerrig.h"
#include "sim/widgetdescription.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using velarc::AxisSettings;
using velarc::EscConfigDialog;

namespace {

struct PresetRow
{
    QString id;
    QString name;
    // Kept in the order neutral, forward, reverse, while the list text shows
    // reverse-neutral-forward: {990, 1800, 180} appears as (180-990-1800).
    int neutral, forward, reverse;
};

// Has to match the dialog's entry character for character, since choose() looks entries up by
// their full text.
const QString Standard = QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)");
const QString Custom = QStringLiteral("Custom...");

} // namespace

// init() gives each test a fresh rig, while the dialog is left to the test, because some tests
// first need to write presets or change the controller's record. A dialog must not outlive the
// controller it was given, so replacing the controller means dropping the dialog first.
class TstEscConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tabOrderFollowsTheForm();

    void listPerStoreAndRecord_data();
    void listPerStoreAndRecord();
    void choosingAnEntry_data();
    void choosingAnEntry();
    void statesShowTheirRowsAndButtons_data();
    void statesShowTheirRowsAndButtons();
    void sliderStepsWriteThroughToAnOpenPresetOnly();
    void savingAPreset_data();
    void savingAPreset();
    void updatingAPreset();
    void updatingAPresetThatIsGone();
    void deletingAPreset_data();
    void deletingAPreset();
    void presetDeletedInTheStoreWhileOpen();
    void presetsStayAfterCancel();
    void trimAndCenter_data();
    void trimAndCenter();
    void trimButtonsStepByOne();
    void steeringIsLiveAndRestored_data();
    void steeringIsLiveAndRestored();
    void trimMovesTheCarWhileTransmitting();
    void resetToDefaults();
    void loadingTheCarTab();
    void reverseSwitchKeepsItsValues();
    void detectTakesAHeldButtonAtOnce();
    void detectWithoutAWheel();
    void detectTimesOut();
    void detectEndsSilentlyWhenTheWheelGoes();
    void openerStoresTheCopyOnAccept();
    void withoutAController();

private:
    void writePresets(const QList<PresetRow> &rows);
    void open();
    // Finds a widget anywhere below the dialog by type and object name. A wrong name ends the
    // whole run through qFatal, so callers can use the result without a null check.
    template <typename T>
    T *child(const char *name) const
    {
        T *w = m_dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QStringList entries() const;
    QComboBox *list() const { return child<QComboBox>("escModeList"); }
    QSlider *slider(const char *name) const { return child<QSlider>(name); }
    // The spin box paired with a slider has no object name of its own; it is reached through the
    // slider's _spinBox property, which holds it as a QObject pointer.
    QSpinBox *spinOf(const char *name) const
    {
        return qobject_cast<QSpinBox *>(slider(name)->property("_spinBox").value<QObject *>());
    }
    void choose(const QString &text);
    // Looked up on each call rather than kept, because a test that recreates the controller also
    // gets a new profile manager.
    velarc::ProfileManager *store() { return m_rig->controller().profileManager(); }

    std::unique_ptr<ControllerRig> m_rig;
    // Declared after the rig, so it is also destroyed before it should the fixture go away without
    // cleanup().
    std::unique_ptr<EscConfigDialog> m_dialog;
};

void TstEscConfigDialog::init()
{
    m_rig = std::make_unique<ControllerRig>();
}

void TstEscConfigDialog::cleanup()
{
    // The dialog holds a pointer to the rig's controller, so it goes first.
    m_dialog.reset();
    m_rig.reset();
}

// The footer first (as the dialog was laid out), then the tabs' cards top to
// bottom; a spin box's line edit follows it. Building the cards on their
// page must not move anything in it.
void TstEscConfigDialog::tabOrderFollowsTheForm()
{
    m_dialog = std::make_unique<EscConfigDialog>(&m_rig->controller());
    // Named widgets appear here by object name, the others by class, buttons with their caption
    // too. The comparison covers the whole chain, so adding, renaming or moving a control in the
    // dialog needs the matching change here.
    const QStringList expected{
        "QScrollArea", "QPushButton Reset to defaults", "QPushButton Cancel", "applyButton",
        "QPushButton ", "driveTabs", "qt_tabwidget_tabbar", "ScrollLeftButton", "ScrollRightButton",
        "escModeList", "neutralSlider", "QSpinBox", "qt_spinbox_lineedit", "forwardSlider",
        "QSpinBox", "qt_spinbox_lineedit", "reverseSlider", "QSpinBox", "qt_spinbox_lineedit",
        "savePresetButton", "deletePresetButton", "radioCalibrationButton", "trimMinus",
        "trimSlider", "trimPlus", "steeringLeftSlider", "QSpinBox", "qt_spinbox_lineedit",
        "steeringCenterSlider", "QSpinBox", "qt_spinbox_lineedit", "steeringRightSlider",
        "QSpinBox", "qt_spinbox_lineedit", "softStartBox", "rampSlider", "floorSlider",
        "stuckThrottleBox", "spikeRejectionBox", "smoothDecelBox", "decelSlider", "pitLimiterBox",
        "pitSlider", "reverseBox", "reverseButtonSpin", "qt_spinbox_lineedit", "detectButton",
        "reverseMaxSpin", "qt_spinbox_lineedit"};
    QCOMPARE(kivotest::describeTabOrder(m_dialog.get()), expected);
}

// A real preset file, read by a controller made after it.
void TstEscConfigDialog::writePresets(const QList<PresetRow> &rows)
{
    // The controller goes before the file is written, so the running one neither sees nor
    // overwrites it, and the new one starts with the rows. Call this before making a dialog, which
    // would otherwise be left pointing at the destroyed controller.
    m_rig->destroyController();
    QJsonArray presets;
    for (const PresetRow &r : rows) {
        presets.append(QJsonObject{{"id", r.id},
                                   {"name", r.name},
                                   {"neutral", r.neutral},
                                   {"fullForward", r.forward},
                                   {"fullReverse", r.reverse}});
    }
    const QString dir = m_rig->environment().profilesDir();
    QVERIFY(QDir().mkpath(dir));
    QFile f(dir + QStringLiteral("/esc_presets.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"version", 1}, {"presets", presets}}).toJson());
    // Closing flushes the data to disk before the new controller reads it.
    f.close();
    m_rig->createController();
    // Makes sure the rows were accepted, so a rejected file fails here and not later as a puzzling
    // list mismatch.
    QCOMPARE(store()->escPresets().size(), rows.size());
}

// Makes the dialog and loads the controller's current record into it. Tests that need a hand-made
// record build the dialog themselves or load their record afterwards.
void TstEscConfigDialog::open()
{
    m_dialog = std::make_unique<EscConfigDialog>(&m_rig->controller());
    m_dialog->setAxisSettings(m_rig->controller().axisSettings());
}

QStringList TstEscConfigDialog::entries() const
{
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) {
        // Separators carry no item data, while the real entries do, so the data tells the two
        // apart and a separator is written as "--".
        const QVariant d = list()->itemData(i);
        out << (d.isValid() ? list()->itemText(i) : QStringLiteral("--"));
    }
    return out;
}

void TstEscConfigDialog::choose(const QString &text)
{
    const int i = list()->findText(text);
    // An unknown text gives -1, which would clear the selection. A failed check returns from this
    // helper and marks the test failed, while the calling test runs on.
    QVERIFY2(i >= 0, qPrintable(text));
    list()->setCurrentIndex(i);
}

// ---- the list ---------------------------------------------------------------

void TstEscConfigDialog::listPerStoreAndRecord_data()
{
    QTest::addColumn<QList<PresetRow>>("presets");
    QTest::addColumn<int>("escMode");
    QTest::addColumn<QString>("presetId");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("idAfter");

    const QList<PresetRow> none;
    const QList<PresetRow> two{{"8d3e6f0a-0000-4000-8000-000000000001", "Slow crawler", 990, 1800, 180},
                               {"8d3e6f0a-0000-4000-8000-000000000002", "Race", 1000, 2000, 0}};
    // The ids "0" and "2" read like the mode numbers for standard and custom. A lookup that mixed
    // ids with modes would select the wrong entry.
    const QList<PresetRow> shortIds{{"p1", "Short id", 1010, 1700, 300},
                                    {"0", "Zero", 1020, 1710, 310},
                                    {"2", "Two", 1030, 1720, 320}};
    const QStringList threeEntries{Standard, "--", Custom};
    const QStringList twoPresets{Standard, "--", "Slow crawler (180-990-1800)", "Race (0-1000-2000)", "--", Custom};
    const QStringList shortEntries{Standard, "--", "Short id (300-1010-1700)", "Zero (310-1020-1710)",
                                   "Two (320-1030-1720)", "--", Custom};

    QTest::newRow("no presets, standard") << none << 0 << QString() << threeEntries << Standard << QString();
    QTest::newRow("no presets, custom") << none << 2 << QString() << threeEntries << Custom << QString();
    QTest::newRow("two presets, standard") << two << 0 << QString() << twoPresets << Standard << QString();
    QTest::newRow("two presets, second open")
        << two << 2 << two[1].id << twoPresets << "Race (0-1000-2000)" << two[1].id;
    // The id matches no stored preset, so the record falls back to Custom and the id comes back
    // empty.
    QTest::newRow("stale id shows custom")
        << two << 2 << "8d3e6f0a-dead-4000-8000-000000000009" << twoPresets << Custom << QString();
    QTest::newRow("id p1") << shortIds << 2 << "p1" << shortEntries << "Short id (300-1010-1700)" << "p1";
    QTest::newRow("id 0 is no standard entry") << shortIds << 2 << "0" << shortEntries << "Zero (310-1020-1710)"
                                               << "0";
    QTest::newRow("id 2 is no custom entry") << shortIds << 2 << "2" << shortEntries << "Two (320-1030-1720)" << "2";
    // Modes other than 0 are shown as Custom when no preset is open. The number itself is returned
    // unchanged, so loading a record and reading it back does not rewrite it.
    QTest::newRow("mode 1 is custom") << two << 1 << QString() << twoPresets << Custom << QString();
    QTest::newRow("mode 3 is custom") << shortIds << 3 << QString() << shortEntries << Custom << QString();
    QTest::newRow("mode -5 is custom") << two << -5 << QString() << twoPresets << Custom << QString();
}

void TstEscConfigDialog::listPerStoreAndRecord()
{
    QFETCH(QList<PresetRow>, presets);
    QFETCH(int, escMode);
    QFETCH(QString, presetId);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    QFETCH(QString, idAfter);
    writePresets(presets);
    m_dialog = std::make_unique<EscConfigDialog>(&m_rig->controller());
    AxisSettings s;
    s.escMode = escMode;
    s.escPresetId = presetId;
    // Values that belong neither to a preset nor to the standard entry, so the checks below can
    // tell whether loading took the record's numbers or replaced them.
    s.escNeutral = 1001;
    s.escFullForward = 1801;
    s.escFullReverse = 201;
    if (escMode == 0) {
        s.escNeutral = 992;
        s.escFullForward = 1811;
        s.escFullReverse = 172;
    }
    m_dialog->setAxisSettings(s);
    QCOMPARE(entries(), expected);
    QCOMPARE(list()->currentText(), selected);
    const AxisSettings out = m_dialog->axisSettings();
    QCOMPARE(out.escMode, escMode);
    QCOMPARE(out.escPresetId, idAfter);
    // Loading shows the record's values, not the preset's or the standard ones.
    QCOMPARE(out.escNeutral, s.escNeutral);
    QCOMPARE(slider("neutralSlider")->value(), s.escNeutral);
    QCOMPARE(spinOf("neutralSlider")->value(), s.escNeutral);
    QCOMPARE(m_dialog->findChild<velarc::CrsfRangePreview *>()->neutral(), s.escNeutral);
    // Mode 0 locks the ESC rows; in the other modes they can be edited.
    QCOMPARE(slider("neutralSlider")->isEnabled(), escMode != 0);
    // isVisibleTo asks whether the button would show if the dialog did. The dialog is not shown
    // here, so isVisible would be false for its children.
    QCOMPARE(child<QPushButton>("deletePresetButton")->isVisibleTo(m_dialog.get()), !idAfter.isEmpty());
}

void TstEscConfigDialog::choosingAnEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<int>>("values"); // neutral, forward, reverse
    QTest::newRow("standard") << Standard << 0 << QString() << QList<int>{992, 1811, 172};
    QTest::newRow("custom keeps the values") << Custom << 2 << QString() << QList<int>{1001, 1801, 201};
    QTest::newRow("preset p1") << "Short id (300-1010-1700)" << 2 << "p1" << QList<int>{1010, 1700, 300};
    QTest::newRow("preset 0") << "Zero (310-1020-1710)" << 2 << "0" << QList<int>{1020, 1710, 310};
    QTest::newRow("preset 2") << "Two (320-1030-1720)" << 2 << "2" << QList<int>{1030, 1720, 320};
}

void TstEscConfigDialog::choosingAnEntry()
{
    QFETCH(QString, entry);
    QFETCH(int, mode);
    QFETCH(QString, id);
    QFETCH(QList<int>, values);
    writePresets({{"p1", "Short id", 1010, 1700, 300}, {"0", "Zero", 1020, 1710, 310}, {"2", "Two", 1030, 1720, 320}});
    m_dialog = std::make_unique<EscConfigDialog>(&m_rig->controller());
    AxisSettings s;
    // Starts in Custom with numbers that no entry has, so after choosing an entry the values show
    // where they came from.
    s.escMode = 2;
    s.escNeutral = 1001;
    s.escFullForward = 1801;
    s.escFullReverse = 201;
    m_dialog->setAxisSettings(s);
    // Keeps the file's bytes from before the choice. Comparing bytes rather than parsed presets
    // also catches a rewrite that merely reorders or reformats them.
    const QByteArray file = [this] {
        QFile f(m_rig->environment().profilesDir() + QStringLiteral("/esc_presets.json"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    choose(entry);
    const AxisSettings out = m_dialog->axisSettings();
    QCOMPARE(out.escMode, mode);
    QCOMPARE(out.escPresetId, id);
    QCOMPARE((QList<int>{out.escNeutral, out.escFullForward, out.escFullReverse}), values);
    // The record, sliders, spin boxes and preview are checked separately, because a choice has to
    // reach them all and one left behind would show the user a wrong number.
    QCOMPARE((QList<int>{slider("neutralSlider")->value(), slider("forwardSlider")->value(),
                         slider("reverseSlider")->value()}),
             values);
    QCOMPARE((QList<int>{spinOf("neutralSlider")->value(), spinOf("forwardSlider")->value(),
                         spinOf("reverseSlider")->value()}),
             values);
    auto *preview = m_dialog->findChild<velarc::CrsfRangePreview *>();
    QCOMPARE((QList<int>{preview->neutral(), preview->forward(), preview->reverse()}), values);
    QCOMPARE(list()->currentText(), entry);
    // Choosing writes nothing to the store.
    QFile f(m_rig->environment().profilesDir() + QStringLiteral("/esc_presets.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
}

void TstEscConfigDialog::statesShowTheirRowsAndButtons_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("rowsEnabled");
    QTest::addColumn<bool>("saveShown");
    QTest::addColumn<QString>("saveText");
    QTest::addColumn<bool>("deleteShown");
    QTest::newRow("Standard") << Standard << false << false << "Save as Preset..." << false;
    QTest::newRow("Custom") << Custom << true << true << "Save as Preset..." << false;
    QTest::newRow("Preset") << "Mine (300-1000-1700)" << true << true << "Update Preset" << true;
}

void TstEscConfigDialog::statesShowTheirRowsAndButtons()
{
    QFETCH(QString, entry);
    QFETCH(bool, rowsEnabled);
    QFETCH(bool, saveShown);
    QFETCH(QString, saveText);
    QFETCH(bool, deleteShown);
    // The arguments are neutral, forward, reverse, so this preset is listed as "Mine
    // (300-1000-1700)".
    store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    open();
    // From every other state.
    for (const QString &from : {Standard, Custom, QStringLiteral("Mine (300-1000-1700)")}) {
        // When from and entry are the same, the second call changes nothing and the state has to
        // hold as it is.
        choose(from);
        choose(entry);
        for (const char *name : {"neutralSlider", "forwardSlider", "reverseSlider"}) {
            QCOMPARE(slider(name)->isEnabled(), rowsEnabled);
            QCOMPARE(spinOf(name)->isEnabled(), rowsEnabled);
        }
        auto *save = child<QPushButton>("savePresetButton");
        QCOMPARE(save->isVisibleTo(m_dialog.get()), saveShown);
        // The caption is checked even where the button is hidden, so an "Update Preset" left over
        // from an open preset would fail in the Standard rows.
        QCOMPARE(save->text(), saveText);
        QCOMPARE(child<QPushButton>("deletePresetButton")->isVisibleTo(m_dialog.get()), deleteShown);
    }
}

void TstEscConfigDialog::sliderStepsWriteThroughToAnOpenPresetOnly()
{
    const QString id = store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    open();
    QSignalSpy changes(store(), &velarc::ProfileManager::escPresetsChanged);
    choose(QStringLiteral("Mine (300-1000-1700)"));
    // Five single steps give five signals: with a preset open, each slider change is written to
    // the store at once, without waiting for Apply.
    for (int v = 1001; v <= 1005; ++v)
        slider("neutralSlider")->setValue(v);
    QCOMPARE(changes.count(), 5);
    QCOMPARE(store()->escPreset(id)->neutral, 1005);
    // The entry's text contains the numbers, so it has to be renewed while the preset stays
    // selected.
    QCOMPARE(list()->currentText(), QStringLiteral("Mine (300-1005-1700)"));
    spinOf("forwardSlider")->setValue(1750);
    QCOMPARE(store()->escPreset(id)->fullForward, 1750);
    // The preset file follows.
    m_dialog.reset();
    m_rig->destroyController();
    // A new controller has nothing in memory, so the value checked next can only have been read
    // from the file.
    m_rig->createController();
    QCOMPARE(store()->escPreset(id)->neutral, 1005);

    open();
    // A second spy is needed because the first was attached to the store that went away with the
    // old controller.
    QSignalSpy later(store(), &velarc::ProfileManager::escPresetsChanged);
    // Leaving the preset cuts the link: the same slider now changes the dialog's record, while the
    // stored preset keeps 1005.
    choose(Custom);
    slider("neutralSlider")->setValue(900);
    QCOMPARE(later.count(), 0);
    QCOMPARE(m_dialog->axisSettings().escNeutral, 900);
    QCOMPARE(store()->escPreset(id)->neutral, 1005);
}

void TstEscConfigDialog::savingAPreset_data()
{
    QTest::addColumn<int>("answer"); // 0 type a name, 1 cancel, 2 empty
    QTest::addColumn<bool>("stored");
    QTest::newRow("named") << 0 << true;
    QTest::newRow("cancelled") << 1 << false;
    QTest::newRow("empty") << 2 << false;
}

void TstEscConfigDialog::savingAPreset()
{
    QFETCH(int, answer);
    QFETCH(bool, stored);
    open();
    choose(Custom);
    slider("neutralSlider")->setValue(1010);
    // Has to exist before the click. The click opens a modal box and does not return until the box
    // is answered, so nothing after it could do the answering.
    ModalAnswer modal(answer == 0   ? ModalAnswer::type(QStringLiteral("Fast ESC"))
                      : answer == 1 ? ModalAnswer::cancel()
                                    : ModalAnswer::type(QString()));
    child<QPushButton>("savePresetButton")->click();
    QCOMPARE(modal.seen().count, 1);
    QCOMPARE(modal.seen().title, QStringLiteral("Save ESC Preset"));
    QCOMPARE(modal.seen().text, QStringLiteral("Preset name:"));
    QCOMPARE(modal.seen().value, QStringLiteral("My ESC Preset"));
    // Cancelling and confirming an empty name come to the same result: nothing is stored and the
    // record stays Custom.
    QCOMPARE(store()->escPresets().size(), stored ? 1 : 0);
    const AxisSettings out = m_dialog->axisSettings();
    if (stored) {
        QCOMPARE(out.escPresetId, store()->escPresets().at(0).id);
        QCOMPARE(store()->escPresets().at(0).neutral, 1010);
        // Reverse 172 and forward 1811 are the standard numbers the record started with; switching
        // to Custom kept them and only neutral was moved to 1010.
        QCOMPARE(list()->currentText(), QStringLiteral("Fast ESC (172-1010-1811)"));
        // The new preset is opened right after saving, so the same button now updates it instead
        // of asking for another name.
        QCOMPARE(child<QPushButton>("savePresetButton")->text(), QStringLiteral("Update Preset"));
        QVERIFY(child<QPushButton>("deletePresetButton")->isVisibleTo(m_dialog.get()));
    } else {
        QCOMPARE(out.escPresetId, QString());
        QCOMPARE(list()->currentText(), Custom);
    }
}

void TstEscConfigDialog::updatingAPreset()
{
    const QString id = store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    open();
    choose(QStringLiteral("Mine (300-1000-1700)"));
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    child<QPushButton>("savePresetButton")->click();
    QCOMPARE(modal.seen().title, QStringLiteral("Preset Updated"));
    QCOMPARE(modal.seen().text, QStringLiteral("The preset has been updated with the current values."));
    // Updating keeps the same preset open; it does not create a second one under a new id.
    QCOMPARE(m_dialog->axisSettings().escPresetId, id);
}

// The store lost the preset without telling the dialog: no confirmation of
// an update that did not happen.
void TstEscConfigDialog::updatingAPresetThatIsGone()
{
    const QString id = store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    open();
    choose(QStringLiteral("Mine (300-1000-1700)"));
    {
        // The blocker swallows the store's change signal, so the dialog still shows the preset as
        // open. It ends with the scope, before the click, and the dialog meets the loss only when
        // it tries to update.
        const QSignalBlocker quiet(store());
        store()->deleteEscPreset(id);
    }
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    child<QPushButton>("savePresetButton")->click();
    QCOMPARE(modal.seen().count, 1);
    QVERIFY(modal.seen().title != QStringLiteral("Preset Updated"));
    QCOMPARE(modal.seen().icon, QMessageBox::Warning);
    QVERIFY(modal.seen().text.contains(QStringLiteral("no longer exists")));
    const AxisSettings out = m_dialog->axisSettings();
    // The record lets go of the id but keeps the numbers, so the user's values survive as Custom
    // and can be saved again under a name.
    QCOMPARE(out.escPresetId, QString());
    QCOMPARE(out.escNeutral, 1000);
    QCOMPARE(list()->currentText(), Custom);
    QCOMPARE(child<QPushButton>("savePresetButton")->text(), QStringLiteral("Save as Preset..."));
    // A failed update must not bring the deleted preset back.
    QVERIFY(store()->escPresets().isEmpty());
}

void TstEscConfigDialog::deletingAPreset_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TstEscConfigDialog::deletingAPreset()
{
    QFETCH(bool, yes);
    const QString id = store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    open();
    choose(QStringLiteral("Mine (300-1000-1700)"));
    ModalAnswer modal(ModalAnswer::click(yes ? QMessageBox::Yes : QMessageBox::No));
    child<QPushButton>("deletePresetButton")->click();
    QCOMPARE(modal.seen().title, QStringLiteral("Delete Preset"));
    QCOMPARE(modal.seen().text, QStringLiteral("Are you sure you want to delete the preset \"Mine\"?"));
    // escPreset returns null for an id the store does not have, so the comparison is true exactly
    // when the deletion was confirmed.
    QCOMPARE(store()->escPreset(id) == nullptr, yes);
    const AxisSettings out = m_dialog->axisSettings();
    // The mode stays 2 either way, since an open preset and plain Custom share it; the id alone
    // tells them apart.
    QCOMPARE(out.escMode, 2);
    QCOMPARE(out.escPresetId, yes ? QString() : id);
    QCOMPARE(out.escNeutral, 1000);
    QCOMPARE(list()->currentText(), yes ? Custom : QStringLiteral("Mine (300-1000-1700)"));
    QCOMPARE(child<QPushButton>("deletePresetButton")->isVisibleTo(m_dialog.get()), !yes);
}

void TstEscConfigDialog::presetDeletedInTheStoreWhileOpen()
{
    const QString id = store()->addEscPreset(QStringLiteral("Mine"), 1000, 1700, 300);
    store()->addEscPreset(QStringLiteral("Other"), 990, 1800, 180);
    open();
    choose(QStringLiteral("Mine (300-1000-1700)"));
    // The signals are on this time, so the dialog hears of the deletion itself and has to drop the
    // id and rebuild its list without a click.
    QVERIFY(store()->deleteEscPreset(id));
    const AxisSettings out = m_dialog->axisSettings();
    QCOMPARE(out.escPresetId, QString());
    QCOMPARE(out.escNeutral, 1000);
    QCOMPARE(entries(), (QStringList{Standard, "--", "Other (180-990-1800)", "--", Custom}));
    QCOMPARE(list()->currentText(), Custom);
    // The next slider step writes nowhere.
    slider("neutralSlider")->setValue(1003);
    // The remaining preset has moved up to index 0. Its neutral staying 990 shows that the step
    // did not land on whichever preset took the old place.
    QCOMPARE(store()->escPresets().at(0).neutral, 990);
}

void TstEscConfigDialog::presetsStayAfterCancel()
{
    const AxisSettings before = m_rig->controller().axisSettings();
    open();
    choose(Custom);
    slider("neutralSlider")->setValue(1010);
    {
        ModalAnswer modal(ModalAnswer::type(QStringLiteral("Kept")));
        child<QPushButton>("savePresetButton")->click();
    }
    // Saving a preset takes effect in the store at once, so rejecting the dialog does not undo it.
    // The controller's record and the active profile, in contrast, stay as they were.
    m_dialog->reject();
    QCOMPARE(store()->escPresets().size(), 1);
    QCOMPARE(m_rig->controller().axisSettings(), before);
    QCOMPARE(store()->activeProfile()->axisSettings.escNeutral, before.escNeutral);
}

// ---- steering ----------------------------------------------------------------

void TstEscConfigDialog::trimAndCenter_data()
{
    QTest::addColumn<bool>("byTrim");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("trim");
    QTest::addColumn<QString>("readout");
    // Center is 1024 plus the trim: 1024 + 512 = 1536.
    QTest::newRow("trim 512") << true << 512 << 1536 << 512 << "center 1536  (+512)";
    QTest::newRow("trim -512") << true << -512 << 512 << -512 << "center 512  (-512)";
    QTest::newRow("trim 6") << true << 6 << 1030 << 6 << "center 1030  (+6)";
    QTest::newRow("center 1030") << false << 1030 << 1030 << 6 << "center 1030  (+6)";
    QTest::newRow("center 1000") << false << 1000 << 1000 << -24 << "center 1000  (-24)";
    QTest::newRow("center 1024") << false << 1024 << 1024 << 0 << "center 1024  (+0)";
    // The trim slider stops at -512 and +512, while the readout gives the true offset: center 0
    // shows -1024 with the slider at -512.
    QTest::newRow("center 0") << false << 0 << 0 << -512 << "center 0  (-1024)";
    // The slider is limited to 512 here although the offset is 1023. That limited value must not
    // be written back, or center would jump from 2047 to 1536.
    QTest::newRow("center 2047 stays") << false << 2047 << 2047 << 512 << "center 2047  (+1023)";
}

void TstEscConfigDialog::trimAndCenter()
{
    QFETCH(bool, byTrim);
    QFETCH(int, input);
    QFETCH(int, center);
    QFETCH(int, trim);
    QFETCH(QString, readout);
    AxisSettings s = m_rig->controller().axisSettings();
    s.steeringCenter = 1024;
    m_rig->controller().setAxisSettings(s);
    open();
    if (byTrim) {
        slider("trimSlider")->setValue(input);
    } else {
        // The center row moves by its slider once and by its spin box once.
        slider("steeringCenterSlider")->setValue(input == 1024 ? 1000 : 1024);
        spinOf("steeringCenterSlider")->setValue(input);
    }
    QCOMPARE(slider("steeringCenterSlider")->value(), center);
    QCOMPARE(spinOf("steeringCenterSlider")->value(), center);
    QCOMPARE(slider("trimSlider")->value(), trim);
    QCOMPARE(child<QLabel>("trimReadout")->text(), readout);
    QCOMPARE(m_dialog->axisSettings().steeringCenter, center);
    // Steering goes to the controller while the dialog is open, so its record has to show the new
    // center without Apply.
    QCOMPARE(m_rig->controller().axisSettings().steeringCenter, center);
    QCOMPARE(m_dialog->findChild<velarc::SteeringRangePreview *>()->center(), center);
}

void TstEscConfigDialog::trimButtonsStepByOne()
{
    open();
    child<QPushButton>("trimPlus")->click();
    child<QPushButton>("trimPlus")->click();
    child<QPushButton>("trimMinus")->click();
    // Starts from the default center 1024: two steps up and one down leave 1025.
    QCOMPARE(m_dialog->axisSettings().steeringCenter, 1025);
    QCOMPARE(child<QLabel>("trimReadout")->text(), QStringLiteral("center 1025  (+1)"));
    // The caption is the real minus sign, U+2212, and not the hyphen on the keyboard, so a search
    // for "-" would not find this button.
    QCOMPARE(child<QPushButton>("trimMinus")->text(), QString(QChar(0x2212)));
}

void TstEscConfigDialog::steeringIsLiveAndRestored_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel, 1 Esc, 2 chrome close, 3 window close
    QTest::addColumn<bool>("calibrationLoaded");
    // Four ways of leaving, each with and without a calibration loaded in between, make eight
    // rows.
    for (bool loaded : {false, true}) {
        const char *suffix = loaded ? ", after a loaded calibration" : "";
        QTest::addRow("Cancel%s", suffix) << 0 << loaded;
        QTest::addRow("Esc%s", suffix) << 1 << loaded;
        QTest::addRow("close button%s", suffix) << 2 << loaded;
        QTest::addRow("window close%s", suffix) << 3 << loaded;
    }
}

void TstEscConfigDialog::steeringIsLiveAndRestored()
{
    QFETCH(int, how);
    QFETCH(bool, calibrationLoaded);
    velarc::VelarcController &c = m_rig->controller();
    AxisSettings s = c.axisSettings();
    // Steering values other than the defaults, so a restore that fell back to 0, 1024 and 2047
    // would be noticed.
    s.steeringLeft = 100;
    s.steeringCenter = 1000;
    s.steeringRight = 1900;
    c.setAxisSettings(s);
    open();
    m_dialog->show();
    // The key press and the window close are meant for a visible window, so the test waits until
    // it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    slider("steeringLeftSlider")->setValue(150);
    spinOf("steeringRightSlider")->setValue(1850);
    QCOMPARE(c.axisSettings().steeringLeft, 150);
    QCOMPARE(c.axisSettings().steeringRight, 1850);
    if (calibrationLoaded) {
        // Loading a record into the open dialog, as after a calibration, sends its steering to the
        // car too. It must not become the new restore point: leaving still has to bring back the
        // values from before the dialog opened.
        AxisSettings cal = m_dialog->axisSettings();
        cal.steeringLeft = 5;
        cal.steeringCenter = 1030;
        cal.steeringRight = 2040;
        m_dialog->setAxisSettings(cal);
        QCOMPARE(c.axisSettings().steeringCenter, 1030);
    }
    switch (how) {
    case 0:
        // The Cancel button has no object name and is found by its caption; the close button below
        // is found by its iconRound property.
        for (QPushButton *b : m_dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Cancel"))
                b->click();
        break;
    case 1: QTest::keyClick(m_dialog.get(), Qt::Key_Escape); break;
    case 2:
        for (QPushButton *b : m_dialog->findChildren<QPushButton *>())
            if (b->property("iconRound").toBool())
                b->click();
        break;
    case 3: m_dialog->close(); break;
    }
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QCOMPARE(c.axisSettings().steeringLeft, 100);
    QCOMPARE(c.axisSettings().steeringCenter, 1000);
    QCOMPARE(c.axisSettings().steeringRight, 1900);
    // The whole record is compared, so a restore that put the steering back but touched another
    // field would fail as well.
    QCOMPARE(c.axisSettings(), s);
}

void TstEscConfigDialog::trimMovesTheCarWhileTransmitting()
{
    QVERIFY(m_rig->connectAll());
    velarc::VelarcController &c = m_rig->controller();
    m_rig->setSteering(0.0f);
    c.startTransmission();
    QVERIFY(c.isRunning());
    open();
    // Reads channel 0 as sent after the latest change: it lets the loop run, throws away the
    // frames received so far and waits for two new ones. Without the clearing, an older frame
    // could still hold the previous position. -1 means no frames came and fails the first range
    // check below.
    const auto ch1 = [this] {
        ControllerRig::spin(40);
        m_rig->clearReceived();
        return m_rig->waitForFrames(2) ? m_rig->lastChannel(0) : -1;
    };
    const int atRest = ch1();
    // With the wheel centred the channel sits at the center value, 1024; the margin of 2 leaves
    // room for rounding on the way.
    QVERIFY(std::abs(atRest - 1024) <= 2);
    slider("trimSlider")->setValue(100);
    // A trim of 100 moves the center to 1124, and the transmitted channel has to follow while the
    // dialog is still open.
    QVERIFY(std::abs(ch1() - 1124) <= 2);
    QVERIFY(c.isRunning());
    m_dialog->reject();
    // Rejecting restores the steering on the running transmission too, not just in the stored
    // record.
    QVERIFY(std::abs(ch1() - atRest) <= 1);
}

void TstEscConfigDialog::resetToDefaults()
{
    velarc::VelarcController &c = m_rig->controller();
    AxisSettings s = c.axisSettings();
    // These five settings are not edited in this dialog, and the reset has to leave them alone.
    // The ones from escMode on are the dialog's own and are set away from their defaults.
    s.wheelRotationDeg = 540;
    s.steeringAngleDeg = 30;
    s.gearThrottleLimitEnabled = true;
    s.gearThrottleLimitPercent[2] = 40;
    s.axes[1].inverted = true;
    s.escMode = 2;
    s.escNeutral = 1100;
    s.steeringLeft = 200;
    s.steeringCenter = 900;
    s.smoothDeceleration = true;
    s.decelRate = 70;
    s.pitLimiterEnabled = true;
    s.pitLimiterValue = 1500;
    s.reverseEnabled = true;
    s.reverseButtonIndex = 7;
    s.reverseMaxPercent = 40;
    s.softStartEnabled = false;
    s.softStartDurationSec = 50;
    s.softStartFloorPercent = 30;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    m_dialog = std::make_unique<EscConfigDialog>(&c);
    m_dialog->setAxisSettings(s);
    for (QPushButton *b : m_dialog->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Reset to defaults"))
            b->click();
    // A default record plus the settings the reset must keep. Comparing complete records means a
    // new field has to be placed in one group or the other: reset by the dialog, or copied over
    // here.
    AxisSettings expected;
    expected.axes = s.axes;
    expected.wheelRotationDeg = 540;
    expected.steeringAngleDeg = 30;
    expected.gearThrottleLimitEnabled = true;
    expected.gearThrottleLimitPercent = s.gearThrottleLimitPercent;
    QCOMPARE(m_dialog->axisSettings(), expected);
    QCOMPARE(list()->currentText(), Standard);
    // The reset steers the car at once, like a slider move, while the other fields stay in the
    // dialog's record.
    QCOMPARE(c.axisSettings().steeringLeft, 0);
    QCOMPARE(c.axisSettings().steeringCenter, 1024);
    QCOMPARE(c.axisSettings().steeringRight, 2047);
    QVERIFY(!slider("neutralSlider")->isEnabled());
    QVERIFY(!child<QSpinBox>("reverseButtonSpin")->isEnabled());
    // The default button index is -1, which the spin box shows as this text instead of a number.
    QCOMPARE(child<QSpinBox>("reverseButtonSpin")->text(), QStringLiteral("None (Shifter only)"));
    // Soft start is on by default, so its sliders become usable again after being switched off in
    // the loaded record.
    QVERIFY(child<QSlider>("rampSlider")->isEnabled());
}

void TstEscConfigDialog::loadingTheCarTab()
{
    AxisSettings s;
    s.smoothDeceleration = true;
    s.decelRate = 70;
    s.pitLimiterEnabled = false;
    s.pitLimiterValue = 3000; // out of range: shown and kept as 2047
    s.softStartDurationSec = 2; // out of range: 5
    s.softStartFloorPercent = 25;
    s.reverseEnabled = true;
    s.reverseButtonIndex = 12;
    open();
    m_dialog->setAxisSettings(s);
    QVERIFY(child<QSlider>("decelSlider")->isEnabled());
    // The switch is off, so the slider is locked, yet its value is still limited and kept: 3000
    // comes back as 2047 below.
    QVERIFY(!child<QSlider>("pitSlider")->isEnabled());
    QVERIFY(child<QPushButton>("detectButton")->isEnabled());
    QCOMPARE(child<QSpinBox>("reverseButtonSpin")->value(), 12);
    const AxisSettings out = m_dialog->axisSettings();
    QCOMPARE(out.decelRate, 70);
    QCOMPARE(out.pitLimiterValue, 2047);
    QCOMPARE(out.softStartDurationSec, 5);
    QCOMPARE(out.softStartFloorPercent, 25);
    QCOMPARE(out.reverseButtonIndex, 12);
    // The labels show what is stored.
    const auto labelBeside = [this](const char *sliderName) {
        QWidget *row = child<QSlider>(sliderName)->parentWidget();
        QStringList texts;
        for (QLabel *l : row->findChildren<QLabel *>())
            texts << l->text();
        return texts;
    };
    QVERIFY(labelBeside("decelSlider").contains(QStringLiteral("70%")));
    QVERIFY(labelBeside("pitSlider").contains(QStringLiteral("2047")));
    QVERIFY(labelBeside("rampSlider").contains(QStringLiteral("5s")));
    QVERIFY(labelBeside("floorSlider").contains(QStringLiteral("25%")));
    // Each switch drives its controls from then on.
    child<QCheckBox>("softStartBox")->setChecked(false);
    QVERIFY(!child<QSlider>("rampSlider")->isEnabled());
    QVERIFY(!child<QSlider>("floorSlider")->isEnabled());
    // The record follows the switch immediately, without a separate commit step.
    QCOMPARE(m_dialog->axisSettings().softStartEnabled, false);
    child<QCheckBox>("pitLimiterBox")->setChecked(true);
    QVERIFY(child<QSlider>("pitSlider")->isEnabled());
    child<QSlider>("decelSlider")->setValue(33);
    QCOMPARE(m_dialog->axisSettings().decelRate, 33);
}

void TstEscConfigDialog::reverseSwitchKeepsItsValues()
{
    AxisSettings s;
    s.reverseEnabled = true;
    s.reverseButtonIndex = 9;
    s.reverseMaxPercent = 60;
    open();
    m_dialog->setAxisSettings(s);
    child<QCheckBox>("reverseBox")->setChecked(false);
    QVERIFY(!child<QSpinBox>("reverseButtonSpin")->isEnabled());
    QVERIFY(!child<QSpinBox>("reverseMaxSpin")->isEnabled());
    QVERIFY(!child<QPushButton>("detectButton")->isEnabled());
    const AxisSettings out = m_dialog->axisSettings();
    QCOMPARE(out.reverseEnabled, false);
    // Switching reverse off locks its controls but does not clear them, so switching it on again
    // brings back button 9 and 60 percent.
    QCOMPARE(out.reverseButtonIndex, 9);
    QCOMPARE(out.reverseMaxPercent, 60);
}

void TstEscConfigDialog::detectTakesAHeldButtonAtOnce()
{
    QVERIFY(m_rig->controller().connectWheelBase(0));
    AxisSettings s;
    s.reverseEnabled = true;
    open();
    m_dialog->setAxisSettings(s);
    // Both buttons are held before detection starts, so no new press is needed, and the lower
    // index, 11, wins over 20.
    m_rig->setWheelButton(11, true);
    m_rig->setWheelButton(20, true);
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    auto *detect = child<QPushButton>("detectButton");
    detect->click();
    // The click only starts the detection. The caption changes before it returns, and the result
    // arrives later through the event loop, which is why the end is awaited with QTRY_VERIFY.
    QCOMPARE(detect->text(), QStringLiteral("Press button..."));
    QVERIFY(!detect->isEnabled());
    QTRY_VERIFY(!m_dialog->isDetecting());
    QCOMPARE(m_dialog->axisSettings().reverseButtonIndex, 11);
    QCOMPARE(detect->text(), QStringLiteral("Detect"));
    QVERIFY(detect->isEnabled());
    // The five seconds run out later without a box.
    QTest::qWait(50);
    // The answer object is armed just to count: a successful detection opens no box.
    QCOMPARE(modal.seen().count, 0);
}

void TstEscConfigDialog::detectWithoutAWheel()
{
    AxisSettings s;
    s.reverseEnabled = true;
    open();
    m_dialog->setAxisSettings(s);
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    // No wheel base was connected, so the click ends in the message box and detection does not
    // begin; the caption stays "Detect".
    child<QPushButton>("detectButton")->click();
    QCOMPARE(modal.seen().title, QStringLiteral("Wheel Base Not Connected"));
    QCOMPARE(modal.seen().text, QStringLiteral("Please connect a wheel base to detect buttons."));
    QVERIFY(!m_dialog->isDetecting());
    QCOMPARE(child<QPushButton>("detectButton")->text(), QStringLiteral("Detect"));
}

void TstEscConfigDialog::detectTimesOut()
{
    QVERIFY(m_rig->controller().connectWheelBase(0));
    AxisSettings s;
    s.reverseEnabled = true;
    s.reverseButtonIndex = 4;
    open();
    m_dialog->setAxisSettings(s);
    // Shortens the wait to 150 ms to keep the test quick. The message text is fixed and still
    // speaks of 5 seconds.
    m_dialog->setDetectTimeoutMs(150);
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    child<QPushButton>("detectButton")->click();
    // The box comes from a timer and not from the click, so the test has to poll for it.
    QTRY_COMPARE(modal.seen().count, 1);
    QCOMPARE(modal.seen().title, QStringLiteral("No Button Detected"));
    QCOMPARE(modal.seen().text, QStringLiteral("No button press was detected within 5 seconds."));
    QVERIFY(!m_dialog->isDetecting());
    // A timeout leaves the button chosen earlier, 4, in place instead of clearing it.
    QCOMPARE(m_dialog->axisSettings().reverseButtonIndex, 4);
    QVERIFY(child<QPushButton>("detectButton")->isEnabled());
}

void TstEscConfigDialog::detectEndsSilentlyWhenTheWheelGoes()
{
    QVERIFY(m_rig->controller().connectWheelBase(0));
    AxisSettings s;
    s.reverseEnabled = true;
    open();
    m_dialog->setAxisSettings(s);
    m_dialog->setDetectTimeoutMs(300);
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    child<QPushButton>("detectButton")->click();
    QVERIFY(m_dialog->isDetecting());
    // Losing the wheel base has to end the detection by itself, without the message for a missed
    // press.
    m_rig->controller().disconnectWheelBase();
    QTRY_VERIFY(!m_dialog->isDetecting());
    // Longer than the 300 ms timeout, so a timer left running after the disconnect would have
    // opened its box by now.
    QTest::qWait(400);
    QCOMPARE(modal.seen().count, 0);
    QCOMPARE(m_dialog->axisSettings().reverseButtonIndex, -1);
}

void TstEscConfigDialog::openerStoresTheCopyOnAccept()
{
    velarc::VelarcController &c = m_rig->controller();
    const AxisSettings before = c.axisSettings();
    open();
    choose(Custom);
    slider("forwardSlider")->setValue(1700);
    slider("steeringRightSlider")->setValue(1800);
    child<QCheckBox>("smoothDecelBox")->setChecked(true);
    // Only the steering is live; the rest waits for Apply.
    QCOMPARE(c.axisSettings().escFullForward, before.escFullForward);
    QCOMPARE(c.axisSettings().steeringRight, 1800);
    child<QPushButton>("applyButton")->click();
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(c.axisSettings().steeringRight, 1800);
    c.setAxisSettings(m_dialog->axisSettings());
    // Read from the active profile, so the check covers the store as well as the controller's own
    // copy.
    const AxisSettings stored = store()->activeProfile()->axisSettings;
    QCOMPARE(stored.escMode, 2);
    QCOMPARE(stored.escFullForward, 1700);
    QCOMPARE(stored.steeringRight, 1800);
    QCOMPARE(stored.smoothDeceleration, true);
    // The axis setup is not edited here and has to pass through the dialog unchanged.
    QCOMPARE(stored.axes, before.axes);
}

void TstEscConfigDialog::withoutAController()
{
    EscConfigDialog d(nullptr);
    AxisSettings s;
    s.escMode = 2;
    s.escPresetId = QStringLiteral("anything");
    s.steeringCenter = 1100;
    d.setAxisSettings(s);
    // Without a controller there is no preset store, so no id can be found and the record falls
    // back to Custom.
    QCOMPARE(d.axisSettings().escPresetId, QString());
    // Standard, one separator and Custom; with no presets there is no second separator.
    QCOMPARE(d.findChild<QComboBox *>(QStringLiteral("escModeList"))->count(), 3);
    ModalAnswer modal(ModalAnswer::click(QMessageBox::Ok));
    // Reverse is off in this record, which locks the button, and click() does nothing on a
    // disabled one. Enabling it by hand reaches the check for a wheel base, which has to treat a
    // missing controller like a missing wheel.
    d.findChild<QPushButton *>(QStringLiteral("detectButton"))->setEnabled(true);
    d.findChild<QPushButton *>(QStringLiteral("detectButton"))->click();
    QCOMPARE(modal.seen().title, QStringLiteral("Wheel Base Not Connected"));
    // Rejecting normally puts the steering back on the controller; with none it has to go through
    // without touching one.
    d.reject();
    QCOMPARE(d.windowTitle(), QStringLiteral("Drive Settings"));
}

// Supplies main and the QApplication. The moc include after it is needed because the test class is
// declared in this source file.
QTEST_MAIN(TstEscConfigDialog)
#include "tst_escconfigdialog.moc"
