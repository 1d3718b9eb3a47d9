/*
 * Shows one image inside a view. The constructor sizes the frame to the image, and setImage asks
 * for new layout only when the size may change. imageRect places the image by content mode, and
 * drawContents hands that rectangle and the view's tint to drawImage. opaqueContentsRect reports
 * the part of that same rectangle that the picture fully covers.
 */
#include "kit/ui/ImageView.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

ImageView::ImageView(std::shared_ptr<Image> image) : View(image ? Rect(Point{}, image->size()) : Rect()), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    // Going to or from no image counts as a size change, since intrinsicContentSize then switches
    // to or from no metric.
    bool sizeChanged = !image_ || !image || image_->size() != image->size();
    image_ = std::move(image);
    if (sizeChanged) invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
    return image_->size();
}

Rect ImageView::imageRect() const {
    Rect b = bounds();
    if (!image_) return b;
    Size s = image_->size();
    if (s.width <= 0 || s.height <= 0) return b;
    double sx = b.width() / s.width, sy = b.height() / s.height;
    // fx and fy say where the leftover space goes: 0 puts the image left or top, 0.5 centres it, 1
    // puts it right or bottom. Bounds 100 wide with an image 40 wide at 0.5 gives x = 30.
    auto placed = [&](double w, double h, double fx, double fy) {
        return Rect(b.minX() + (b.width() - w) * fx, b.minY() + (b.height() - h) * fy, w, h);
    };
    switch (contentMode()) {
        case ContentMode::scaleToFill:
        case ContentMode::redraw: return b;
        case ContentMode::scaleAspectFit: {
            // The smaller ratio keeps the whole image inside. Bounds 200 × 100 with an image 100 ×
            // 100 give k = 1, so 100 × 100 at x 50.
            double k = std::min(sx, sy);
            return placed(s.width * k, s.height * k, 0.5, 0.5);
        }
        case ContentMode::scaleAspectFill: {
            // The larger ratio covers the bounds, and the image spills past them on one axis.
            double k = std::max(sx, sy);
            return placed(s.width * k, s.height * k, 0.5, 0.5);
        }
        case ContentMode::center: return placed(s.width, s.height, 0.5, 0.5);
        case ContentMode::top: return placed(s.width, s.height, 0.5, 0);
        case ContentMode::bottom: return placed(s.width, s.height, 0.5, 1);
        case ContentMode::left: return placed(s.width, s.height, 0, 0.5);
        case ContentMode::right: return placed(s.width, s.height, 1, 0.5);
        case ContentMode::topLeft: return placed(s.width, s.height, 0, 0);
        case ContentMode::topRight: return placed(s.width, s.height, 1, 0);
        case ContentMode::bottomLeft: return placed(s.width, s.height, 0, 1);
        case ContentMode::bottomRight: return placed(s.width, s.height, 1, 1);
    }
    return b;
}

std::optional<Rect> ImageView::opaqueContentsRect() const {
    // Templates and tinted images draw only their shape, so the picture's own opacity says nothing
    // about coverage.
    if (!image_ || !image_->isOpaque() || image_->isTemplate() || image_->tintColor() || templatesByDefault_) return std::nullopt;
    const Rect r = imageRect();
    const Size s = image_->size();
    const double scale = image_->scale();
    if (s.width <= 0 || s.height <= 0 || scale <= 0) return std::nullopt;
    // One pixel of the picture, in points of this view.
    const double px = r.width() / (s.width * scale), py = r.height() / (s.height * scale);
    const Rect b = bounds();
    const double x0 = std::max(r.minX() + px, b.minX()), y0 = std::max(r.minY() + py, b.minY());
    const double x1 = std::min(r.maxX() - px, b.maxX()), y1 = std::min(r.maxY() - py, b.maxY());
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void ImageView::drawContents(GraphicsContext& ctx) const {
    if (!image_) return;
    drawImage(ctx, *image_, imageRect(), tintColor(), templatesByDefault_);
}

}  // namespace kit
