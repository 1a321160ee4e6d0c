/*
 * Reads the transmitter module's ELRS parameters and writes new values back. startDiscovery()
 * sends a text command through the parent object, and onTransmitterLine() passes the FIELD lines
 * of the answer down to decodeEntry(), which fills m_params and its name index. The state is
 * WalkingFields meanwhile and becomes Ready when the walk ends with at least one parameter. Writes
 * go out as CRSF frames through the same parent. Both startDiscovery() and the writes require
 * config mode.
 */
#include "link/elrsparametermanager.h"

#include "core/crsfprotocol.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace velarc {

namespace {

// Reads from pos up to the next NUL and moves pos past it: "Rate" and a NUL at pos 0 leave pos at
// 5. Without a NUL the rest of the body is taken and pos ends at its size, so later remaining()
// checks see 0.
QString readCString(const QByteArray &body, int &pos)
{
    const int end = body.indexOf('\0', pos);
    const int stop = end < 0 ? int(body.size()) : end;
    const QString s = QString::fromUtf8(body.constData() + pos, stop - pos);
    pos = end < 0 ? int(body.size()) : end + 1;
    return s;
}

} // namespace

ElrsParameterManager::ElrsParameterManager(CrsfProtocol *protocol, QObject *parent)
    : QObject(parent)
    , m_protocol(protocol)
{
    // A null protocol is accepted here; startDiscovery() and writeParamRaw() then refuse with an
    // error.
    if (m_protocol)
        connect(m_protocol, &CrsfProtocol::extendedFrameReceived, this, &ElrsParameterManager::onExtendedFrame);
    m_walkTimer = new QTimer(this);
    m_walkTimer->setSingleShot(true);
    connect(m_walkTimer, &QTimer::timeout, this, &ElrsParameterManager::onWalkTimeout);
    // The frame-based discovery that would use this timer is never started.
    m_requestTimer = new QTimer(this);
    m_requestTimer->setSingleShot(true);
    connect(m_requestTimer, &QTimer::timeout, this, &ElrsParameterManager::onRequestTimeout);
}

QString ElrsParameterManager::stateName(int state)
{
    switch (state) {
    case Idle: return QStringLiteral("Idle");
    case Pinging: return QStringLiteral("Pinging");
    case WalkingFields: return QStringLiteral("WalkingFields");
    case Ready: return QStringLiteral("Ready");
    case Aborted: return QStringLiteral("Aborted");
    default: return QStringLiteral("?");
    }
}

const ElrsParameter *ElrsParameterManager::parameter(const QString &name) const
{
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd())
        return nullptr;
    // The pointer leads into m_params, so it must not be kept across a new walk, which clears the
    // list.
    return &m_params.at(it.value());
}

void ElrsParameterManager::setState(State s)
{
    if (s == m_state)
        return;
    qInfo().noquote() << "[ELRS] state" << stateName(m_state) << "->" << stateName(s);
    m_state = s;
}

void ElrsParameterManager::clearList()
{
    m_params.clear();
    // The index holds positions in m_params, so the two must be emptied together.
    m_index.clear();
    m_fieldsSeen = 0;
}

bool ElrsParameterManager::sendToParent(const QByteArray &bytes)
{
    QObject *writer = parent();
    if (!writer)
        return false;
    qlonglong written = 0;
    // The parent's serialWrite is called by name and must be invokable with these types. A direct
    // call is needed to get a return value. The result of sendToParent() tells only whether there
    // is a parent, not how much was written.
    QMetaObject::invokeMethod(writer, "serialWrite", Qt::DirectConnection, Q_RETURN_ARG(qlonglong, written),
                              Q_ARG(QByteArray, bytes));
    return true;
}

void ElrsParameterManager::startDiscovery()
{
    if (!m_configMode) {
        qWarning() << "[ELRS] startDiscovery refused: config mode is not active";
        emit error(tr("Start configuring to read/change ELRS RF settings."));
        return;
    }
    if (!m_protocol) {
        emit error(tr("ELRS parameter manager: no CRSF protocol bound."));
        return;
    }
    if (isDiscovering())
        return;
    qInfo() << "[ELRS] startDiscovery: sending WALKRF";
    clearList();
    m_requestTimer->stop();
    // Set before the command goes out, because FIELD lines are dropped in any other state.
    setState(WalkingFields);
    emit discoveryStarted();
    emit discoveryProgress(0, ProgressTotal);
    if (!sendToParent(QByteArrayLiteral("WALKRF\n")))
        qWarning() << "[ELRS] startDiscovery: no parent writer; cannot send WALKRF";
    // Started even if no parent took the command, so that such a walk ends in onWalkTimeout().
    m_walkTimer->start(m_walkTimeoutMs);
}

