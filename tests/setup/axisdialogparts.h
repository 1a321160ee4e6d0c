#pragma once

// Finds the axis dialog's parts by their object names, and reads the active
// profile back from its file.

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "setup/axisconfigdialog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace kivotest {

template <typename T>
T *part(QWidget *root, const QString &name)
{
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no part %s", qPrintable(name));
    return found;
}

inline QWidget *axisTab(velarc::AxisConfigDialog *d, int axis)
{
    return part<QWidget>(d, QStringLiteral("axisTab%1").arg(axis));
}

inline QWidget *mappingRow(velarc::AxisConfigDialog *d, int role)
{
    return part<QWidget>(d, QStringLiteral("mappingRow%1").arg(role));
}

inline QWidget *gearRow(velarc::AxisConfigDialog *d, int position)
{
    return part<QWidget>(d, QStringLiteral("gearRow%1").arg(position));
}

// The active profile as its file holds it now.
inline QJsonObject activeProfileFile(velarc::VelarcController &c)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/profiles/") + c.profileManager()->activeProfileId() + QStringLiteral(".json");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace kivotest
