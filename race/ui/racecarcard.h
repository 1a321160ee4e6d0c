#pragma once

#include "kivoui/card.h"

#include <QString>

class QLabel;
class QPushButton;

namespace kivo {
class Meter;
class Pill;
} // namespace kivo

namespace velarc {

class ElidedLabel;
class RaceControl;

// One car's live tile on the race control page: number, name and driver,
// status, gear, its own speed cap, gas, brake and steering, and a stop or
// resume button. Holds no state of its own: every refresh recomputes it from
// the station record; clicking the card (its clicked()) opens the car dialog.
class RaceCarCard : public kivo::Card
{
    Q_OBJECT
public:
    static constexpr int MinimumHeight = 250;
    // The own-cap button steps through these, Full (0) first.
    static constexpr int CapCycle[] = {0, 75, 50, 30, 15};

    RaceCarCard(RaceControl *control, const QString &stationId, QWidget *parent = nullptr);

    QString stationId() const { return m_stationId; }
    // The car's index on the page decides its number and colour.
    void refresh(int carIndex);

    // The cap that follows percent in the cycle; a cap not in it counts as Full.
    static int nextCap(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void cycleSpeedCap();
    void toggleStop();

    RaceControl *m_control;
    QString m_stationId;
    QLabel *m_number = nullptr;
    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_subline = nullptr;
    kivo::Pill *m_pill = nullptr;
    QLabel *m_gear = nullptr;
    QPushButton *m_cap = nullptr;
    kivo::Meter *m_gas = nullptr;
    kivo::Meter *m_brake = nullptr;
    kivo::Meter *m_steer = nullptr;
    QLabel *m_gasValue = nullptr;
    QLabel *m_brakeValue = nullptr;
    QLabel *m_steerValue = nullptr;
    QPushButton *m_stop = nullptr;
    bool m_alert = false;
};

} // namespace velarc
