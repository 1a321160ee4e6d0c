// Preset data: the live "controls" and "ffb" settings as JSON, and back.
#include "core/velarccontroller.h"

#include "core/presetdata.h"
#include "profiles/profilemanager.h"

namespace velarc {

QJsonObject VelarcController::deviceAxisMappingJson(const DeviceConnection &device)
{
    return PresetData::deviceAxisMappingJson(device);
}

QJsonObject VelarcController::capturePresetData(const QString &kind) const
{
    if (kind == PresetData::Controls)
        return PresetData::captureControls(m_axisSettings, m_profiles->activeDeviceConnections());
    if (kind == PresetData::Ffb)
        return m_ffb->settings().toJson();
    // An unknown kind yields an empty object, with no other sign of failure.
    return QJsonObject();
}

// False means only that the kind is unknown. A controls preset whose axis mappings belong to other
// devices still returns true, with the skipped devices named in note.
bool VelarcController::applyPresetData(const QString &kind, const QJsonObject &data, QString *note)
{
    if (kind == PresetData::Ffb) {
        const WheelFfbSettings s = WheelFfbSettings::fromJson(data);
        // Each value goes through its own setter instead of replacing the settings as a whole.
        // This branch returns before the safety stop, so force feedback presets can be loaded
        // while driving.
        setWheelFfbStrength(s.strength);
        setWheelFfbCentering(s.centering);
        setWheelFfbNativeCentering(s.nativeCentering);
        setWheelFfbAutoEngage(s.autoEngage);
        setWheelFfbFeel(s.feel);
        return true;
    }
    if (kind != PresetData::Controls)
        return false;

    // The current settings are passed in along with the preset data, and the result is held in a
    // local so that nothing live changes before the stop below.
    const AxisSettings settings = PresetData::readControlsAxes(m_axisSettings, data);
    // New calibration and rotation must never reach a car that is moving.
    safetyStop(tr("controls preset loaded"));
    setAxisSettings(settings);

    QStringList mismatched;
    // One row per device, so both follow the same rule. The member pointers select the remembered
    // connection and the setter, and QT_TR_NOOP only marks the name for translation; tr looks it
    // up at use.
    const struct
    {
        const QString &key;
        const char *name;
        DeviceConnection DeviceConnections::*remembered;
        void (VelarcController::*setter)(const AxisMapping &);
    } devices[] = {{PresetData::WheelBaseKey, QT_TR_NOOP("wheel base"), &DeviceConnections::wheelBase,
                    &VelarcController::setWheelBaseAxisMapping},
                   {PresetData::PedalsKey, QT_TR_NOOP("pedals"), &DeviceConnections::pedals,
                    &VelarcController::setPedalsAxisMapping}};
    for (const auto &d : devices) {
        PresetData::DeviceMapping mapping;
        // A preset without a mapping for this device is no mismatch, so it is skipped without a
        // note.
        if (!PresetData::readDeviceMapping(data, d.key, &mapping))
            continue;
        // The comparison uses the device remembered in the active profile, so the mapping can be
        // applied while the device is unplugged.
        const QString remembered = (m_profiles->activeDeviceConnections().*d.remembered).productName;
        if (mapping.productName.compare(remembered, Qt::CaseInsensitive) == 0)
            (this->*d.setter)(mapping.axisMapping);
        else
            mismatched << tr(d.name);
    }
    // When everything matched, note is left as the caller passed it, so it should start out empty.
    if (note && !mismatched.isEmpty())
        *note = tr("Axis mapping for the %1 was not loaded: it was saved for a different device.")
                    .arg(mismatched.join(tr(" and ")));
    return true;
}

} // namespace velarc
