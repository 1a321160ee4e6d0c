#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velarc {

class VelarcController;

// Named user presets of one kind ("controls" or "ffb") inside a settings
// dialog: save what the controller holds now, load a preset back into it,
// delete one. Capture and apply are the controller's work, storage the
// profile manager's; the panel keeps nothing of its own.
class PresetsPanel : public QWidget
{
    Q_OBJECT
public:
    PresetsPanel(VelarcController *controller, const QString &kind, const QString &title, const QString &hint,
                 QWidget *parent = nullptr);

    QString kind() const { return m_kind; }

public slots:
    void refresh();

signals:
    // A preset was applied to the controller: the host reloads its controls.
    void presetLoaded();

private slots:
    void onNameChanged(const QString &text);
    void onLoad();
    void onDelete();
    void onSave();

private:
    VelarcController *m_controller;
    QString m_kind;
    QComboBox *m_combo = nullptr;
    QPushButton *m_loadButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
};

} // namespace velarc