void ElrsParameterManager::stopTimersAndRequests()
{
    m_walkTimer->stop();
    m_requestTimer->stop();
}

void ElrsParameterManager::abortDiscovery()
{
    stopTimersAndRequests();
    // Ready counts too: aborting after a finished walk makes setParameterByIndex() refuse until
    // the next one. From Idle or Aborted only the timers are stopped and no signal is sent.
    if (m_state == Pinging || m_state == WalkingFields || m_state == Ready) {
        setState(Aborted);
        emit discoveryAborted();
    }
}

void ElrsParameterManager::setConfigModeActive(bool active)
{
    if (active == m_configMode)
        return;
    // Changed before the abort, so a slot on discoveryAborted that calls startDiscovery() directly
    // is refused.
    m_configMode = active;
    if (!active && isDiscovering()) {
        qInfo().noquote() << "[ELRS] config mode stopped — aborting in-flight discovery";
        abortDiscovery();
    }
}

void ElrsParameterManager::onTransmitterLine(const QString &rawLine)
{
    const QString line = rawLine.trimmed();
    // The markers are searched for anywhere in the line, so a log prefix does no harm. This one is
    // honoured in any state: a walk that startDiscovery() did not ask for is followed as well, and
    // the list starts afresh.
    if (line.contains(QLatin1String("WALK: starting"))) {
        qInfo() << "[ELRS] WALK: starting";
        clearList();
        setState(WalkingFields);
        m_walkTimer->start(m_walkTimeoutMs);
        emit discoveryStarted();
        emit discoveryProgress(0, ProgressTotal);
        return;
    }
    if (line.contains(QLatin1String("WALK: done"))) {
        // A late end marker, for example after an abort or a timeout, must not turn the state to
        // Ready.
        if (m_state != WalkingFields)
            return;
        m_walkTimer->stop();
        if (!m_params.isEmpty()) {
            setState(Ready);
            QStringList names;
            for (const auto &p : std::as_const(m_params))
                names << p.name;
            qInfo().noquote() << "[ELRS] WALK: done — params=" << names;
            emit discoveryComplete();
        } else {
            qWarning().noquote() << "[ELRS] WALK: done with zero params decoded — send-only board, falling back to Manual";
            // An empty walk goes back to Idle and reports an error in place of discoveryComplete.
            setState(Idle);
            emit error(tr("No ELRS parameters could be read — this transmitter may be send-only (no half-duplex)."));
        }
        return;
    }
    const int at = line.indexOf(QLatin1String("FIELD "));
    if (at >= 0) {
        if (m_state != WalkingFields)
            return;
        // The text is cut to begin at "FIELD ", since handleFieldLine() counts its positions from
        // there.
        handleFieldLine(line.mid(at));
    }
}

void ElrsParameterManager::handleFieldLine(const QString &rest)
{
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        qWarning() << "[ELRS] malformed FIELD line (no colon):" << rest;
        return;
    }
    // The id stands between the 6 characters of "FIELD " and the colon: in "FIELD 12: 00 09" the
    // colon is at 8, so two characters are taken, "12".
    const QString idText = rest.mid(6, colon - 6).trimmed();
    bool ok = false;
    const int id = idText.toInt(&ok, 10);
    if (!ok) {
        qWarning() << "[ELRS] malformed FIELD id:" << idText;
        return;
    }
    const QString payload = rest.mid(colon + 1).trimmed();
    // Each well-formed line restarts the timeout, so it limits the silence between fields and not
    // the whole walk. A field whose read failed counts as progress too.
    m_walkTimer->start(m_walkTimeoutMs);
    ++m_fieldsSeen;
    if (payload.compare(QLatin1String("(read failed)"), Qt::CaseInsensitive) == 0)
        qWarning() << "[ELRS] WALK field" << id << "read failed; skipping";
    else
        decodeHexPayload(id, payload);
    emit discoveryProgress(m_fieldsSeen, ProgressTotal);
}

