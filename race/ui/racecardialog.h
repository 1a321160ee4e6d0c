#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kivo {
class Pill;
class Toggle;
} // namespace kivo

namespace velarc {

class RaceControl;

// The controls of one car on a remote station: names, its own speed cap,
// reverse, steering trim, smooth deceleration, force feedback and stop.
// Acts on the station at once through race control; replies that come after
// the dialog closed are dropped. Closes itself when its station goes away.
class RaceCarDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 100;
    static constexpr int MinimumWidth = 520;
    static constexpr int NameMaxLength = 18;
    static constexpr int CenterMax = 2047;

    RaceCarDialog(RaceControl *control, const QString &stationId, int carIndex, QWidget *parent = nullptr);

    QString stationId() const { return m_stationId; }

private:
    QWidget *makeStepper(QWidget *parent, QLabel **valueOut, const QString &name,
                         const std::function<void(int)> &step);
    void buildLiveControls(QWidget *container);
    void buildTuning(QWidget *container);
    void refresh();
    void loadTuning();
    void saveAxis(const QJsonObject &changes);
    void saveFfb(const QJsonObject &changes);
    void setSpeedCap(int percent);
    void stepSpeedCap(int step);
    void stepTrim(int step);
    void stepRate(int step);
    void stepFfb(const QString &key, int step);
    void undoTrim();
    void toggleStop();
    void commitNames();

    RaceControl *m_control;
    QString m_stationId;
    int m_carIndex;
    QTimer *m_refreshTimer = nullptr;
    QJsonObject m_axis;
    QJsonObject m_ffb;
    int m_loadedCenter = -1;
    QSize m_fittedHint;

    kivo::Pill *m_pill = nullptr;
    QLabel *m_notice = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_driverEdit = nullptr;
    QLabel *m_gasValue = nullptr;
    QLabel *m_brakeValue = nullptr;
    QLabel *m_steerValue = nullptr;
    QLabel *m_gearValue = nullptr;

    QWidget *m_liveControls = nullptr;
    QList<QPair<QPushButton *, int>> m_capButtons;
    QLabel *m_capValue = nullptr;
    QLabel *m_capNote = nullptr;
    kivo::Toggle *m_reverseToggle = nullptr;
    QLabel *m_reverseNote = nullptr;

    QWidget *m_tuning = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_trimValue = nullptr;
    QPushButton *m_undo = nullptr;
    kivo::Toggle *m_smoothToggle = nullptr;
    QWidget *m_rateRow = nullptr;
    QLabel *m_rateValue = nullptr;
    kivo::Toggle *m_ffbToggle = nullptr;
    QLabel *m_ffbNote = nullptr;
    QWidget *m_ffbGrid = nullptr;
    QLabel *m_strengthValue = nullptr;
    QLabel *m_centeringValue = nullptr;

    QPushButton *m_stopButton = nullptr;
};

} // namespace velarc
