/*
 * Keeps profiles, ESC presets and user presets in memory and mirrors them to JSON files in one
 * folder. The constructor loads them all; later changes are made in memory, and a save rewrites
 * the whole file concerned. Some setters of the active profile only stamp it and emit
 * profileModified, so its file can lag behind until a save, a switch of profile or the destructor.
 * Receivers of the signals may change the containers, so what is needed after an emit is copied
 * before it. A failed write is reported by signal and leaves the change in memory.
 */
#include "profiles/profilemanager.h"

#include "profiles/filesync.h"
#include "profiles/profilejson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <optional>

namespace velarc {

namespace {

// These three files share the folder with the profiles, so isSafeProfileId has to refuse every id
// that would produce one of their names. A further fixed file needs adding there too.
const QString ConfigFileName = QStringLiteral("config.json");
const QString EscPresetsFileName = QStringLiteral("esc_presets.json");
const QString UserPresetsFileName = QStringLiteral("user_presets.json");
const QString ProfileFileSuffix = QStringLiteral(".json");
constexpr int MaxFileNameBytes = 255;

// Without braces, the id is 36 characters of hex digits and hyphens, which serves directly as a
// file name.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Reads a preset file's top-level object. A missing or unopenable file gives
// nothing. A file that is there but holds no JSON object is moved aside to
// "<name>.bad" first, so the next save does not silently destroy what the
// user had; the ".bad" name is never read as a profile.
std::optional<QJsonObject> readPresetFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Closed before the rename below, since Windows does not let an open file be renamed.
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();

    const QString badPath = path + QStringLiteral(".bad");
    // QFile::rename does not overwrite, so a ".bad" file from an earlier time has to go first.
    // Only the latest one is kept.
    QFile::remove(badPath);
    if (QFile::rename(path, badPath))
        qWarning("ProfileManager: %s is not a JSON object; moved it to %s",
                 qPrintable(QFileInfo(path).fileName()), qPrintable(QFileInfo(badPath).fileName()));
    else
        qWarning("ProfileManager: %s is not a JSON object and could not be moved aside",
                 qPrintable(QFileInfo(path).fileName()));
    return std::nullopt;
}

} // namespace

// AppDataLocation depends on the application and organization names, so these must be set before a
// manager is constructed. Once the constructor returns, at least one profile exists and
// m_activeProfileId names one.
ProfileManager::ProfileManager(QObject *parent)
    : QObject(parent)
    , m_dir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles"))
{
    loadEscPresets();
    loadUserPresets();
    loadProfiles();
}

ProfileManager::~ProfileManager()
{
    // The ids are copied first: a failed save emits signals, and a receiver that changes
    // m_profiles would upset a loop running over it.
    QStringList ids;
    for (const auto &entry : m_profiles)
        ids.append(entry.first);
    for (const QString &id : ids)
        saveProfile(id);
    saveConfig();
    // The syncs run on their own thread; wait for them, so that nothing of
    // this exit is lost and no report comes back to a manager that is gone.
    filesync::waitUntilIdle();
}

