/*
 * Turns the app's preset requests into profile manager and controller calls and packs the results
 * as JSON. Saving asks the controller for its present data and hands it to the manager to store;
 * loading goes the other way, from the manager's record to the controller. When the manager
 * reports a change, the list of the kind concerned is pushed, built by the same method that
 * answers the list request.
 */
#include "server/wspresethandler.h"

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "profiles/userpreset.h"
#include "server/wsvalues.h"

#include <QJsonArray>

namespace velarc {

using namespace wsvalues;

WsPresetHandler::WsPresetHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    connect(controller->profileManager(), &ProfileManager::userPresetsChanged, this,
            [this](const QString &kind) { emit pushEvent(QStringLiteral("event_presets_changed"), presetList(kind)); });
}

QStringList WsPresetHandler::supportedEvents() const
{
    return {QStringLiteral("get_presets"), QStringLiteral("action_save_preset"), QStringLiteral("action_load_preset"),
            QStringLiteral("action_rename_preset"), QStringLiteral("action_delete_preset")};
}

QJsonObject WsPresetHandler::presetList(const QString &kind) const
{
    QJsonArray list;
    for (const UserPreset &p : controller()->profileManager()->userPresets(kind)) {
        list.append(QJsonObject{{QStringLiteral("id"), p.id},
                                {QStringLiteral("name"), p.name},
                                {QStringLiteral("modifiedAt"), p.modifiedAt.toString(Qt::ISODate)}});
    }
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("presets"), list}};
}

QJsonObject WsPresetHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    ProfileManager *pm = c->profileManager();
    const QString id = stringOr(data, QStringLiteral("id"));

    if (event == QLatin1String("get_presets"))
        return query(event, presetList(stringOr(data, QStringLiteral("kind"))));
    if (event == QLatin1String("action_save_preset")) {
        const QString kind = stringOr(data, QStringLiteral("kind"));
        const QString name = stringOr(data, QStringLiteral("name")).trimmed();
        // The name was trimmed above, so one made of spaces counts as empty and is refused before
        // anything is captured.
        if ((kind != UserPreset::KindControls && kind != UserPreset::KindFfb) || name.isEmpty())
            return failure(event, QStringLiteral("Give the preset a name"));
        const QString newId = pm->saveUserPreset(kind, name, c->capturePresetData(kind));
        // An empty id is the manager's sign that nothing was saved; it makes the reply
        // unsuccessful and is still sent as the id.
        QJsonObject r = reply(event, !newId.isEmpty());
        r.insert(QStringLiteral("id"), newId);
        return r;
    }
    if (event == QLatin1String("action_load_preset")) {
        const UserPreset *found = pm->userPreset(id);
        if (!found)
            return failure(event, QStringLiteral("Preset not found"));
        // A copy, because found points at a record handed out by the manager: kind and data stay
        // valid even if applying changes the manager's list.
        const UserPreset preset = *found;
        QString note;
        QJsonObject r = reply(event, c->applyPresetData(preset.kind, preset.data, &note));
        r.insert(QStringLiteral("kind"), preset.kind);
        // The note does not depend on the outcome: a preset that was applied can carry a message
        // as well as one that was not.
        if (!note.isEmpty())
            r.insert(QStringLiteral("message"), note);
        return r;
    }
    if (event == QLatin1String("action_rename_preset"))
        return reply(event, pm->renameUserPreset(id, stringOr(data, QStringLiteral("name"))));
    if (event == QLatin1String("action_delete_preset"))
        return reply(event, pm->deleteUserPreset(id));
    return unhandledEvent(event, QStringLiteral("preset"));
}

} // namespace velarc
