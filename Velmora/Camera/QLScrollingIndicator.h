#pragma once
#include <cmath>
#include <memory>
#include <string>

#include "kit/ui/Coder.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ShapeLayer.h"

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

// The horizontally scrolling tick strip of the exposure ruler. Transparent, without scroll
// indicators and without bouncing, so the offset stays within 0 … count × tickSpacing. Only built
// in code.
class QLScrollingIndicator : public kit::ScrollView {
public:
    static std::shared_ptr<QLScrollingIndicator> make(kit::Rect frame = {}) {
        return std::make_shared<QLScrollingIndicator>(frame);
    }
    // Unarchiving is not supported: stops the app with "init(coder:) has not been implemented".
    [[noreturn]] static std::shared_ptr<QLScrollingIndicator> make(const kit::Coder& coder);
    explicit QLScrollingIndicator(kit::Rect frame = {});

    // The container of the tick layers (one sublayer per tick), replaced by every setup().
    std::shared_ptr<kit::ShapeLayer> shapeLayer = kit::ShapeLayer::make();

    // Draws count + 1 ticks for the current bounds and sets the content size to
    // (count × tickSpacing + width, height). Tick i hangs from the bottom edge at
    // x = width / 2 + tickSpacing × i: every fourth one 25 points long and white, the others
    // 15 points long and dimmed; 2 points wide with round caps. count ≥ 0.
    void setup(int count);
};

}  // namespace velmora