void ElrsParameterManager::decodeHexPayload(int id, const QString &payload)
{
    const QStringList tokens = payload.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QByteArray bytes;
    bytes.reserve(tokens.size());
    bool good = true;
    for (const QString &t : tokens) {
        bool ok = false;
        const int v = t.toInt(&ok, 16);
        if (!ok || v < 0 || v > 255) {
            good = false;
            break;
        }
        bytes.append(char(v));
    }
    // One bad token discards the whole field, as the bytes after it could not be placed. Two bytes
    // are the least that decodeEntry() needs: parent and type.
    if (!good || bytes.size() < 2) {
        qWarning() << "[ELRS] WALK field" << id << "unparseable hex:" << payload;
        return;
    }
    // A bridge that re-sends the entry's header leaves a stale prefix: decode
    // from the header's last copy.
    const int p = bytes.indexOf('\0', 2);
    // The header is parent, type, name and NUL. In 00 09 41 00 00 09 41 00 05, p is 3 and the
    // 4-byte header is last found at 4, so decoding starts there. A single copy is found at 0 and
    // nothing is cut. An empty name gives p = 2 and is left alone, as its header is too short to
    // tell apart.
    if (p > 2) {
        const QByteArray header = bytes.left(p + 1);
        const int last = bytes.lastIndexOf(header);
        if (last > 0)
            bytes = bytes.mid(last);
    }
    decodeEntry(id, quint8(bytes.at(0)), quint8(bytes.at(1)), bytes.mid(2));
}

void ElrsParameterManager::decodeEntry(int id, quint8 parentId, quint8 type, const QByteArray &body)
{
    ElrsParameter rec;
    rec.id = quint8(id);
    rec.parent = parentId;
    rec.type = type;
    int pos = 0;
    rec.name = readCString(body, pos);
    const auto remaining = [&] { return int(body.size()) - pos; };
    const auto byteAt = [&](int i) { return quint8(body.at(i)); };

    switch (type) {
    case ElrsParameter::Uint8:
    case ElrsParameter::Int8:
        // The order is value, minimum, maximum, default. With fewer than four bytes they stay 0.
        // For Int8 the byte F6 becomes -10, for Uint8 it is 246.
        if (remaining() >= 4) {
            const bool sign = type == ElrsParameter::Int8;
            int v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = sign ? int(qint8(byteAt(pos + i))) : int(byteAt(pos + i));
            rec.currentValue = v[0];
            rec.min = v[1];
            rec.max = v[2];
            rec.defaultValue = v[3];
            pos += 4;
        }
        if (remaining() > 0)
            rec.units = readCString(body, pos);
        break;
    case ElrsParameter::TextSelection: {
        const QString options = readCString(body, pos);
        // Empty parts are kept because an option's position is the number sent to the module: in
        // "Off;;On", On must stay 2.
        const QStringList parts = options.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        for (int i = 0; i < parts.size(); ++i)
            rec.options.append({i, parts.at(i)});
        bool haveMax = false;
        int *fields[4] = {&rec.currentValue, &rec.min, &rec.max, &rec.defaultValue};
        // A short body fills as many fields as it has bytes, in this order.
        for (int i = 0; i < 4 && remaining() > 0; ++i) {
            *fields[i] = byteAt(pos++);
            if (i == 2)
                haveMax = true;
        }
        // Without a maximum byte the last option is the limit: three options give 2.
        if (!haveMax && !rec.options.isEmpty())
            rec.max = int(rec.options.size()) - 1;
        if (remaining() > 0)
            rec.units = readCString(body, pos);
        break;
    }
    case ElrsParameter::String:
    case ElrsParameter::Folder:
    case ElrsParameter::Info:
        // Of these types only the name is decoded; the rest of the body is not read.
        rec.readOnly = true;
        break;
    default:
        break;
    }

    // The record is appended below, so the current size is the position it will get. A repeated
    // name points to the later record, and a nameless one can be reached only through the list.
    if (!rec.name.isEmpty())
        m_index.insert(rec.name, int(m_params.size()));
    QStringList labels;
    for (const auto &o : std::as_const(rec.options))
        labels << o.label;
    qInfo().noquote() << "[ELRS] param" << rec.id << "name=" << rec.name << "type=" << rec.type
                      << "current=" << rec.currentValue << "options=" << labels;
    m_params.append(rec);
}

