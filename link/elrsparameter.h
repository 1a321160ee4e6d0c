/*
 * Holds decoded ELRS parameters as plain values, with the choices of a text selection as a list of
 * index and label.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace velarc {

struct ElrsParameterOption
{
    int index = 0;
    QString label;

    bool operator==(const ElrsParameterOption &) const = default;
};

// One decoded ELRS parameter entry of the transmitter module.
struct ElrsParameter
{
    enum Type : quint8 {
        Uint8 = 0,
        Int8 = 1,
        TextSelection = 9,
        String = 10,
        Folder = 11,
        Info = 12,
        Command = 13,
    };

    quint8 id = 0;
    QString name;
    quint8 parent = 0;
    // Kept as the raw byte, so a value outside Type can be stored too.
    quint8 type = 0;
    int currentValue = 0;
    int min = 0;
    int max = 0;
    int defaultValue = 0;
    QList<ElrsParameterOption> options;
    QString units;
    bool readOnly = false;
};

} // namespace velarc

// Lets a parameter travel in a QVariant.
Q_DECLARE_METATYPE(velarc::ElrsParameter)
