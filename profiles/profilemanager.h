#pragma once

#include "core/profile.h"
#include "profiles/escpreset.h"
#include "profiles/userpreset.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <map>

namespace velarc {

// The store of vehicle profiles, the active profile, the ESC presets and the
// user presets. Each profile is one JSON file in the profiles folder of the
// application-data location; "config.json" remembers the active profile,
// overall and per vehicle type. GUI thread only.
class ProfileManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeProfileId READ activeProfileId NOTIFY activeProfileChanged)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY activeProfileChanged)

public:
    explicit ProfileManager(QObject *parent = nullptr);
    // Rewrites every profile file, then "config.json", and returns once
    // they are on disk.
    ~ProfileManager() override;

    // ---- queries ----
    QList<Profile> profiles() const; // in id order
    Profile *profile(const QString &id);
    const Profile *activeProfile() const;
    Profile *activeProfileMutable();

    QString activeProfileId() const { return m_activeProfileId; }
    QString activeProfileName() const;
    QString activeVehicleType() const;
    bool activeAutoStartEnabled() const;
    AxisSettings activeAxisSettings() const;
    ButtonMappingSet activeButtonMappings() const;
    DeviceConnections activeDeviceConnections() const;
    HelicopterConfig activeHelicopterConfig() const;
    LedSettings activeLedSettings() const;
    WheelFfbSettings activeWheelFfb() const;

    // ---- profile operations ----
    QString createProfile(const QString &name);
    QString duplicateProfile(const QString &sourceId, const QString &newName);
    bool renameProfile(const QString &id, const QString &name);
    bool deleteProfile(const QString &id);
    bool importProfile(const QString &filePath, QString *newId = nullptr);
    bool setActiveProfile(const QString &id);
    QString activateProfileForVehicleType(const QString &vehicleType, const QString &name);
    bool saveActiveProfile();

    // ---- setters of the active profile ----
    // These stamp modifiedAt and emit profileModified; the caller saves.
    void setActiveAutoStartEnabled(bool enabled);
    void setActiveAxisSettings(const AxisSettings &settings);
    void setActiveButtonMappings(const ButtonMappingSet &mappings);
    void setActiveHelicopterConfig(const HelicopterConfig &config);
    void setActiveLedSettings(const LedSettings &settings);
    // These stamp modifiedAt and write the profile at once, without a signal.
    void setActiveBridgeConnection(const BridgeConnection &bridge);
    void setActiveWheelBaseConnection(const DeviceConnection &device);
    void setActivePedalsConnection(const DeviceConnection &device);
    void setActiveShifterConnection(const DeviceConnection &device);
    bool setActiveWheelFfb(const WheelFfbSettings &settings);

    // ---- ESC presets ----
    QList<EscPreset> escPresets() const { return m_escPresets; }
    const EscPreset *escPreset(const QString &id) const;
    QString addEscPreset(const QString &name, int neutral, int fullForward, int fullReverse);
    bool updateEscPreset(const QString &id, int neutral, int fullForward, int fullReverse);
    bool renameEscPreset(const QString &id, const QString &name);
    bool deleteEscPreset(const QString &id);

    // ---- user presets ----
    QList<UserPreset> userPresets(const QString &kind) const; // sorted by name, ignoring case
    const UserPreset *userPreset(const QString &id) const;
    QString saveUserPreset(const QString &kind, const QString &name, const QJsonObject &data);
    bool renameUserPreset(const QString &id, const QString &name);
    bool deleteUserPreset(const QString &id);

    // Whether a profile id read from a file can name its own file in the
    // folder: not empty, "." or "..", no path separator or control character,
    // short enough for a file name, and not naming one of the folder's other
    // files. Anything else is taken as it stands.
    static bool isSafeProfileId(const QString &id);

signals:
    void activeProfileChanged(const QString &id);
    void profileListChanged();
    void profileModified(const QString &id);
    void escPresetsChanged();
    void userPresetsChanged(const QString &kind);
    void errorOccurred(const QString &message);
    // A profile or preset file could not be written (or synced to disk),
    // with the text errorOccurred carries too. The window and the API
    // server listen to this one alone: the other errors answer a caller.
    void saveFailed(const QString &message);

private:
    void loadProfiles();
    void loadConfig();
    void ensureDefaultProfile();
    bool saveProfile(const QString &id);
    void saveConfig();
    QString profilePath(const QString &id) const;
    QString uniqueProfileName(const QString &base) const;
    QString findProfileForVehicleType(const QString &vehicleType, const QString &name) const;
    bool writeFile(const QString &path, const QByteArray &bytes, const QString &failure);
    void reportSaveFailure(const QString &message);
    void stampAndNotify(Profile *p);
    void stampAndSave(Profile *p);

    void loadEscPresets();
    bool saveEscPresets();
    void loadUserPresets();
    bool saveUserPresets();
    QString presetPath(const QString &fileName) const;

    QString m_dir;
    std::map<QString, Profile> m_profiles; // node-based: pointers handed out stay valid
    QString m_activeProfileId;
    QHash<QString, QString> m_lastActiveByType;
    QList<EscPreset> m_escPresets;
    QList<UserPreset> m_userPresets;
};

} // namespace velarc
