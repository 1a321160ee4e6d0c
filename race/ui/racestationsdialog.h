#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kivo {
class Toggle;
} // namespace kivo

namespace velarc {

class RaceControl;

// Where the race director sets up race control: the safety link and its
// timeout, which known stations this KIVO controls, removing old ones,
// adding one by address and scanning the LAN. Works only through race
// control and follows its signals; replies after closing are dropped.
class RaceStationsDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TimeoutChoicesMs[] = {1000, 2000, 5000};
    static constexpr int MinimumWidth = 560;

    RaceStationsDialog(RaceControl *raceControl, QWidget *parent = nullptr);

    // The station whose Remove waits for its confirming second press.
    QString armedId() const { return m_armedId; }

private:
    void rebuildList();
    void scan();
    void showScanResults(const QList<QString> &results);
    void addByAddress();
    void onSafetyToggled(bool checked);
    void onTimeoutClicked(int ms);
    void checkTimeoutButton(int ms);

    RaceControl *m_control;
    kivo::Toggle *m_safetyToggle = nullptr;
    QList<QPair<QPushButton *, int>> m_timeoutButtons;
    QLabel *m_listTitle = nullptr;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_scan = nullptr;
    QVBoxLayout *m_scanResults = nullptr;
    QString m_armedId;
};

} // namespace velarc
