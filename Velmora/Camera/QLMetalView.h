#pragma once
#include <memory>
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

    std::shared_ptr<kit::MTLDevice> metalDevice;
    std::shared_ptr<kit::MTLCommandQueue> metalCommandQueue;
};

}  // namespace velmora
