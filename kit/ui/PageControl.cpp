#include "kit/ui/PageControl.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {

PageControl::PageControl() { setUserInteractionEnabled(false); }

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    setCurrentPage(current_);
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

Size PageControl::intrinsicContentSize() const {
    double w = pages_ > 0 ? pages_ * dotDiameter + (pages_ - 1) * dotSpacing + 16 : 0;
    return Size{w, height};
}

void PageControl::drawContents(GraphicsContext& ctx) const {
    if (!hasContents()) return;
    Rect b = bounds();
    double total = pages_ * dotDiameter + (pages_ - 1) * dotSpacing;
    double x = b.midX() - total / 2 + dotDiameter / 2;
    for (int i = 0; i < pages_; ++i) {
        cairo_new_sub_path(ctx.cr);
        cairo_arc(ctx.cr, x + i * (dotDiameter + dotSpacing), b.midY(), dotDiameter / 2, 0, 2 * M_PI);
        ctx.setColor(i == current_ ? currentPageIndicatorTintColor.value_or(Color::whiteColor())
                                   : pageIndicatorTintColor.value_or(Color::white(1, 0.3)));
        cairo_fill(ctx.cr);
    }
}

}  // namespace kit
