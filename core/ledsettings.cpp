#include "core/ledsettings.h"

namespace velarc {

void LedSettings::setLedColor(int index, const RgbColor &color)
{
    for (LedColor &entry : ledColors) {
        if (entry.index == index) {
            entry.color = color;
            return;
        }
    }
    ledColors.append(LedColor{index, color});
}

} // namespace velarc
