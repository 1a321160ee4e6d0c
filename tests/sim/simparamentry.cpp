/*
 * Turns parameter entries into the bytes a device sends for them, and into the text lines of a
 * parameter walk. The factory functions build entries of one type each, entryBytes() serialises an
 * entry by its type, and fieldLine() and walkLines() print those bytes as hex. The id is not part
 * of the bytes, so whoever sends or prints an entry has to add it.
 */
#include "sim/simparamentry.h"

namespace kivotest {

namespace {

// The terminator is the only length information a reader gets, so an empty string still takes one
// zero byte and must not be skipped.
void appendCString(QByteArray &out, const QString &s)
{
    out.append(s.toUtf8());
    out.append('\0');
}

} // namespace

QByteArray SimParamEntry::entryBytes() const
{
    // Parent, type and name come first for every type; what follows depends on the type. An entry
    // of an unhandled type ends after its name.
    QByteArray out;
    out.append(char(parent));
    out.append(char(type));
    appendCString(out, name);
    switch (type) {
    case Uint8:
    case Int8:
        // Each number is cut to its low byte: 200 goes out as C8, and -1 as FF.
        out.append(char(value));
        out.append(char(min));
        out.append(char(max));
        out.append(char(defaultValue));
        appendCString(out, units);
        break;
    case TextSelection:
        // The options form one string, such as "Off;On", so an option may not contain a semicolon
        // itself. The value after it is an index into that list, counted from 0.
        appendCString(out, options.join(QLatin1Char(';')));
        out.append(char(value));
        out.append(char(min));
        out.append(char(max));
        out.append(char(defaultValue));
        appendCString(out, units);
        break;
    case String:
    case Info:
        appendCString(out, text);
        break;
    case Folder:
        for (int child : children)
            out.append(char(child));
        // Ends the child list, which has no count in front; 0xFF therefore cannot be used as a
        // child id.
        out.append(char(0xFF));
        break;
    case Command:
        out.append(char(value)); // status: 0 idle unless a test sets it
        out.append(char(200)); // timeout in 10 ms steps
        appendCString(out, text);
        break;
    default:
        break;
    }
    return out;
}

QString SimParamEntry::fieldLine() const
{
    // A failed read keeps its line, so the walk still shows the id, but none of the entry's bytes.
    if (readFailed)
        return QStringLiteral("FIELD %1: (read failed)").arg(id);
    // The bytes are printed as upper-case pairs with spaces between them: the name "Bind" appears
    // as 42 69 6E 64 00.
    return QStringLiteral("FIELD %1: %2").arg(id).arg(QString::fromLatin1(entryBytes().toHex(' ').toUpper()));
}

SimParamEntry SimParamEntry::textSelection(int id, int parent, const QString &name, const QStringList &options,
                                           int value, const QString &units)
{
    SimParamEntry e;
    e.id = id;
    e.parent = parent;
    e.type = TextSelection;
    e.name = name;
    e.options = options;
    e.value = value;
    // The highest valid index, so six options give 5. An empty list would give -1, which
    // entryBytes() sends as FF.
    e.max = int(options.size()) - 1;
    // The starting value doubles as the default, so changing value later leaves the default alone.
    e.defaultValue = value;
    e.units = units;
    return e;
}

// The children are only listed here; each child entry must also name this id as its parent,
// because nothing links the two sides.
SimParamEntry SimParamEntry::folder(int id, int parent, const QString &name, const QList<int> &children)
{
    SimParamEntry e;
    e.id = id;
    e.parent = parent;
    e.type = Folder;
    e.name = name;
    e.children = children;
    return e;
}

SimParamEntry SimParamEntry::command(int id, int parent, const QString &name)
{
    SimParamEntry e;
    e.id = id;
    e.parent = parent;
    e.type = Command;
    e.name = name;
    return e;
}

SimParamEntry SimParamEntry::info(int id, int parent, const QString &name, const QString &text)
{
    SimParamEntry e;
    e.id = id;
    e.parent = parent;
    e.type = Info;
    e.name = name;
    e.text = text;
    return e;
}

SimParamEntry SimParamEntry::uint8(int id, int parent, const QString &name, int value, int min, int max,
                                   const QString &units)
{
    SimParamEntry e;
    e.id = id;
    e.parent = parent;
    e.type = Uint8;
    e.name = name;
    e.value = value;
    e.min = min;
    e.max = max;
    // The range is stored as given: value is not checked against min and max.
    e.defaultValue = value;
    e.units = units;
    return e;
}

// Twelve entries with ids 1 to 12 in list order. Folder 5 holds 6 and 7, folder 8 holds 9 and 10,
// and the rest sit at parent 0. A change to the tree has to keep each folder's child list and the
// children's parent ids in step. Selections start at an index: 3 in "Packet Rate" is "250Hz", and
// 3 in "Max Power" is "100" with the unit "mW".
QList<SimParamEntry> SimParamEntry::defaultTree()
{
    return {
        textSelection(1, 0, QStringLiteral("Packet Rate"),
                      {QStringLiteral("50Hz"), QStringLiteral("100Hz Full"), QStringLiteral("150Hz"),
                       QStringLiteral("250Hz"), QStringLiteral("333Hz Full"), QStringLiteral("500Hz")},
                      3),
        textSelection(2, 0, QStringLiteral("Telem Ratio"),
                      {QStringLiteral("Std"), QStringLiteral("Off"), QStringLiteral("1:128"), QStringLiteral("1:64"),
                       QStringLiteral("1:32"), QStringLiteral("1:16"), QStringLiteral("1:8"), QStringLiteral("1:4"),
                       QStringLiteral("1:2")},
                      0),
        textSelection(3, 0, QStringLiteral("Switch Mode"), {QStringLiteral("Wide"), QStringLiteral("Hybrid")}, 0),
        textSelection(4, 0, QStringLiteral("Model Match"), {QStringLiteral("Off"), QStringLiteral("On")}, 0),
        folder(5, 0, QStringLiteral("TX Power"), {6, 7}),
        textSelection(6, 5, QStringLiteral("Max Power"),
                      {QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100"),
                       QStringLiteral("250")},
                      3, QStringLiteral("mW")),
        textSelection(7, 5, QStringLiteral("Dynamic"),
                      {QStringLiteral("Off"), QStringLiteral("Dyn"), QStringLiteral("AUX9"), QStringLiteral("AUX10")},
                      0),
        folder(8, 0, QStringLiteral("WiFi Connectivity"), {9, 10}),
        command(9, 8, QStringLiteral("Enable WiFi")),
        command(10, 8, QStringLiteral("Enable Rx WiFi")),
        command(11, 0, QStringLiteral("Bind")),
        info(12, 0, QStringLiteral("Version"), QStringLiteral("3.4.3")),
    };
}

// Lines follow the order of the list, not the ids or the folder structure. An empty list still
// gives the starting and done lines.
QStringList SimParamEntry::walkLines(const QList<SimParamEntry> &entries)
{
    QStringList lines;
    lines.append(QStringLiteral("WALK: starting"));
    for (const SimParamEntry &e : entries)
        lines.append(e.fieldLine());
    lines.append(QStringLiteral("WALK: done"));
    return lines;
}

} // namespace kivotest
