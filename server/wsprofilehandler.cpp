/*
 * Answers the app's profile requests by checking the parameters, calling the profile manager and
 * wrapping its result as a reply. Empty ids, null pointers and false returns from the manager are
 * turned into failure messages here, so the app sees one reply form. Import takes a longer path:
 * the received JSON is written to a temporary file, because the manager imports from a file name.
 * Changes come back through the manager's signals, which are pushed separately from the reply to
 * the request that caused them.
 */
#include "server/wsprofilehandler.h"

#include "core/profile.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wsvalues.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

namespace velarc {

using namespace wsvalues;

WsProfileHandler::WsProfileHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    ProfileManager *pm = controller->profileManager();
    // The signal carries the id alone, so the name is read from the manager when the push is
    // built. With this as the context object, the connection ends when either the manager or the
    // handler is destroyed.
    connect(pm, &ProfileManager::activeProfileChanged, this, [this, pm](const QString &id) {
        emit pushEvent(QStringLiteral("event_profile_changed"),
                       QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), pm->activeProfileName()}});
    });
    // The push has no content: it tells the app that the list is out of date, and get_profiles
    // fetches the new one.
    connect(pm, &ProfileManager::profileListChanged, this,
            [this] { emit pushEvent(QStringLiteral("event_profile_list_changed"), QJsonObject{}); });
}

QStringList WsProfileHandler::supportedEvents() const
{
    return {QStringLiteral("get_profiles"),          QStringLiteral("get_active_profile"),
            QStringLiteral("set_active_profile"),    QStringLiteral("action_create_profile"),
            QStringLiteral("action_rename_profile"), QStringLiteral("action_duplicate_profile"),
            QStringLiteral("action_delete_profile"), QStringLiteral("action_import_profile"),
            QStringLiteral("action_export_profile")};
}

QJsonObject WsProfileHandler::handle(const QString &event, const QJsonObject &data)
{
    ProfileManager *pm = controller()->profileManager();
    const QString id = stringOr(data, QStringLiteral("id"));
    const QString name = stringOr(data, QStringLiteral("name"));
    // Success reply for operations that yield a profile: the id goes under "data", not at the top
    // level of the reply.
    auto withId = [&](const QString &newId) {
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), newId}});
        return r;
    };

    if (event == QLatin1String("get_profiles")) {
        QJsonArray list;
        // Read once before the loop, so all entries are compared with the same id.
        const QString active = pm->activeProfileId();
        for (const Profile &p : pm->profiles()) {
            list.append(QJsonObject{{QStringLiteral("id"), p.id},
                                    {QStringLiteral("name"), p.name},
                                    {QStringLiteral("isActive"), p.id == active},
                                    {QStringLiteral("vehicleType"), p.vehicleType}});
        }
        return query(event, QJsonObject{{QStringLiteral("profiles"), list}});
    }
    if (event == QLatin1String("get_active_profile")) {
        const Profile *p = pm->activeProfileMutable();
        // Having no active profile is answered as a normal query with an empty object, not as a
        // failure.
        if (!p)
            return query(event, QJsonObject{});
        return query(event, QJsonObject{{QStringLiteral("id"), p->id},
                                        {QStringLiteral("name"), p->name},
                                        {QStringLiteral("createdAt"), p->createdAt.toString(Qt::ISODate)},
                                        {QStringLiteral("modifiedAt"), p->modifiedAt.toString(Qt::ISODate)}});
    }
    if (event == QLatin1String("set_active_profile")) {
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' parameter"));
        // The lookup runs first, so an unknown id never reaches the switch; a switch that fails
        // gets the same message.
        if (!pm->profile(id) || !pm->setActiveProfile(id))
            return failure(event, QStringLiteral("Profile not found: ") + id);
        return reply(event, true);
    }
    if (event == QLatin1String("action_create_profile")) {
        if (name.isEmpty())
            return failure(event, QStringLiteral("Missing 'name' parameter"));
        const QString newId = pm->createProfile(name);
        // The manager reports failure through an empty id, so this must be tested before the id is
        // put into a reply.
        if (newId.isEmpty())
            return failure(event, QStringLiteral("Failed to create profile"));
        return withId(newId);
    }
    if (event == QLatin1String("action_rename_profile")) {
        if (id.isEmpty() || name.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' or 'name' parameter"));
        if (!pm->renameProfile(id, name))
            return failure(event, QStringLiteral("Failed to rename profile"));
        return reply(event, true);
    }
    if (event == QLatin1String("action_duplicate_profile")) {
        // The profile to copy comes as "sourceId"; the plain "id" read at the top plays no part in
        // this event.
        const QString source = stringOr(data, QStringLiteral("sourceId"));
        if (source.isEmpty() || name.isEmpty())
            return failure(event, QStringLiteral("Missing 'sourceId' or 'name' parameter"));
        const QString newId = pm->duplicateProfile(source, name);
        if (newId.isEmpty())
            return failure(event, QStringLiteral("Failed to duplicate profile"));
        return withId(newId);
    }
    if (event == QLatin1String("action_delete_profile")) {
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' parameter"));
        if (!pm->deleteProfile(id))
            return failure(event, QStringLiteral("Failed to delete profile (cannot delete the last profile)"));
        return reply(event, true);
    }
    if (event == QLatin1String("action_import_profile"))
        return importProfile(event, data);
    if (event == QLatin1String("action_export_profile")) {
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'id' parameter"));
        const Profile *p = pm->profile(id);
        if (!p)
            return failure(event, QStringLiteral("Profile not found: ") + id);
        QJsonObject r = reply(event, true);
        // The profile travels as a JSON object under the same key, "profileJson", that the import
        // reads, so exported data can be sent back as it is.
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("profileJson"), p->toJson()}});
        return r;
    }
    return unhandledEvent(event, QStringLiteral("profile"));
}

// Writes the received object to a temporary file, lets the manager import it by name and removes
// the file before any answer that follows the write.
QJsonObject WsProfileHandler::importProfile(const QString &event, const QJsonObject &data)
{
    if (!data.contains(QStringLiteral("profileJson")))
        return failure(event, QStringLiteral("Missing 'profileJson' object"));
    // A value that is present but is not an object becomes an empty object here; it is then up to
    // the manager's import to accept or refuse it.
    const QJsonObject document = data.value(QStringLiteral("profileJson")).toObject();

    // A unique name, created exclusively and owner-only: a fixed or guessable
    // name in the shared temporary folder could be a planted link to one of
    // the user's files.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/velarc_import_XXXXXX.json"));
    // Opening is what creates the file and replaces the XXXXXX, so fileName() is usable only after
    // this has succeeded.
    if (!file.open())
        return failure(event, QStringLiteral("Failed to create temporary file"));
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // A short write counts as a failure, and so does a failed flush: the data is buffered, and an
    // error such as a full disk may show only when it is flushed.
    const bool written = file.write(text) == text.size() && file.flush();
    // Closed before the import so that the manager can open the file by name; closing a
    // QTemporaryFile does not delete it.
    file.close();
    QString newId;
    // With an incomplete file the import is skipped altogether, so the manager never reads half a
    // document.
    const bool ok = written && controller()->profileManager()->importProfile(file.fileName(), &newId);
    file.remove();
    // Tested before ok, because a failed write leaves ok false too and would otherwise be reported
    // as a failed import.
    if (!written)
        return failure(event, QStringLiteral("Failed to create temporary file"));
    if (!ok)
        return failure(event, QStringLiteral("Failed to import profile"));
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), newId}});
    return r;
}

} // namespace velarc
