/*
 * Finds the channel an enabled arm switch would take over and asks the user whether to keep it.
 */
#include "heli/armchannelcheck.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace velarc {

int armChannelClash(const HelicopterConfig &config, bool checkMotorOnly)
{
    const HeliArmSwitch &arm = config.fly.arm;
    if (!arm.enabled)
        return -1;
    if (checkMotorOnly)
        return config.fly.throttleCurve.enabled && config.fly.motorChannel == arm.channel ? arm.channel : -1;
    const HelicopterConfig::Channels &ch = config.channels;
    // Channels may repeat across functions; the first match ends the search, and the result equals
    // the arm channel.
    for (int c : {ch.roll, ch.pitch, ch.throttle, ch.rudder, config.fly.motorChannel}) {
        if (c == arm.channel)
            return c;
    }
    return -1;
}

bool confirmArmChannelClash(QWidget *parent, const QString &title, int channel)
{
    const QString text = QCoreApplication::translate("velarc::HelicopterElrsDialog",
                                                     "The arm channel replaces CH%1's output. Use it anyway?")
                             .arg(channel + 1);
    // The text counts from 1, so channel 4 reads CH5. Closing the box without an answer gives
    // false, like No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace velarc
