#pragma once

#include <QDialog>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velarc {

class ProfileManager;

// "Manage Profiles": lists every profile of the manager and creates, renames,
// duplicates, deletes and activates them. Holds no profile data itself; the
// list is rebuilt from the manager whenever its profile list changes.
class ProfileManagerDialog : public QDialog
{
    Q_OBJECT
public:
    // Height of a profile row. The stylesheet paints an item at least 28 px
    // high, so the row itself must be that high or more, or the highlight
    // spills over the row above.
    static constexpr int kRowHeight = 34;

    explicit ProfileManagerDialog(ProfileManager *manager, QWidget *parent = nullptr);

public slots:
    void refreshProfileList();

private slots:
    void onProfileSelected();
    void onProfileDoubleClicked(QListWidgetItem *item);
    void onCreateProfile();
    void onRenameProfile();
    void onDuplicateProfile();
    void onDeleteProfile();

private:
    QString selectedId() const;
    void updateButtons();

    ProfileManager *m_manager;
    QListWidget *m_list = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_renameButton = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};

} // namespace velarc
