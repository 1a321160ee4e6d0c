/*
 * Lets tests play the kernel and the device while the backend under test talks to the same state
 * through open, ioctl, read and write. A test adds a device under a path and keeps the returned
 * pointer. Each successful open creates a file with its own event queue and registers it with the
 * device, so later moves and presses reach the open files a grab allows. Node calls return a
 * negative errno on failure, while opening reports a positive one through its out parameter.
 * Closing a node gives up its grab and its effects.
 */
#pragma once

// A stand-in for the kernel's side of Linux input event nodes: devices with
// their capability bits, absinfo and key state, per-open-file event queues,
// EVIOCGRAB, and force-feedback uploads and playback. It decodes the ioctl
// requests itself, from <linux/input.h>, independently of the backend.

#include "platform/evdevnode.h"

#include <linux/input.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kivotest {

struct FakeEvdevFile;

// A plain value that tests fill in and copy freely until the provider moves it into shared
// storage; after that it is changed through the shared pointer. File pointers in it serve only as
// identities and are never followed.
struct FakeEvdevDevice
{
    // What the kernel knows about the device.
    QString name;
    QString phys;
    QString uniq;
    input_id id{BUS_USB, 0x046d, 0xc24f, 0x0111};
    std::set<int> keys;
    std::map<int, input_absinfo> abs;
    std::set<int> ff;
    std::set<int> props;
    std::set<int> pressed;
    int maxEffects = 16;

    // Other programs.
    bool grabbedElsewhere = false;
    // Makes ioctl, read and write fail with ENODEV on files that are already open.
    bool unplugged = false;

    // What the program did.
    FakeEvdevFile *grabber = nullptr;
    std::map<int, ff_effect> effects;
    // The file that first uploaded each effect. Closing that file removes the effect.
    std::map<int, FakeEvdevFile *> effectOwner;
    std::map<int, int> playing;       // effect id -> last play value
    std::vector<input_event> written;
    // Stays -1 until a gain event is written, so a test can tell "never set" from a gain of 0.
    int gain = -1;
    int autocenter = -1;
    // Counts accepted uploads, both new effects and updates of existing ones.
    int uploads = 0;
    // Counts grab and release requests alike, including refused ones.
    int grabCalls = 0;

    // Weak, so that the list does not keep a closed file alive. Expired entries stay in it and are
    // skipped.
    std::vector<std::weak_ptr<FakeEvdevFile>> files;

    void addAbs(int code, int minimum, int maximum, int value = 0)
    {
        input_absinfo i{};
        i.minimum = minimum;
        i.maximum = maximum;
        i.value = value;
        abs[code] = i;
    }

    inline void queue(int type, int code, int value);

    // Stores the value before queueing, so an absinfo query and the event agree. The value is not
    // clamped to the range, which lets a test send readings outside it. The SYN_REPORT completes
    // the event packet.
    void move(int code, int value)
    {
        abs[code].value = value;
        queue(EV_ABS, code, value);
        queue(EV_SYN, SYN_REPORT, 0);
    }
    // Updates the key state that a query returns as well as the queue. The code need not be among
    // the declared keys.
    void press(int code, bool down)
    {
        if (down)
            pressed.insert(code);
        else
            pressed.erase(code);
        queue(EV_KEY, code, down ? 1 : 0);
        queue(EV_SYN, SYN_REPORT, 0);
    }
    // Changes state behind the reader's back, as when its queue overflows.
    void changeSilently(int absCode, int value) { abs[absCode].value = value; }
    void pressSilently(int code) { pressed.insert(code); }
    inline void overflow();
    inline int openFiles() const;
};

struct FakeEvdevFile
{
    std::shared_ptr<FakeEvdevDevice> device;
    bool writable = false;
    std::deque<input_event> events;
};

// A grab by another program hides the event from every file here; a grab by one of these files
// delivers it to that file alone. The device state set by the caller changes in either case.
inline void FakeEvdevDevice::queue(int type, int code, int value)
{
    input_event e{};
    e.type = std::uint16_t(type);
    e.code = std::uint16_t(code);
    e.value = value;
    if (grabbedElsewhere)
        return;
    for (const auto &w : files) {
        if (auto f = w.lock(); f && (!grabber || grabber == f.get()))
            f->events.push_back(e);
    }
}

// Discards what is pending and leaves a single SYN_DROPPED in every open file, whatever the grab.
// Later events line up behind it, so a reader meets the marker first.
inline void FakeEvdevDevice::overflow()
{
    for (const auto &w : files) {
        if (auto f = w.lock()) {
            f->events.clear();
            input_event e{};
            e.type = EV_SYN;
            e.code = SYN_DROPPED;
            f->events.push_back(e);
        }
    }
}

inline int FakeEvdevDevice::openFiles() const
{
    int n = 0;
    for (const auto &w : files)
        n += w.expired() ? 0 : 1;
    return n;
}

