#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace velarc {

// A named snapshot of one group of settings ("controls" or "ffb"). The data
// is kept as it was captured; the store never looks inside it.
struct UserPreset
{
    static inline const QString KindControls = QStringLiteral("controls");
    static inline const QString KindFfb = QStringLiteral("ffb");

    QString id;
    QString kind;
    QString name;
    QDateTime modifiedAt;
    QJsonObject data;

    static UserPreset fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const UserPreset &) const = default;
};

} // namespace velarc

Q_DECLARE_METATYPE(velarc::UserPreset)
