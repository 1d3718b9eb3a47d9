/*
 * Lays out the exposure ruler. The scrolling strip fills the view from edge to edge at full
 * height. Two 105-point image overlays are added after it, at the left and right edges. drawRect
 * adds the accent centre line as a sublayer of the view's own layer. The order in which the pieces
 * are added sets how they stack.
 */
#include "Velmora/Camera/QLIndicatorView.h"

#include "Velmora/App/Colors.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Image.h"
#include "kit/ui/LayoutConstraint.h"

namespace velmora {

namespace {

// Shared settings for both edge overlays; the caller adds the view and pins it. Aspect fill keeps
// the image's proportions while covering its whole 105-point column, cropping what overflows.
void setupOverlay(kit::ImageView& overlay, const char* imageName) {
    overlay.setImage(kit::Image::named(imageName));
    overlay.setContentMode(kit::ContentMode::scaleAspectFill);
    overlay.setTranslatesAutoresizingMaskIntoConstraints(false);
}

}  // namespace

QLIndicatorView::QLIndicatorView(kit::Rect frame) : kit::View(frame) {
    // A clear background leaves only the strip, the overlays and the centre line visible.
    setBackgroundColor(kit::Color::clear());

    scrollerIndicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(scrollerIndicator);
    // The leading, trailing and height constraints make the strip exactly as large as the view;
    // centerY places it vertically.
    kit::LayoutConstraint::activate({
        scrollerIndicator->leadingAnchor().constraintEqualTo(leadingAnchor()),
        scrollerIndicator->trailingAnchor().constraintEqualTo(trailingAnchor()),
        scrollerIndicator->centerYAnchor().constraintEqualTo(centerYAnchor()),
        scrollerIndicator->heightAnchor().constraintEqualTo(heightAnchor()),
    });

    // Above the strip, the left overlay first.
    setupOverlay(*overlaySx, "overlaySx");
    // Subviews added later are drawn on top: strip, then left overlay, then right overlay.
    addSubview(overlaySx);
    setupOverlay(*overlayDx, "overlayDx");
    addSubview(overlayDx);
    // Each overlay spans the full height at a fixed 105 points; in a view narrower than 210 points
    // the two overlap.
    kit::LayoutConstraint::activate({
        overlaySx->leadingAnchor().constraintEqualTo(leadingAnchor()),
        overlaySx->topAnchor().constraintEqualTo(topAnchor()),
        overlaySx->bottomAnchor().constraintEqualTo(bottomAnchor()),
        overlaySx->widthAnchor().constraintEqualToConstant(105),
        overlayDx->trailingAnchor().constraintEqualTo(trailingAnchor()),
        overlayDx->topAnchor().constraintEqualTo(topAnchor()),
        overlayDx->bottomAnchor().constraintEqualTo(bottomAnchor()),
        overlayDx->widthAnchor().constraintEqualToConstant(105),
    });
}

std::shared_ptr<QLIndicatorView> QLIndicatorView::make(const kit::Coder&) {
    kit::fatal("init(coder:) has not been implemented");
}

void QLIndicatorView::drawRect(const kit::Rect&) {
    // The view may be drawn more than once (tint and style changes redraw it); the line of an
    // earlier draw is replaced rather than left under the new one.
    if (centerLine_) centerLine_->removeFromSuperlayer();
    // Size of the bounds in points. For a 60-point-tall view the line runs at x = width / 2 from y
    // = 60 to y = 12.
    const auto size = bounds().size;
    kit::BezierPath path;
    path.moveTo({size.width / 2, size.height});
    path.addLineTo({size.width / 2, size.height / 5});
    // A new layer on every draw; the previous one was removed just above, so only one line is ever
    // attached.
    centerLine_ = kit::ShapeLayer::make();
    centerLine_->path = path;
    centerLine_->strokeColor = paletteAccent();
    centerLine_->lineWidth = 3;
    centerLine_->lineCap = kit::LineCap::round;
    // Kept in centerLine_ so the next draw can find and remove it.
    layer()->addSublayer(centerLine_);
}

}  // namespace velmora
