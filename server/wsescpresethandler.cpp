/*
 * Answers requests on ESC presets by passing each to the profile manager and turning the result
 * into JSON. A request enters through handle(), which compares the event name with one branch
 * after another and ends with the error reply when none fits. No preset is kept here, so a listing
 * reads the manager's list at that moment. Changes reach the clients on a second path: the
 * manager's signal becomes a push without data, after which a client has to ask for the list
 * again.
 */
#include "server/wsescpresethandler.h"

#include "core/rcchannels.h"
#include "core/velarccontroller.h"
#include "profiles/escpreset.h"
#include "profiles/profilemanager.h"
#include "server/wsvalues.h"

#include <QJsonArray>

namespace velarc {

using namespace wsvalues;

WsEscPresetHandler::WsEscPresetHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // The controller is used at once, so it must not be null. With the handler as context object,
    // Qt drops the connection when the handler is destroyed.
    connect(controller->profileManager(), &ProfileManager::escPresetsChanged, this,
            [this] { emit pushEvent(QStringLiteral("event_esc_presets_changed"), QJsonObject{}); });
}

QStringList WsEscPresetHandler::supportedEvents() const
{
    return {QStringLiteral("get_esc_presets"), QStringLiteral("action_create_esc_preset"),
            QStringLiteral("action_update_esc_preset"), QStringLiteral("action_rename_esc_preset"),
            QStringLiteral("action_delete_esc_preset")};
}

QJsonObject WsEscPresetHandler::handle(const QString &event, const QJsonObject &data)
{
    ProfileManager *pm = controller()->profileManager();
    const QString id = stringOr(data, QStringLiteral("id"));
    const QString name = stringOr(data, QStringLiteral("name"));
    const QString notFound = QStringLiteral("ESC preset not found: ") + id;

    if (event == QLatin1String("get_esc_presets")) {
        QJsonArray list;
        for (const EscPreset &p : pm->escPresets()) {
            list.append(QJsonObject{{QStringLiteral("id"), p.id},
                                    {QStringLiteral("name"), p.name},
                                    {QStringLiteral("neutral"), p.neutral},
                                    {QStringLiteral("fullForward"), p.fullForward},
                                    {QStringLiteral("fullReverse"), p.fullReverse}});
        }
        return query(event, QJsonObject{{QStringLiteral("presets"), list}});
    }
    if (event == QLatin1String("action_create_esc_preset")) {
        if (name.isEmpty())
            return failure(event, QStringLiteral("Missing 'name' parameter"));
        // On creation a missing endpoint takes its RcChannels default, so a name alone is enough
        // for a complete preset.
        const QString newId = pm->addEscPreset(name, integerOr(data, QStringLiteral("neutral"), RcChannels::EscNeutral),
                                               integerOr(data, QStringLiteral("fullForward"), RcChannels::EscFullForward),
                                               integerOr(data, QStringLiteral("fullReverse"), RcChannels::EscFullReverse));
        // The id is the only sign of success: an empty one means that no preset was made.
        if (newId.isEmpty())
            return failure(event, QStringLiteral("Failed to create ESC preset"));
        // The new id goes back to the client because update, rename and delete address a preset by
        // id, not by name.
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), newId}});
        return r;
    }
    if (event == QLatin1String("action_update_esc_preset")) {
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' parameter"));
        // No defaults here: a missing endpoint is written as 0.
        if (!pm->escPreset(id)
            || !pm->updateEscPreset(id, integerOr(data, QStringLiteral("neutral"), 0),
                                    integerOr(data, QStringLiteral("fullForward"), 0),
                                    integerOr(data, QStringLiteral("fullReverse"), 0)))
            return failure(event, notFound);
        return reply(event, true);
    }
    if (event == QLatin1String("action_rename_esc_preset")) {
        if (id.isEmpty() || name.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' or 'name' parameter"));
        // The lookup comes first and stops the test, so the manager is not asked to rename an
        // unknown id. A rename it turns down gives the same reply.
        if (!pm->escPreset(id) || !pm->renameEscPreset(id, name))
            return failure(event, notFound);
        return reply(event, true);
    }
    if (event == QLatin1String("action_delete_esc_preset")) {
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' parameter"));
        if (!pm->escPreset(id) || !pm->deleteEscPreset(id))
            return failure(event, notFound);
        return reply(event, true);
    }
    return unhandledEvent(event, QStringLiteral("ESC preset"));
}

} // namespace velarc
