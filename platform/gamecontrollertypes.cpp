/*
 * Converts result codes, axis indices and product numbers into their diagnostic or joystick-API
 * forms.
 */
#include "platform/gamecontrollertypes.h"

namespace velarc::platform {

QString resultHex(Result r)
{
    // The unsigned cast keeps a negative code from printing with a minus sign: Fail gives
    // 0x80004005.
    return QLatin1String("0x")
           + QString::number(static_cast<std::uint32_t>(r), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

int axisDataOffset(int axisIndex)
{
    static constexpr int offsets[AxisCount] = {0, 12, 16, 20, 4, 8, 24, 28};
    return axisIndex >= 0 && axisIndex < AxisCount ? offsets[axisIndex] : -1;
}

QUuid productGuid(std::uint16_t vendorId, std::uint16_t productId)
{
    return QUuid((std::uint32_t(productId) << 16) | vendorId, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D');
}

} // namespace velarc::platform
