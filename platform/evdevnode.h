#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velarc::platform {

// One opened Linux input event node, reduced to the three system calls the
// evdev backend makes. Failures return -errno instead of setting errno, so a
// stand-in node in the tests can play the kernel's side without a device.
class EvdevNode
{
public:
    virtual ~EvdevNode() = default;
    virtual int ioctl(unsigned long request, void *argument) = 0;
    // -EAGAIN when nothing is pending (the node is non-blocking).
    virtual long read(void *buffer, std::size_t size) = 0;
    virtual long write(const void *buffer, std::size_t size) = 0;
};

// For the ioctls that take an int by value (EVIOCGRAB, EVIOCRMFF).
inline void *ioctlValue(int value)
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(value));
}

// Where event nodes come from.
class EvdevNodeProvider
{
public:
    virtual ~EvdevNodeProvider() = default;
    // Paths of the event nodes, in a stable order.
    virtual QStringList nodePaths() = 0;
    // Opens a node non-blocking, read-only or read-write; null with a
    // positive errno in `error` on failure.
    virtual std::unique_ptr<EvdevNode> open(const QString &path, bool writable, int &error) = 0;
};

// The real nodes: /dev/input/event*, in the order of their numbers.
class LinuxEvdevNodes : public EvdevNodeProvider
{
public:
    explicit LinuxEvdevNodes(QString directory = QStringLiteral("/dev/input"));
    QStringList nodePaths() override;
    std::unique_ptr<EvdevNode> open(const QString &path, bool writable, int &error) override;

private:
    QString m_directory;
};

} // namespace velarc::platform
