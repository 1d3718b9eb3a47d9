#pragma once
#include <memory>

#include "Velmora/Camera/QLScrollingIndicator.h"
#include "kit/ui/Coder.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/View.h"

namespace velmora {

// The exposure ruler: the scrolling tick strip across the whole width, faded out at both ends by
// two 105-point overlays, with an accent centre line that marks the selected tick. Only built in
// code. Main thread only.
class QLIndicatorView : public kit::View {
public:
    static std::shared_ptr<QLIndicatorView> make(kit::Rect frame = {}) { return std::make_shared<QLIndicatorView>(frame); }
    // Unarchiving is not supported: stops the app with "init(coder:) has not been implemented".
    [[noreturn]] static std::shared_ptr<QLIndicatorView> make(const kit::Coder& coder);
    explicit QLIndicatorView(kit::Rect frame = {});

    // The scrolling ruler; the camera screen is its scroll delegate.
    std::shared_ptr<QLScrollingIndicator> scrollerIndicator = QLScrollingIndicator::make();
    // Right-edge fade, image "overlayDx".
    std::shared_ptr<kit::ImageView> overlayDx = kit::ImageView::make();
    // Left-edge fade, image "overlaySx".
    std::shared_ptr<kit::ImageView> overlaySx = kit::ImageView::make();

    // Draws the centre line: from (width / 2, height) up to (width / 2, height / 5), accent,
    // 3 wide, round caps, as a sublayer of the view's layer.
    void drawRect(const kit::Rect& rect) override;

    // The centre line drawn last (nullptr before the first draw).
    const std::shared_ptr<kit::ShapeLayer>& centerLine() const { return centerLine_; }

private:
    std::shared_ptr<kit::ShapeLayer> centerLine_;
};

}  // namespace velmora
