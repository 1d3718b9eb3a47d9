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
    static kit::AffineTransform previewTransform(kit::Size drawableSize, const kit::Rect& extent);

    std::shared_ptr<kit::MTLDevice> metalDevice;
    std::shared_ptr<kit::MTLCommandQueue> metalCommandQueue;
};

}  // namespace velmora
