#pragma once
#include <memory>
#include <mutex>
#include <optional>

#include "kit/gpu/Metal.h"
#include "kit/ui/MTKView.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace velmora {

// The live preview: a paused view that draws only when asked (draw()), into a drawable that
// Core Image writes, on a white background.
class QLMetalView : public kit::MTKView {
public:
    // Device, on-demand drawing, command queue, writable drawable, white background.
    void setup();

    // The preview drawing (the body of the draw callback): `image` scaled to fit the drawable,
    // centred, rendered with `context` and presented without waiting. Without an image, or
    // without a drawable, nothing is rendered and nothing committed.
    void renderPreview(const std::optional<kit::CIImage>& image, const std::shared_ptr<kit::CIContext>& context);

    // How renderPreview places an image of `extent` (origin (0, 0)) in a drawable of `drawableSize`:
    // scale by min(H / h, W / w), then centre.
    // Renders `image` as renderPreview would (same placement, same kind of destination) into a
    // small texture of its own, so that the drawing's kernel is built and run before the first
    // real draw needs it. Draws and presents nothing.
    void prepareToDraw(const kit::CIImage& image, const std::shared_ptr<kit::CIContext>& context);

    static kit::AffineTransform previewTransform(kit::Size drawableSize, const kit::Rect& extent);

    // The drawable no larger than the picture needs: the view's size in pixels, shrunk (same
    // proportions) until `image` fits it at one drawable pixel per image pixel or more. A camera
    // crop of 840 × 1120 shown in a 1170 × 1560 pixel view is drawn 840 × 1120 wide and the
    // display enlarges it, instead of rendering twice the pixels for the same picture.
    static kit::Size drawableSizeFor(kit::Size viewPixels, const kit::Rect& imageExtent);

    void layoutSubviews() override;

    std::shared_ptr<kit::MTLDevice> metalDevice;
    std::shared_ptr<kit::MTLCommandQueue> metalCommandQueue;

private:
    // drawableSizeFor the view's size in pixels (the drawable's size as it is before a layout).
    kit::Size drawableSizeFor(const kit::Rect& imageExtent) const;
    // The view's size in pixels, from its last layout (main thread), read when drawing.
    mutable std::mutex sizeMutex_;
    kit::Size viewPixels_{};
};

}  // namespace velmora