// Tells whether an id read from disk can become "<id>.json" inside the profiles folder. Ids made
// by newId need no check; loadProfiles applies this one before an id enters m_profiles, and
// profilePath relies on that.
bool ProfileManager::isSafeProfileId(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    // A file name is at most 255 bytes here and 255 UTF-16 units on Windows;
    // the UTF-8 length bounds both.
    if (id.toUtf8().size() + ProfileFileSuffix.size() > MaxFileNameBytes)
        return false;
    // A separator would let the path built from the id leave the profiles folder.
    for (QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    // Case-insensitive: on Windows "Config.json" is the configuration file.
    const QString fileName = id + ProfileFileSuffix;
    for (const QString &other : {ConfigFileName, EscPresetsFileName, UserPresetsFileName}) {
        if (fileName.compare(other, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// ---- loading and saving ----

void ProfileManager::loadProfiles()
{
    // Reads every usable profile, then the configuration, then settles which profile is active. A
    // file that cannot be read or parsed is passed over and stays on disk as it is.
    m_profiles.clear();
    const QDir dir(m_dir);
    // Without the folder there is no configuration to read either. The saves made by
    // ensureDefaultProfile create it.
    if (!dir.exists()) {
        ensureDefaultProfile();
        return;
    }

    // Hidden files are included because an id may start with a dot, which makes its file hidden on
    // Unix. The two preset files also match the pattern; as saved here they have no id or name at
    // the top level, so the check below drops them.
    const QStringList names =
        dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString &fileName : names) {
        if (fileName == ConfigFileName)
            continue;
        QFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        Profile p = Profile::fromJson(doc.object());
        if (p.id.isEmpty() || p.name.isEmpty())
            continue;
        // The id becomes a file name when the profile is saved or deleted.
        if (!isSafeProfileId(p.id)) {
            qWarning("ProfileManager: skipping %s: its id cannot name a profile file", qPrintable(fileName));
            continue;
        }
        // Copied out because the profile is moved from in the next call. When two files hold the
        // same id, the one read later wins, in no set order.
        const QString id = p.id;
        m_profiles.insert_or_assign(id, std::move(p));
    }

    if (m_profiles.empty())
        ensureDefaultProfile();
    loadConfig();
    // The configuration may name a profile whose file is gone, or there may be no configuration at
    // all. Any existing profile will do then, so the first is taken.
    if (m_profiles.find(m_activeProfileId) == m_profiles.end())
        m_activeProfileId = m_profiles.begin()->first;
}

// Restores the active id and the last profile used for each vehicle type. An unreadable
// configuration changes nothing. The ids are taken unchecked: loadProfiles verifies the active one
// afterwards, and findProfileForVehicleType verifies the others when it uses them.
void ProfileManager::loadConfig()
{
    QFile file(QDir(m_dir).filePath(ConfigFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject o = doc.object();
    m_activeProfileId = o.value(QLatin1String("lastActiveProfileId")).toString();
    const QJsonObject byType = o.value(QLatin1String("lastActiveByType")).toObject();
    for (auto it = byType.begin(); it != byType.end(); ++it)
        m_lastActiveByType.insert(it.key(), it.value().toString());
}

// Makes sure that there is a profile to activate, and does nothing if one exists already.
void ProfileManager::ensureDefaultProfile()
{
    if (!m_profiles.empty())
        return;
    Profile p;
    p.id = newId();
    p.name = QStringLiteral("Default");
    p.createdAt = p.modifiedAt = QDateTime::currentDateTime();
    const QString id = p.id;
    m_profiles.emplace(id, std::move(p));
    // Set before saveConfig, which writes this id and looks up the active profile through it.
    m_activeProfileId = id;
    saveProfile(id);
    saveConfig();
}

// Returns false for an unknown id or a failed write. True means that the new file is in place; on
// Unix its sync may still fail later, and that arrives only as a signal.
bool ProfileManager::saveProfile(const QString &id)
{
    const auto it = m_profiles.find(id);
    if (it == m_profiles.end())
        return false;
    return writeFile(profilePath(id), indented(it->second.toJson()),
                     tr("Failed to save profile: %1").arg(it->second.name));
}

// The common way out for profiles and presets: the message given here is used both for a write
// that fails at once and for a sync that fails later. The callback holds its own copy of the text
// because it outlives this call.
bool ProfileManager::writeFile(const QString &path, const QByteArray &bytes, const QString &failure)
{
    // A sync that fails later, on the sync thread, is reported here too.
    auto onSyncFailure = [this, failure] {
        // The callback runs on the sync thread. The queued call moves the report to this object's
        // thread, so receivers are not called from the sync thread.
        QMetaObject::invokeMethod(this, [this, failure] { reportSaveFailure(failure); }, Qt::QueuedConnection);
    };
    if (!writeJsonFile(path, bytes, onSyncFailure)) {
        reportSaveFailure(failure);
        return false;
    }
    return true;
}

// Sends two signals because errorOccurred also carries refusals, such as an unknown id, while
// saveFailed is sent here for writes and syncs alone.
void ProfileManager::reportSaveFailure(const QString &message)
{
    emit errorOccurred(message);
    emit saveFailed(message);
}

// Writes the active id and the map from vehicle type to last active profile. The active profile is
// entered under its own type first, so a switch to another type leaves the entry of the former
// type as it was.
void ProfileManager::saveConfig()
{
    if (const Profile *p = activeProfile())
        m_lastActiveByType.insert(p->vehicleType, m_activeProfileId);
    QJsonObject byType;
    for (auto it = m_lastActiveByType.cbegin(); it != m_lastActiveByType.cend(); ++it)
        byType.insert(it.key(), it.value());
    const QJsonObject o{{QStringLiteral("version"), 1},
                        {QStringLiteral("lastActiveProfileId"), m_activeProfileId},
                        {QStringLiteral("lastActiveByType"), byType}};
    writeJsonFile(QDir(m_dir).filePath(ConfigFileName), indented(o)); // a failure here is not worth a word
}

// Writes out what the notifying setters have so far changed only in memory.
bool ProfileManager::saveActiveProfile()
{
    if (m_activeProfileId.isEmpty())
        return false;
    return saveProfile(m_activeProfileId);
}

// Does no checking: id has to be a key of m_profiles, which either passed isSafeProfileId or came
// from newId.
QString ProfileManager::profilePath(const QString &id) const
{
    return m_dir + QLatin1Char('/') + id + ProfileFileSuffix;
}

// Compares names without regard to case and counts up from 2 until one is free. With "Buggy" and
// "buggy (2)" taken, the base "Buggy" gives "Buggy (3)". The number is always added to the base,
// not to the last candidate.
QString ProfileManager::uniqueProfileName(const QString &base) const
{
    QSet<QString> taken;
    for (const auto &entry : m_profiles)
        taken.insert(entry.second.name.toLower());
    QString candidate = base;
    // Both fields in one arg() call: chained calls would read a "%1" or "%2"
    // inside the user's name as a place marker.
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(base, QString::number(n));
    return candidate;
}

// Chooses in three steps: the profile last active for this type, then one of this type with the
// given name, then the one modified most recently. Returns an empty string when no profile has the
// type.
QString ProfileManager::findProfileForVehicleType(const QString &vehicleType, const QString &name) const
{
    const QString last = m_lastActiveByType.value(vehicleType);
    const auto lastIt = m_profiles.find(last);
    // The recorded profile may have been deleted or given another type since, so both are checked.
    if (lastIt != m_profiles.end() && lastIt->second.vehicleType == vehicleType)
        return last;

    for (const auto &[id, p] : m_profiles) {
        if (p.vehicleType == vehicleType && p.name.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }

    const Profile *latest = nullptr;
    for (const auto &entry : m_profiles) {
        const Profile &p = entry.second;
        if (p.vehicleType != vehicleType)
            continue;
        // On equal times the profile met first stays.
        if (!latest || p.modifiedAt > latest->modifiedAt)
            latest = &p;
    }
    return latest ? latest->id : QString();
}

// ---- queries ----

QList<Profile> ProfileManager::profiles() const
{
    // The list holds copies; changing them does not touch the stored profiles.
    QList<Profile> list;
    list.reserve(qsizetype(m_profiles.size()));
    for (const auto &entry : m_profiles)
        list.append(entry.second);
    return list;
}

// Returns a pointer into m_profiles, or null for an unknown id. Changes made through it are
// neither stamped nor saved by themselves, and it must not be used after the profile has been
// deleted.
Profile *ProfileManager::profile(const QString &id)
{
    const auto it = m_profiles.find(id);
    return it == m_profiles.end() ? nullptr : &it->second;
}

const Profile *ProfileManager::activeProfile() const
{
    const auto it = m_profiles.find(m_activeProfileId);
    return it == m_profiles.end() ? nullptr : &it->second;
}

Profile *ProfileManager::activeProfileMutable()
{
    return profile(m_activeProfileId);
}

// This getter and those that follow return a value of their own and fall back to a default when no
// profile is active, so their callers need no null check.
QString ProfileManager::activeProfileName() const
{
    const Profile *p = activeProfile();
    return p ? p->name : QString();
}

QString ProfileManager::activeVehicleType() const
{
    const Profile *p = activeProfile();
    return p ? p->vehicleType : Profile::VehicleRcCar;
}

bool ProfileManager::activeAutoStartEnabled() const
{
    const Profile *p = activeProfile();
    return p && p->autoStartEnabled;
}

AxisSettings ProfileManager::activeAxisSettings() const
{
    const Profile *p = activeProfile();
    return p ? p->axisSettings : AxisSettings{};
}

ButtonMappingSet ProfileManager::activeButtonMappings() const
{
    const Profile *p = activeProfile();
    return p ? p->buttonMappings : ButtonMappingSet{};
}

DeviceConnections ProfileManager::activeDeviceConnections() const
{
    const Profile *p = activeProfile();
    return p ? p->deviceConnections : DeviceConnections{};
}

HelicopterConfig ProfileManager::activeHelicopterConfig() const
{
    const Profile *p = activeProfile();
    return p ? p->helicopterConfig : HelicopterConfig{};
}

LedSettings ProfileManager::activeLedSettings() const
{
    const Profile *p = activeProfile();
    return p ? p->ledSettings : LedSettings{};
}

WheelFfbSettings ProfileManager::activeWheelFfb() const
{
    const Profile *p = activeProfile();
    return p ? p->wheelFfb : WheelFfbSettings{};
}

// ---- profile operations ----

QString ProfileManager::createProfile(const QString &name)
{
    // The new profile is not made active; that is left to the caller.
    const QString base = name.isEmpty() ? tr("New Profile") : name;
    Profile p;
    p.id = newId();
    p.name = uniqueProfileName(base);
    p.createdAt = p.modifiedAt = QDateTime::currentDateTime();
    // Starts with the vehicle type in use. activateProfileForVehicleType, which needs another
    // type, sets it after this call.
    if (const Profile *active = activeProfile())
        p.vehicleType = active->vehicleType;
    const QString id = p.id;
    m_profiles.emplace(id, std::move(p));
    // The result is not needed: writeFile has reported a failure by then, and the profile stays in
    // memory, where a later save can still write it.
    saveProfile(id);
    emit profileListChanged();
    return id;
}

QString ProfileManager::duplicateProfile(const QString &sourceId, const QString &newName)
{
    const Profile *source = profile(sourceId);
    if (!source) {
        emit errorOccurred(tr("Source profile not found: %1").arg(sourceId));
        return QString();
    }
    // Copying "Buggy" gives "Buggy (Copy)", and copying it again gives "Buggy (Copy) (2)" through
    // uniqueProfileName.
    const QString base = newName.isEmpty() ? source->name + QStringLiteral(" (Copy)") : newName;
    Profile copy = *source;
    // The copy needs its own id before it is inserted: emplace does nothing when the key exists.
    copy.id = newId();
    copy.name = uniqueProfileName(base);
    copy.createdAt = copy.modifiedAt = QDateTime::currentDateTime();
    const QString id = copy.id;
    m_profiles.emplace(id, std::move(copy));
    saveProfile(id);
    emit profileListChanged();
    return id;
}

// Returns true once the name has changed in memory, even if the write fails; that is reported by
// signal.
bool ProfileManager::renameProfile(const QString &id, const QString &name)
{
    Profile *p = profile(id);
    if (!p) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    if (name.isEmpty()) {
        emit errorOccurred(tr("Profile name cannot be empty"));
        return false;
    }
    p->name = name;
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(id);
    emit profileListChanged();
    // The active id is still the same, but receivers that show the active profile's name need to
    // hear of the change.
    if (id == m_activeProfileId)
        emit activeProfileChanged(id);
    return true;
}

bool ProfileManager::deleteProfile(const QString &id)
{
    if (!profile(id)) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    // Keeping one profile guarantees that the step below finds another to activate.
    if (m_profiles.size() == 1) {
        emit errorOccurred(tr("Cannot delete the last profile"));
        return false;
    }
    // The switch has to come before the file is removed: setActiveProfile saves the profile it
    // leaves, which would otherwise create the file again.
    if (id == m_activeProfileId) {
        for (const auto &entry : m_profiles) {
            if (entry.first != id) {
                const QString next = entry.first; // copy: receivers may change the map
                setActiveProfile(next);
                // The loop must end here, since receivers of the signals may have changed the map
                // it runs over.
                break;
            }
        }
    }
    QFile::remove(profilePath(id));
    // m_lastActiveByType may go on naming this id; findProfileForVehicleType ignores an entry
    // without a profile.
    m_profiles.erase(id);
    emit profileListChanged();
    return true;
}

// Adds a copy of the profile in the given file, without activating it. newIdOut may be null and is
// written only on success.
bool ProfileManager::importProfile(const QString &filePath, QString *newIdOut)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit errorOccurred(tr("Failed to open file: %1").arg(filePath));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        emit errorOccurred(tr("Invalid profile file format"));
        return false;
    }
    Profile p = Profile::fromJson(doc.object());
    // The id is replaced below, but a file without one is still refused as not being a profile.
    if (p.id.isEmpty() || p.name.isEmpty()) {
        emit errorOccurred(tr("Invalid profile data"));
        return false;
    }
    p.id = newId(); // the file's own id is never used as a file name
    p.name = uniqueProfileName(p.name);
    p.createdAt = p.modifiedAt = QDateTime::currentDateTime();
    const QString id = p.id;
    m_profiles.emplace(id, std::move(p));
    saveProfile(id);
    emit profileListChanged();
    if (newIdOut)
        *newIdOut = id;
    return true;
}

bool ProfileManager::setActiveProfile(const QString &id)
{
    if (!profile(id)) {
        emit errorOccurred(tr("Profile not found: %1").arg(id));
        return false;
    }
    // Choosing the active profile again succeeds without a save or a signal.
    if (id == m_activeProfileId)
        return true;
    // The profile being left may hold changes that were only notified, so it is written while
    // m_activeProfileId still names it.
    if (activeProfile())
        saveProfile(m_activeProfileId);
    m_activeProfileId = id;
    // Has to follow the assignment, so that the new profile is recorded as the last one of its
    // type.
    saveConfig();
    emit activeProfileChanged(id);
    return true;
}

// Makes a profile of the given type active and returns its id, creating one only if none exists.
// An active profile that already has the type stays, whatever its name; the name serves to choose
// among the others and to name a new one.
QString ProfileManager::activateProfileForVehicleType(const QString &vehicleType, const QString &name)
{
    if (const Profile *active = activeProfile(); active && active->vehicleType == vehicleType)
        return m_activeProfileId;
    const QString found = findProfileForVehicleType(vehicleType, name);
    if (!found.isEmpty()) {
        setActiveProfile(found);
        return found;
    }
    const QString id = createProfile(name);
    // Looked up again by id, as createProfile has emitted a signal since inserting the profile.
    // The type it took from the active profile is replaced here.
    if (Profile *p = profile(id)) {
        p->vehicleType = vehicleType;
        saveProfile(id);
    }
    // Activated only now that the type is set, because saveConfig files the id under the profile's
    // type.
    setActiveProfile(id);
    return id;
}

// ---- setters of the active profile ----

void ProfileManager::stampAndNotify(Profile *p)
{
    // For settings that stay in memory for now: profileModified tells receivers that there is
    // something to save. p must be the active profile, whose id is the one sent.
    p->modifiedAt = QDateTime::currentDateTime();
    emit profileModified(m_activeProfileId);
}

void ProfileManager::stampAndSave(Profile *p)
{
    // For changes that go to disk at once, so no profileModified is sent. Here too p must be the
    // active profile, as that is the one saved.
    p->modifiedAt = QDateTime::currentDateTime();
    saveProfile(m_activeProfileId);
}

// Like the other setters of this group, does nothing when no profile is active.
void ProfileManager::setActiveAutoStartEnabled(bool enabled)
{
    if (Profile *p = activeProfileMutable()) {
        p->autoStartEnabled = enabled;
        stampAndNotify(p);
    }
}

void ProfileManager::setActiveAxisSettings(const AxisSettings &settings)
{
    if (Profile *p = activeProfileMutable()) {
        p->axisSettings = settings;
        stampAndNotify(p);
    }
}

void ProfileManager::setActiveButtonMappings(const ButtonMappingSet &mappings)
{
    if (Profile *p = activeProfileMutable()) {
        p->buttonMappings = mappings;
        stampAndNotify(p);
    }
}

void ProfileManager::setActiveHelicopterConfig(const HelicopterConfig &config)
{
    if (Profile *p = activeProfileMutable()) {
        p->helicopterConfig = config;
        stampAndNotify(p);
    }
}

void ProfileManager::setActiveLedSettings(const LedSettings &settings)
{
    if (Profile *p = activeProfileMutable()) {
        p->ledSettings = settings;
        stampAndNotify(p);
    }
}

// The four connection setters each replace one part of deviceConnections, leave the rest alone and
// save immediately.
void ProfileManager::setActiveBridgeConnection(const BridgeConnection &bridge)
{
    if (Profile *p = activeProfileMutable()) {
        p->deviceConnections.bridge = bridge;
        stampAndSave(p);
    }
}

void ProfileManager::setActiveWheelBaseConnection(const DeviceConnection &device)
{
    if (Profile *p = activeProfileMutable()) {
        p->deviceConnections.wheelBase = device;
        stampAndSave(p);
    }
}

void ProfileManager::setActivePedalsConnection(const DeviceConnection &device)
{
    if (Profile *p = activeProfileMutable()) {
        p->deviceConnections.pedals = device;
        stampAndSave(p);
    }
}

void ProfileManager::setActiveShifterConnection(const DeviceConnection &device)
{
    if (Profile *p = activeProfileMutable()) {
        p->deviceConnections.shifter = device;
        stampAndSave(p);
    }
}

// Saves at once like the connection setters, but tells the caller how it went: false means no
// active profile or a failed write. In the second case the new settings still apply in memory.
bool ProfileManager::setActiveWheelFfb(const WheelFfbSettings &settings)
{
    Profile *p = activeProfileMutable();
    if (!p)
        return false;
    p->wheelFfb = settings;
    p->modifiedAt = QDateTime::currentDateTime();
    return saveProfile(m_activeProfileId);
}

// ---- ESC presets ----

QString ProfileManager::presetPath(const QString &fileName) const
{
    return m_dir + QLatin1Char('/') + fileName;
}

void ProfileManager::loadEscPresets()
{
    m_escPresets.clear();
    const std::optional<QJsonObject> o = readPresetFile(presetPath(EscPresetsFileName));
    if (!o)
        return;
    const QJsonArray presets = o->value(QLatin1String("presets")).toArray();
    // An entry that is not an object is read as an empty one, so it has no id and is dropped along
    // with other incomplete entries.
    for (const QJsonValue &v : presets) {
        EscPreset e = EscPreset::fromJson(v.toObject());
        if (!e.id.isEmpty() && !e.name.isEmpty())
            m_escPresets.append(e);
    }
}

// Writes the whole list anew, so entries dropped on loading also disappear from the file at the
// next save.
bool ProfileManager::saveEscPresets()
{
    QJsonArray presets;
    for (const EscPreset &e : std::as_const(m_escPresets))
        presets.append(e.toJson());
    const QJsonObject o{{QStringLiteral("version"), 1}, {QStringLiteral("presets"), presets}};
    return writeFile(presetPath(EscPresetsFileName), indented(o), tr("Failed to save ESC presets"));
}

// The pointer leads into m_escPresets and holds only until the list next changes; null means an
// unknown id.
const EscPreset *ProfileManager::escPreset(const QString &id) const
{
    for (const EscPreset &e : m_escPresets) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

QString ProfileManager::addEscPreset(const QString &name, int neutral, int fullForward, int fullReverse)
{
    EscPreset e;
    e.id = newId();
    e.name = name;
    e.neutral = neutral;
    e.fullForward = fullForward;
    e.fullReverse = fullReverse;
    m_escPresets.append(e);
    saveEscPresets();
    emit escPresetsChanged();
    // Taken from the local preset, not from the list, which receivers may have changed by now.
    return e.id;
}

// False means an unknown id. A failed write still gives true and is reported by signal.
bool ProfileManager::updateEscPreset(const QString &id, int neutral, int fullForward, int fullReverse)
{
    for (EscPreset &e : m_escPresets) {
        if (e.id != id)
            continue;
        e.neutral = neutral;
        e.fullForward = fullForward;
        e.fullReverse = fullReverse;
        saveEscPresets();
        emit escPresetsChanged();
        // Leaves the loop right after the signal, as a receiver may have changed the list being
        // walked.
        return true;
    }
    return false;
}

bool ProfileManager::renameEscPreset(const QString &id, const QString &name)
{
    for (EscPreset &e : m_escPresets) {
        if (e.id != id)
            continue;
        e.name = name;
        saveEscPresets();
        emit escPresetsChanged();
        return true;
    }
    return false;
}

bool ProfileManager::deleteEscPreset(const QString &id)
{
    for (qsizetype i = 0; i < m_escPresets.size(); ++i) {
        if (m_escPresets.at(i).id != id)
            continue;
        // The index is not used again after the removal, so the shift of later entries does not
        // matter.
        m_escPresets.removeAt(i);
        saveEscPresets();
        emit escPresetsChanged();
        return true;
    }
    return false;
}

// ---- user presets ----

void ProfileManager::loadUserPresets()
{
    m_userPresets.clear();
    const std::optional<QJsonObject> o = readPresetFile(presetPath(UserPresetsFileName));
    if (!o)
        return;
    const QJsonArray presets = o->value(QLatin1String("presets")).toArray();
    for (const QJsonValue &v : presets) {
        UserPreset u = UserPreset::fromJson(v.toObject());
        // A user preset needs a kind as well, since userPresets selects by it.
        if (!u.id.isEmpty() && !u.kind.isEmpty() && !u.name.isEmpty())
            m_userPresets.append(u);
    }
}

bool ProfileManager::saveUserPresets()
{
    QJsonArray presets;
    for (const UserPreset &u : std::as_const(m_userPresets))
        presets.append(u.toJson());
    const QJsonObject o{{QStringLiteral("version"), 1}, {QStringLiteral("presets"), presets}};
    return writeFile(presetPath(UserPresetsFileName), indented(o), tr("Failed to save presets"));
}

// Returns copies of the presets whose kind matches exactly, sorted by name without regard to case.
// The stored list keeps its own order.
QList<UserPreset> ProfileManager::userPresets(const QString &kind) const
{
    QList<UserPreset> list;
    for (const UserPreset &u : m_userPresets) {
        if (u.kind == kind)
            list.append(u);
    }
    std::sort(list.begin(), list.end(), [](const UserPreset &a, const UserPreset &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return list;
}

const UserPreset *ProfileManager::userPreset(const QString &id) const
{
    for (const UserPreset &u : m_userPresets) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

// Saves under a name, replacing the preset of the same kind whose name differs at most in case.
// Saving "rain" when "Rain" exists keeps the id, takes the new data and changes the name to
// "rain". Returns an empty string, with nothing saved, if the kind or the trimmed name is empty.
QString ProfileManager::saveUserPreset(const QString &kind, const QString &name, const QJsonObject &data)
{
    const QString trimmed = name.trimmed();
    if (kind.isEmpty() || trimmed.isEmpty())
        return QString();
    UserPreset *target = nullptr;
    for (UserPreset &u : m_userPresets) {
        if (u.kind == kind && u.name.compare(trimmed, Qt::CaseInsensitive) == 0) {
            target = &u;
            break;
        }
    }
    if (!target) {
        UserPreset u;
        u.id = newId();
        u.kind = kind;
        m_userPresets.append(u);
        // Taken after the append, which may move the elements of the list.
        target = &m_userPresets.last();
    }
    target->name = trimmed;
    target->data = data;
    target->modifiedAt = QDateTime::currentDateTime();
    // Copied while target is valid; receivers of the signals below may change the list it points
    // into.
    const QString id = target->id;
    saveUserPresets();
    emit userPresetsChanged(kind);
    return id;
}

bool ProfileManager::renameUserPreset(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (UserPreset &u : m_userPresets) {
        if (u.id != id)
            continue;
        u.name = trimmed;
        u.modifiedAt = QDateTime::currentDateTime();
        // Copied before the save, which emits signals if it fails; a receiver could then change
        // the list that u refers to.
        const QString kind = u.kind;
        saveUserPresets();
        emit userPresetsChanged(kind);
        return true;
    }
    return false;
}

bool ProfileManager::deleteUserPreset(const QString &id)
{
    for (qsizetype i = 0; i < m_userPresets.size(); ++i) {
        if (m_userPresets.at(i).id != id)
            continue;
        // Copied before the removal, because the signal still has to say which kind has changed.
        const QString kind = m_userPresets.at(i).kind;
        m_userPresets.removeAt(i);
        saveUserPresets();
        emit userPresetsChanged(kind);
        return true;
    }
    return false;
}

} // namespace velarc