class FakeEvdevNode : public velarc::platform::EvdevNode
{
public:
    explicit FakeEvdevNode(std::shared_ptr<FakeEvdevFile> file) : m_file(std::move(file)) {}
    // Runs the kernel's cleanup on close: without it a later open would find the device still
    // grabbed by a file that is gone, or its effect slots used up.
    ~FakeEvdevNode() override
    {
        FakeEvdevDevice &d = *m_file->device;
        if (d.grabber == m_file.get())
            d.grabber = nullptr;
        // The kernel erases a file's effects when it is closed.
        for (auto it = d.effectOwner.begin(); it != d.effectOwner.end();) {
            if (it->second == m_file.get()) {
                d.effects.erase(it->first);
                d.playing.erase(it->first);
                it = d.effectOwner.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Checks the unplugged flag before anything else, so even a malformed request gets ENODEV
    // then. Requests with a caller-chosen buffer length are matched by number, because the length
    // is part of the request value.
    int ioctl(unsigned long request, void *arg) override
    {
        FakeEvdevDevice &d = *m_file->device;
        if (d.unplugged)
            return -ENODEV;
        if (_IOC_TYPE(request) != 'E')
            return -ENOTTY;
        const unsigned nr = _IOC_NR(request);
        const size_t size = _IOC_SIZE(request);

        if (request == EVIOCGID) {
            std::memcpy(arg, &d.id, sizeof d.id);
            return 0;
        }
        // Name, physical path and unique id. A missing path or id is ENOENT, but an empty name
        // still yields its terminator. The result counts the terminator: "Pedals" gives 7 in a
        // large buffer, while a 4-byte buffer gets "Ped" and a zero byte and returns 4.
        if (nr == 0x06 || nr == 0x07 || nr == 0x08) {
            const QString &s = nr == 0x06 ? d.name : nr == 0x07 ? d.phys : d.uniq;
            if (s.isEmpty() && nr != 0x06)
                return -ENOENT;
            const QByteArray bytes = s.toUtf8();
            const size_t n = std::min(size, size_t(bytes.size()) + 1);
            std::memcpy(arg, bytes.constData(), n);
            if (n > 0)
                static_cast<char *>(arg)[n - 1] = '\0';
            return int(n);
        }
        if (nr == 0x09)
            return bitmap(d.props, arg, size);
        if (nr == 0x18)
            return bitmap(d.pressed, arg, size);
        // Capability bits: the event type is coded in the request number, with type 0 asking which
        // event types exist at all. That answer is derived from the sets, so a device without axes
        // does not report EV_ABS.
        if (nr >= 0x20 && nr < 0x40 && _IOC_DIR(request) == _IOC_READ) {
            const unsigned ev = nr - 0x20;
            switch (ev) {
            case 0: {
                std::set<int> types{EV_SYN};
                if (!d.keys.empty())
                    types.insert(EV_KEY);
                if (!d.abs.empty())
                    types.insert(EV_ABS);
                if (!d.ff.empty())
                    types.insert(EV_FF);
                return bitmap(types, arg, size);
            }
            case EV_KEY:
                return bitmap(d.keys, arg, size);
            case EV_ABS: {
                std::set<int> codes;
                for (const auto &a : d.abs)
                    codes.insert(a.first);
                return bitmap(codes, arg, size);
            }
            case EV_FF:
                return bitmap(d.ff, arg, size);
            default:
                return bitmap({}, arg, size);
            }
        }
        // Absinfo: the axis is coded in the number, so 0x42 asks for axis 2, ABS_Z. An axis the
        // device lacks gives EINVAL.
        if (nr >= 0x40 && nr < 0x80 && _IOC_DIR(request) == _IOC_READ) {
            const auto it = d.abs.find(int(nr - 0x40));
            if (it == d.abs.end())
                return -EINVAL;
            std::memcpy(arg, &it->second, std::min(size, sizeof(input_absinfo)));
            return 0;
        }
        if (request == EVIOCSFF) {
            if (!m_file->writable)
                return -EACCES;
            // Works on a copy, so the caller's effect stays unchanged when the upload is refused.
            ff_effect e;
            std::memcpy(&e, arg, sizeof e);
            if (!d.ff.count(e.type))
                return -EINVAL;
            // An id of -1 asks for a new effect and takes the lowest free number: with 0 and 2 in
            // use it becomes 1. Only new effects count against the limit; an update must name an
            // existing id.
            if (e.id == -1) {
                if (int(d.effects.size()) >= d.maxEffects)
                    return -ENOSPC;
                int id = 0;
                while (d.effects.count(id))
                    ++id;
                e.id = std::int16_t(id);
            } else if (!d.effects.count(e.id)) {
                return -EINVAL;
            }
            // An update replaces the parameters but leaves the play state alone, and emplace keeps
            // the first owner.
            d.effects[e.id] = e;
            d.effectOwner.emplace(e.id, m_file.get());
            ++d.uploads;
            static_cast<ff_effect *>(arg)->id = e.id;
            return 0;
        }
        if (request == EVIOCRMFF) {
            // The effect id travels in the pointer argument itself, so it must not be
            // dereferenced.
            const int id = int(reinterpret_cast<std::intptr_t>(arg));
            if (!d.effects.erase(id))
                return -EINVAL;
            d.playing.erase(id);
            d.effectOwner.erase(id);
            return 0;
        }
        if (request == EVIOCGRAB) {
            ++d.grabCalls;
            // The argument is a flag, not an address. A second grab is EBUSY even from the file
            // that already holds it.
            if (reinterpret_cast<std::intptr_t>(arg)) {
                if (d.grabbedElsewhere || d.grabber)
                    return -EBUSY;
                d.grabber = m_file.get();
                return 0;
            }
            if (d.grabber != m_file.get())
                return -EINVAL;
            d.grabber = nullptr;
            return 0;
        }
        return -EINVAL;
    }

    // Hands over whole events only and leaves the rest queued. An empty queue is EAGAIN, as on a
    // non-blocking file, never a wait.
    long read(void *buffer, size_t size) override
    {
        if (m_file->device->unplugged)
            return -ENODEV;
        auto &q = m_file->events;
        if (q.empty())
            return -EAGAIN;
        size_t n = 0;
        auto *out = static_cast<input_event *>(buffer);
        while (!q.empty() && (n + 1) * sizeof(input_event) <= size) {
            out[n++] = q.front();
            q.pop_front();
        }
        return long(n * sizeof(input_event));
    }

    long write(const void *buffer, size_t size) override
    {
        FakeEvdevDevice &d = *m_file->device;
        if (d.unplugged)
            return -ENODEV;
        if (!m_file->writable)
            return -EBADF;
        if (size % sizeof(input_event))
            return -EINVAL;
        const auto *in = static_cast<const input_event *>(buffer);
        for (size_t i = 0; i < size / sizeof(input_event); ++i) {
            const input_event &e = in[i];
            // Logs events of every type; only force-feedback ones have an effect. Their code is
            // the gain, the autocenter or an effect id, and an unknown id changes nothing.
            d.written.push_back(e);
            if (e.type != EV_FF)
                continue;
            if (e.code == FF_GAIN)
                d.gain = e.value;
            else if (e.code == FF_AUTOCENTER)
                d.autocenter = e.value;
            else if (d.effects.count(e.code))
                d.playing[e.code] = e.value;
        }
        return long(size);
    }

private:
    // Builds the bits in unsigned longs, as the kernel lays them out: with 64-bit longs, code
    // 0x120 (288) is bit 32 of word 4. Codes beyond the requested size are cut off, and the full
    // size is returned even for an empty set.
    static int bitmap(const std::set<int> &bits, void *arg, size_t size)
    {
        constexpr size_t perLong = sizeof(unsigned long) * CHAR_BIT;
        std::vector<unsigned long> words((size + sizeof(unsigned long) - 1) / sizeof(unsigned long) + 1, 0);
        for (int b : bits) {
            if (size_t(b) / perLong < words.size())
                words[size_t(b) / perLong] |= 1UL << (size_t(b) % perLong);
        }
        std::memcpy(arg, words.data(), size);
        return int(size);
    }

    std::shared_ptr<FakeEvdevFile> m_file;
};

// A /dev/input of fake devices. Paths sort by their event number.
class FakeEvdevNodes : public velarc::platform::EvdevNodeProvider
{
public:
    std::shared_ptr<FakeEvdevDevice> add(const QString &path, FakeEvdevDevice device = {})
    {
        auto d = std::make_shared<FakeEvdevDevice>(std::move(device));
        m_nodes[path] = d;
        return d;
    }
    // Sets the flag before dropping the entry: open files still hold the device and must see it
    // vanish. The path is then free for another device.
    void unplug(const QString &path)
    {
        if (auto it = m_nodes.find(path); it != m_nodes.end()) {
            it->second->unplugged = true;
            m_nodes.erase(it);
        }
    }
    // Applies to the path, not the device, and only to opens made afterwards.
    void denyWrite(const QString &path) { m_noWrite.insert(path); }
    void denyRead(const QString &path) { m_noRead.insert(path); }
    int opens() const { return m_opens; }

    QStringList nodePaths() override
    {
        // The map orders paths as text, which would put event10 before event2; the numeric key
        // puts event2 first.
        QMap<int, QString> sorted;
        for (const auto &n : m_nodes)
            sorted.insert(n.first.section(QStringLiteral("event"), -1).toInt(), n.first);
        return sorted.values();
    }

    std::unique_ptr<velarc::platform::EvdevNode> open(const QString &path, bool writable, int &error) override
    {
        const auto it = m_nodes.find(path);
        if (it == m_nodes.end()) {
            error = ENOENT;
            return nullptr;
        }
        if (m_noRead.count(path) || (writable && m_noWrite.count(path))) {
            error = EACCES;
            return nullptr;
        }
        // Only successful opens count.
        ++m_opens;
        auto file = std::make_shared<FakeEvdevFile>();
        file->device = it->second;
        file->writable = writable;
        it->second->files.push_back(file);
        error = 0;
        return std::make_unique<FakeEvdevNode>(file);
    }

private:
    std::map<QString, std::shared_ptr<FakeEvdevDevice>> m_nodes;
    std::set<QString> m_noWrite;
    std::set<QString> m_noRead;
    int m_opens = 0;
};

} // namespace kivotest