bool ElrsParameterManager::setParameterByIndex(const QString &name, int index)
{
    if (!m_configMode) {
        emit error(tr("Start configuring to read/change ELRS RF settings."));
        return false;
    }
    if (m_state != Ready) {
        emit error(tr("ELRS parameters are not yet discovered."));
        return false;
    }
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd()) {
        emit error(tr("Unknown ELRS parameter: %1").arg(name));
        return false;
    }
    ElrsParameter &rec = m_params[it.value()];
    if (rec.type != ElrsParameter::TextSelection) {
        emit error(tr("Parameter '%1' is not an enum (text selection).").arg(name));
        return false;
    }
    // The module's maximum may be larger than the option list, so both limits are checked; the
    // second also protects options.at(index) below.
    if (index < 0 || index > rec.max || index >= rec.options.size()) {
        emit error(tr("Option index %1 out of range for '%2'.").arg(index).arg(name));
        return false;
    }
    if (!parent()) {
        emit error(tr("ELRS parameter manager: no serial writer."));
        return false;
    }
    sendToParent(CrsfProtocol::buildParameterWrite(rec.id, QByteArray(1, char(index)), CrsfProtocol::kAddressTransmitter,
                                                   CrsfProtocol::kAddressHost));
    // The record takes the new value on sending, without waiting for an answer, and before the
    // signal, so that slots read the new value.
    rec.currentValue = index;
    // Copied before the signal, as a slot could start a new walk that clears m_params and leaves
    // rec dangling.
    const QString label = rec.options.at(index).label;
    emit parameterUpdated(name);
    qInfo().noquote() << "[ELRS] setParameterByIndex" << name << "->" << index << ("(" + label + ")");
    return true;
}

// Writes by field id and needs no finished walk. It leaves the stored records as they are and does
// not emit parameterUpdated.
void ElrsParameterManager::writeParamRaw(quint8 fieldId, int value)
{
    if (!m_configMode) {
        emit error(tr("Start configuring to read/change ELRS RF settings."));
        return;
    }
    if (!m_protocol) {
        emit error(tr("ELRS parameter manager: no CRSF protocol bound."));
        return;
    }
    if (!parent()) {
        emit error(tr("ELRS parameter manager: no serial writer."));
        return;
    }
    // The cast turns a negative value into a huge one, so a single comparison rejects both -1 and
    // 256.
    if (unsigned(value) > 255u) {
        emit error(tr("ELRS option index %1 out of byte range.").arg(value));
        return;
    }
    const QByteArray frame =
        CrsfProtocol::buildParameterWrite(fieldId, QByteArray(1, char(value)), CrsfProtocol::kAddressTransmitter,
                                          CrsfProtocol::kAddressHost);
    const QPointer<ElrsParameterManager> self(this);
    auto fire = [self, frame, fieldId, value] {
        // The repeats run later, when the manager or its parent may be gone, so this is checked at
        // each firing.
        if (!self || !self->parent())
            return;
        self->sendToParent(frame);
        qInfo().noquote() << "[ELRS] writeParamRaw fire field=" << fieldId << "value=" << value
                          << "bytes=" << frame.size();
    };
    // The same frame goes out three times: now and after each of the two delays.
    fire();
    QTimer::singleShot(RepeatWrite1Ms, this, fire);
    QTimer::singleShot(RepeatWrite2Ms, this, fire);
}

void ElrsParameterManager::onExtendedFrame(quint8 type, quint8 dest, quint8 origin, const QByteArray &payload)
{
    Q_UNUSED(dest);
    // Frames from other devices are ignored. Those from the transmitter are only logged here,
    // since the parameters come from the text lines.
    if (origin != CrsfProtocol::kAddressTransmitter)
        return;
    if (type == CrsfProtocol::kTypeParameterEntry) {
        if (m_state != WalkingFields)
            return;
        if (payload.size() < 2) {
            qWarning() << "[ELRS] PARAMETER_SETTINGS_ENTRY too short";
            return;
        }
        qInfo() << "[ELRS] stale param entry; expected field" << 0 << "got field" << quint8(payload.at(0));
    } else if (type == CrsfProtocol::kTypeElrsStatus) {
        qInfo() << "[ELRS] ELRS_STATUS" << payload.size() << "bytes";
    }
}

void ElrsParameterManager::onWalkTimeout()
{
    if (m_state != WalkingFields)
        return;
    qWarning() << "[ELRS] WALK timed out after" << m_walkTimeoutMs << "ms;" << m_fieldsSeen << "fields seen";
    // Idle is set before the error is emitted, so a slot may start a new walk at once. Fields
    // decoded so far stay in the list, but setParameterByIndex() refuses them until a walk reaches
    // Ready.
    setState(Idle);
    emit error(tr("ELRS walk timed out"));
}

void ElrsParameterManager::onRequestTimeout()
{
    // Only the frame-based discovery, which nothing starts, issues requests.
}

} // namespace velarc
