#pragma once

#include "core/serialportentry.h"

namespace kivotest {

// Puts a port (a pseudo-terminal or a symlink to one) into the program's
// serial port list for as long as this object lives.
class ListedPort
{
public:
    explicit ListedPort(const QString &portName, const QString &description = QStringLiteral("Pseudo-terminal"),
                        const QString &manufacturer = QString(), uint16_t vendorId = 0, uint16_t productId = 0);
    explicit ListedPort(const velarc::SerialPortEntry &entry);
    ~ListedPort();

    ListedPort(const ListedPort &) = delete;
    ListedPort &operator=(const ListedPort &) = delete;

    const velarc::SerialPortEntry &entry() const { return m_entry; }

private:
    velarc::SerialPortEntry m_entry;
};

} // namespace kivotest
