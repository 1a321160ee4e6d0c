#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivotest {

// One ELRS parameter entry as the simulated transmitter reports it in its
// text walk: "FIELD <id>: <hex bytes>", the bytes being the CRSF parameter
// entry without field index and chunk count (parent, type, name, body).
struct SimParamEntry
{
    enum Type : std::uint8_t {
        Uint8 = 0,
        Int8 = 1,
        TextSelection = 9,
        String = 10,
        Folder = 11,
        Info = 12,
        Command = 13,
    };

    int id = 0;
    int parent = 0;
    std::uint8_t type = Uint8;
    QString name;
    QStringList options; // TextSelection
    int value = 0; // Uint8, Int8, TextSelection (option index)
    int min = 0;
    int max = 0;
    int defaultValue = 0;
    QString units; // Uint8, Int8, TextSelection
    QList<int> children; // Folder
    QString text; // String value, Info text, Command info
    bool readFailed = false; // walk line says "(read failed)" instead of the bytes

    QByteArray entryBytes() const;
    // The walk line without its line feed.
    QString fieldLine() const;
    // Whether a one-byte parameter write changes value.
    bool isWritableValue() const { return type == Uint8 || type == Int8 || type == TextSelection; }

    static SimParamEntry textSelection(int id, int parent, const QString &name, const QStringList &options,
                                       int value, const QString &units = QString());
    static SimParamEntry folder(int id, int parent, const QString &name, const QList<int> &children);
    static SimParamEntry command(int id, int parent, const QString &name);
    static SimParamEntry info(int id, int parent, const QString &name, const QString &text);
    static SimParamEntry uint8(int id, int parent, const QString &name, int value, int min, int max,
                               const QString &units = QString());

    // A small tree like a 2.4 GHz transmitter module's: Packet Rate (1),
    // Telem Ratio (2), Switch Mode (3), Model Match (4), folder TX Power (5)
    // with Max Power (6) and Dynamic (7), folder WiFi Connectivity (8) with the
    // commands Enable WiFi (9) and Enable Rx WiFi (10), command Bind (11) and
    // info Version (12).
    static QList<SimParamEntry> defaultTree();
    // "WALK: starting", one FIELD line per entry, "WALK: done".
    static QStringList walkLines(const QList<SimParamEntry> &entries);
};

} // namespace kivotest
