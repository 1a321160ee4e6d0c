/*
 * Shows the saved presets of one kind in a combo box and turns the buttons into calls on the
 * controller and its ProfileManager. A save captures settings through the controller and hands
 * them to the manager; a load looks the preset up in the manager and applies it through the
 * controller. The combo is the only list the panel has: real entries carry the preset id as item
 * data, and the placeholder carries none. The slots never refill it themselves, so a stored change
 * appears through the manager's userPresetsChanged signal.
 */
#include "profiles/ui/presetspanel.h"

#include "core/velarccontroller.h"
#include "kivoui/kithelpers.h"
#include "kivoui/toast.h"
#include "profiles/profilemanager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velarc {

namespace {

constexpr int NameMaxLength = 40;
constexpr int ComboMinWidth = 180;
constexpr int Spacing = 8;

// Gives null for a null controller, so one test of the result covers both pointers. onLoad and
// onSave rely on that when they use m_controller after checking only the manager.
ProfileManager *managerOf(VelarcController *controller)
{
    return controller ? controller->profileManager() : nullptr;
}

} // namespace

PresetsPanel::PresetsPanel(VelarcController *controller, const QString &kind, const QString &title,
                           const QString &hint, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_kind(kind)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing);

    layout->addWidget(kivo::makeLabel(title, "h2", this));
    QLabel *hintLabel = kivo::makeWrapLabel(hint, "muted", this);
    layout->addWidget(hintLabel);

    auto *listRow = new QHBoxLayout;
    listRow->setSpacing(Spacing);
    m_combo = new QComboBox(this);
    m_combo->setMinimumWidth(ComboMinWidth);
    m_loadButton = kivo::makeButton(tr("Load"), false, this);
    m_deleteButton = kivo::makeButton(tr("Delete"), false, this);
    m_deleteButton->setProperty("ghost", true);
    listRow->addWidget(m_combo, 1);
    listRow->addWidget(m_loadButton);
    listRow->addWidget(m_deleteButton);
    layout->addLayout(listRow);

    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(Spacing);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setPlaceholderText(tr("Name for the current settings"));
    m_nameEdit->setMaxLength(NameMaxLength);
    m_saveButton = kivo::makeButton(tr("Save"), false, this);
    saveRow->addWidget(m_nameEdit, 1);
    saveRow->addWidget(m_saveButton);
    layout->addLayout(saveRow);

    connect(m_nameEdit, &QLineEdit::textChanged, this, &PresetsPanel::onNameChanged);
    connect(m_nameEdit, &QLineEdit::returnPressed, this, &PresetsPanel::onSave);
    connect(m_saveButton, &QPushButton::clicked, this, &PresetsPanel::onSave);
    connect(m_loadButton, &QPushButton::clicked, this, &PresetsPanel::onLoad);
    connect(m_deleteButton, &QPushButton::clicked, this, &PresetsPanel::onDelete);
    // The signal serves every kind, so a change to another kind must not rebuild this combo. With
    // the panel as context object, the connection ends when the panel is destroyed.
    if (ProfileManager *manager = managerOf(m_controller)) {
        connect(manager, &ProfileManager::userPresetsChanged, this, [this](const QString &changedKind) {
            if (changedKind == m_kind)
                refresh();
        });
    }

    // The empty name field has not emitted textChanged yet, so the state onNameChanged would give
    // the button is set by hand.
    m_saveButton->setEnabled(false);
    refresh();
}

void PresetsPanel::refresh()
{
    // Taken before clear(), which loses it. The selection is restored by id because a rename or a
    // new entry can move a preset to another row.
    const QString selected = m_combo->currentData().toString();
    m_combo->clear();

    const ProfileManager *manager = managerOf(m_controller);
    const QList<UserPreset> presets = manager ? manager->userPresets(m_kind) : QList<UserPreset>();
    for (const UserPreset &p : presets)
        m_combo->addItem(p.name, p.id);
    // Added without item data, so currentData() reads as an empty id while this entry is shown.
    if (presets.isEmpty())
        m_combo->addItem(tr("Nothing saved yet"));

    const bool any = !presets.isEmpty();
    m_combo->setEnabled(any);
    m_loadButton->setEnabled(any);
    m_deleteButton->setEnabled(any);

    if (!selected.isEmpty()) {
        const int index = m_combo->findData(selected);
        // If the selected preset is gone, the combo stays on its first entry.
        if (index >= 0)
            m_combo->setCurrentIndex(index);
    }
}

