#pragma once

// Race control on the loopback network view, with its stations seeded in
// the settings, and a shown window to open the race dialogs on.

#include "kivoui/toast.h"
#include "race/racecontrol.h"
#include "sim/raceloopback.h"
#include "sim/scriptedstation.h"
#include "sim/tempenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kivotest {

struct SeedStation
{
    QString id;
    QString name;
    QString host;
    int port = 12345;
};

class RaceDialogRig
{
public:
    RaceDialogRig() { window.resize(900, 700); }

    // Writes the stations and the included ids, then builds race control
    // (fast timing, station port as given) on them.
    velarc::RaceControl *build(const QList<SeedStation> &stations, const QStringList &included, int stationPort = 0)
    {
        QJsonArray list;
        for (const SeedStation &s : stations)
            list.append(QJsonObject{{"id", s.id}, {"name", s.name}, {"host", s.host}, {"port", s.port}});
        {
            QSettings settings;
            settings.setValue(QStringLiteral("raceControl/stations"), QJsonDocument(list).toJson(QJsonDocument::Compact));
            settings.setValue(QStringLiteral("raceControl/included"), included);
        }
        control = std::make_unique<velarc::RaceControl>();
        control->setTiming(fastRaceTiming());
        if (stationPort > 0)
            control->setStationPort(stationPort);
        window.show();
        return control.get();
    }

    // The toast's text on widget's window; empty when none was shown.
    static QString toastText(QWidget *widget)
    {
        if (!widget)
            return QString();
        const auto *toast = widget->window()->findChild<kivo::Toast *>(QStringLiteral("kivoToast"));
        return toast ? toast->text() : QString();
    }

    // The "data" of the last message of that event the station received.
    static QJsonObject lastData(const ScriptedStation &station, const QString &event)
    {
        for (qsizetype i = station.received.size() - 1; i >= 0; --i) {
            const QJsonObject o = QJsonDocument::fromJson(station.received.at(i).toUtf8()).object();
            if (o.value(QStringLiteral("event")).toString() == event)
                return o.value(QStringLiteral("data")).toObject();
        }
        return {};
    }

    TempEnvironment env;
    RaceLoopbackNetwork network;
    std::unique_ptr<velarc::RaceControl> control;
    // Declared last: the dialogs on it go before race control does.
    QWidget window;
};

} // namespace kivotest
