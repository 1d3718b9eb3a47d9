#pragma once
#include <cmath>
#include <string>

namespace velmora {

// The arithmetic of the exposure ruler. Ticks stand `tickSpacing` points apart; tick i sits under
// the ruler's centre line at content offset i × tickSpacing and stands for i + 1 seconds.
namespace ruler {

inline constexpr double tickSpacing = 12;

// The step (tick index) nearest to a horizontal content offset; halves round away from zero, so
// offset 18 is already step 2. A negative offset (which the ruler never produces, it does not
// bounce) counts by its distance from zero.
inline double stepForOffset(double offsetX) { return std::round(std::fabs(offsetX / tickSpacing)); }

// The content offset that centres the tick of `step`.
inline double offsetForStep(double step) { return step * tickSpacing; }

// The exposure-time label: the whole number of seconds followed by "s" ("1s", "12s", "30s").
inline std::string timeText(double seconds) { return std::to_string(static_cast<long long>(std::lround(seconds))) + "s"; }

}  // namespace ruler
}  // namespace velmora