void PresetsPanel::onNameChanged(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blanks alone do not count as a name, just as onSave trims before its own check.
    m_saveButton->setEnabled(!trimmed.isEmpty());
    bool taken = false;
    for (int i = 0; i < m_combo->count() && !trimmed.isEmpty(); ++i) {
        // The placeholder entry carries no id and names no preset.
        if (!m_combo->itemData(i).toString().isEmpty()
            && m_combo->itemText(i).compare(trimmed, Qt::CaseInsensitive) == 0) {
            // With "Drift" in the list, typing " drift " switches the label to Overwrite. Only the
            // label depends on this; onSave makes the same call either way.
            taken = true;
            break;
        }
    }
    m_saveButton->setText(taken ? tr("Overwrite") : tr("Save"));
}

void PresetsPanel::onLoad()
{
    const ProfileManager *manager = managerOf(m_controller);
    if (!manager)
        return;
    const UserPreset *found = manager->userPreset(m_combo->currentData().toString());
    if (!found)
        return;
    // A copy: applying saves the profile and may touch the manager's lists.
    const UserPreset preset = *found;
    QString note;
    // A refused preset ends here, without presetLoaded, so the host does not reload its controls.
    if (!m_controller->applyPresetData(preset.kind, preset.data, &note))
        return;
    // Emitted before the message box, which blocks until it is closed; the host's controls are
    // thus up to date while the note is on screen.
    emit presetLoaded();
    if (note.isEmpty())
        kivo::showToast(this, tr("Loaded \u201c%1\u201d").arg(preset.name));
    else
        QMessageBox::information(this, tr("Preset loaded"), note, QMessageBox::Ok);
}

void PresetsPanel::onDelete()
{
    // Id and name are read before the question opens. Its nested event loop may run refresh() and
    // move the combo to another preset, and the answer must apply to the one named.
    const QString id = m_combo->currentData().toString();
    if (id.isEmpty() || !managerOf(m_controller))
        return;
    const QString name = m_combo->currentText();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Delete preset"), tr("Delete \u201c%1\u201d?").arg(name), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (ProfileManager *manager = managerOf(m_controller))
        manager->deleteUserPreset(id);
}

void PresetsPanel::onSave()
{
    ProfileManager *manager = managerOf(m_controller);
    const QString name = m_nameEdit->text().trimmed();
    // Return in the name field calls this slot directly, whatever the state of the Save button, so
    // an empty name has to be caught here too.
    if (name.isEmpty() || !manager)
        return;
    const QJsonObject data = m_controller->capturePresetData(m_kind);

    // The manager reports a failed file write only through errorOccurred and
    // still returns the id; listen for the length of this call alone, since
    // the same signal carries every other error of the manager too.
    QString failure;
    const QMetaObject::Connection listening =
        connect(
            manager, &ProfileManager::errorOccurred, this,
            [&failure](const QString &message) {
                // Keeps the first message if several arrive during the call.
                if (failure.isEmpty())
                    failure = message;
            },
            Qt::DirectConnection);
    const QString id = manager->saveUserPreset(m_kind, name, data);
    // The lambda holds a reference to the local failure string, so the connection must end before
    // this function returns.
    disconnect(listening);

    if (id.isEmpty())
        return;
    // Emits textChanged, through which onNameChanged disables the button and sets its label back
    // to Save.
    m_nameEdit->clear();
    const int index = m_combo->findData(id);
    if (index >= 0)
        m_combo->setCurrentIndex(index);
    // A failed write with a valid id still clears the field and selects the entry; only the toast
    // text differs.
    kivo::showToast(this, failure.isEmpty() ? tr("Saved \u201c%1\u201d").arg(name) : failure);
}

} // namespace velarc
