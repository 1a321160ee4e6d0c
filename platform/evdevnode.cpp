/*
 * Lists the event nodes of a directory by number and opens them as objects that own a file
 * descriptor. A path from nodePaths goes to open, and the node it returns carries the ioctl, read
 * and write calls until its destructor closes the descriptor. A failing call hands back -errno in
 * its return value, so the result alone tells what went wrong.
 */
#include "platform/evdevnode.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velarc::platform {

namespace {

class LinuxEvdevNode : public EvdevNode
{
public:
    explicit LinuxEvdevNode(int fd) : m_fd(fd) {}
    ~LinuxEvdevNode() override { ::close(m_fd); }

    int ioctl(unsigned long request, void *argument) override
    {
        // A signal can interrupt the call before it has done its work; EINTR is retried here so
        // that callers don't take it for a device error.
        int r;
        do {
            r = ::ioctl(m_fd, request, argument);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : r;
    }

    long read(void *buffer, std::size_t size) override
    {
        ssize_t r;
        do {
            r = ::read(m_fd, buffer, size);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : long(r);
    }

    long write(const void *buffer, std::size_t size) override
    {
        ssize_t r;
        do {
            r = ::write(m_fd, buffer, size);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : long(r);
    }

private:
    int m_fd;
};

// Gives -1 for a name whose tail is no number, which nodePaths then drops: "event12" gives 12,
// "eventX" gives -1.
int nodeNumber(const QString &name)
{
    bool ok = false;
    const int n = name.mid(5).toInt(&ok);   // after "event"
    return ok ? n : -1;
}

} // namespace

LinuxEvdevNodes::LinuxEvdevNodes(QString directory) : m_directory(std::move(directory)) {}

QStringList LinuxEvdevNodes::nodePaths()
{
    QStringList names = QDir(m_directory).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return nodeNumber(n) < 0; }),
                names.end());
    // Compared as numbers, since a text sort would put event10 before event2.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return nodeNumber(a) < nodeNumber(b); });
    QStringList paths;
    for (const QString &n : std::as_const(names))
        paths.append(m_directory + QLatin1Char('/') + n);
    return paths;
}

std::unique_ptr<EvdevNode> LinuxEvdevNodes::open(const QString &path, bool writable, int &error)
{
    // O_CLOEXEC keeps programs started by this process from inheriting the descriptor and holding
    // the device open.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::make_unique<LinuxEvdevNode>(fd);
}

} // namespace velarc::platform
