#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace kivo {
class Card;
class Pill;
class ResponsiveGrid;
} // namespace kivo

namespace velarc {

class RaceCarCard;
class RaceControl;

// The race director's page: a live card per chosen car, counts of running,
// stopped and not-ready cars, the safety link, a speed cap for all cars and
// STOP ALL / Resume all. Reads everything from race control's station
// records and acts only through commandAll; a hidden page does no work.
class RaceControlPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 100;
    static constexpr int ResumeConfirmMs = 3000;
    static constexpr int CardMinColumnWidth = 260;
    static constexpr int CardSpacing = 16;

    explicit RaceControlPage(RaceControl *control, QWidget *parent = nullptr);

    // Re-reads every station record into the counts, buttons and cards; runs
    // every RefreshIntervalMs while shown. Public for the benchmark.
    void refresh();

    // Test seams: the refresh period and how long Resume all stays armed.
    void setRefreshInterval(int ms);
    void setResumeConfirmInterval(int ms);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildCards();
    void stopAll();
    void resumeAll();
    void setAllCarsCap(int percent);
    // The two dialogs this page opens (racecontrolpage_dialogs.cpp).
    void openStationsDialog();
    void openCarDialog(const QString &stationId);

    RaceControl *m_control;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_resumeConfirm = nullptr;
    QLabel *m_running = nullptr;
    QLabel *m_stopped = nullptr;
    QLabel *m_notReady = nullptr;
    kivo::Pill *m_safetyPill = nullptr;
    QLabel *m_capNote = nullptr;
    QList<QPair<QPushButton *, int>> m_capButtons;
    kivo::Card *m_emptyCard = nullptr;
    QWidget *m_content = nullptr;
    kivo::ResponsiveGrid *m_grid = nullptr;
    QHash<QString, RaceCarCard *> m_cards;
    QPushButton *m_stopAll = nullptr;
    QPushButton *m_resumeAll = nullptr;
};

} // namespace velarc
