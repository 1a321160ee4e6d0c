#pragma once

namespace kivo {

// The shell widgets (backdrop, page stack, sidebar) ask this before every
// animation. It is kivo::animationsEnabled(), except that a test may force the
// headless platforms to animate, so transitions can be checked offscreen; the
// reduce-motion setting is still honoured then.
bool shellAnimationsEnabled();
void setShellAnimationsForcedForTest(bool forced);

} // namespace kivo
