/*
 * Lets the shell animate when the general animationsEnabled() check allows it or, while forced,
 * whenever motion is not reduced.
 */
#include "kivoui/shellmotion.h"

#include "kivoui/motion.h"
#include "kivoui/theme.h"

namespace kivo {

namespace {
bool g_forced = false;
} // namespace

bool shellAnimationsEnabled()
{
    if (g_forced)
        return !Motion::instance()->isReduced();
    return animationsEnabled();
}

void setShellAnimationsForcedForTest(bool forced)
{
    g_forced = forced;
}

} // namespace kivo
