/*
 * Draws the live preview on demand. layoutSubviews records the view's size in pixels under a
 * mutex. drawableSizeFor uses that size to pick a drawable no larger than the image needs, and
 * previewTransform fits and centres the image in it. renderPreview then renders through Core Image
 * and presents without waiting. prepareToDraw repeats the same render into a small throwaway
 * texture so the first real draw finds the work already done.
 */
#include "Velmora/Camera/QLMetalView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Screen.h"

namespace velmora {

void QLMetalView::setup() {
    metalDevice = kit::MTLCreateSystemDefaultDevice();
    setDevice(metalDevice);
    // Paused and with setNeedsDisplay disabled, the view draws only when draw() is called
    // explicitly.
    setPaused(true);
    setEnableSetNeedsDisplay(false);
    if (metalDevice) metalCommandQueue = metalDevice->newCommandQueue();
    // Lets Core Image write into the drawable's texture, not just use it as an attachment.
    setFramebufferOnly(false);
    setBackgroundColor(kit::Color::whiteColor());
    // The drawable follows the picture drawn into it (renderPreview), within the view's size.
    autoResizeDrawable = false;
}

kit::Size QLMetalView::drawableSizeFor(const kit::Rect& extent) const {
    kit::Size viewPixels;
    {
        // The size is copied under the lock and used after release, because layout writes it on
        // the main thread while drawing may run elsewhere.
        std::lock_guard lock(sizeMutex_);
        viewPixels = viewPixels_;
    }
    // Before the view's first layout the drawable keeps the size it was given.
    if (viewPixels.width < 1 || viewPixels.height < 1) return drawableSize();
    return drawableSizeFor(viewPixels, extent);
}

void QLMetalView::layoutSubviews() {
    kit::MTKView::layoutSubviews();
    // Points times screen scale: 390 × 520 points at scale 3 gives 1170 × 1560 pixels.
    const double scale = kit::Screen::main().scale();
    std::lock_guard lock(sizeMutex_);
    viewPixels_ = kit::Size{bounds().width() * scale, bounds().height() * scale};
}

// Example: view 1000 × 1000, image 500 × 250: s = min(4, 2) = 2, drawable 500 × 500. A 2000 × 2000
// image gives s = 0.5 and keeps 1000 × 1000.
kit::Size QLMetalView::drawableSizeFor(kit::Size viewPixels, const kit::Rect& extent) {
    const double w = extent.width(), h = extent.height();
    // Empty or negative sizes leave the view's pixel size unchanged.
    if (w <= 0 || h <= 0 || viewPixels.width <= 0 || viewPixels.height <= 0) return viewPixels;
    const double s = std::min(viewPixels.height / h, viewPixels.width / w);
    if (s <= 1) return viewPixels;
    return kit::Size{std::floor(viewPixels.width / s), std::floor(viewPixels.height / s)};
}

// Example: drawable 500 × 500, image 500 × 250: s = min(2, 1) = 1, so the image is scaled to 500 ×
// 250 and moved up by (500 − 250) / 2 = 125.
kit::AffineTransform QLMetalView::previewTransform(kit::Size drawable, const kit::Rect& extent) {
    double W = drawable.width, H = drawable.height;
    double w = extent.width(), h = extent.height();
    if (w <= 0 || h <= 0) return kit::AffineTransform::identity();
    double s = std::min(H / h, W / w);
    double scaledW = w * s, scaledH = h * s;
    // Concatenating applies the scale first and the translation second, so the offsets are in
    // drawable pixels.
    return kit::AffineTransform::scale(s, s).concatenating(
        kit::AffineTransform::translation(std::max(W - scaledW, 0.0) / 2, std::max(H - scaledH, 0.0) / 2));
}

void QLMetalView::renderPreview(const std::optional<kit::CIImage>& image,
                                const std::shared_ptr<kit::CIContext>& context) {
    if (!metalCommandQueue) return;
    auto commandBuffer = metalCommandQueue->commandBuffer();
    if (!commandBuffer) return;
    // The command buffer already obtained is simply dropped, uncommitted.
    if (!image || !context) return;
    // Resized before currentDrawable is requested, so the drawable fetched has the new size.
    setDrawableSize(drawableSizeFor(image->extent()));
    auto drawable = currentDrawable();
    if (!drawable) return;

    // Read back rather than reused, because drawableSizeFor returns the current drawable size
    // before the first layout.
    kit::Size size = drawableSize();
    kit::CIImage scaled = image->imageByApplyingTransform(previewTransform(size, image->extent()));
    context->render(scaled, drawable->texture(), commandBuffer, kit::Rect(0, 0, size.width, size.height),
                    kit::CGColorSpaceCreateDeviceRGB());
    commandBuffer->presentDrawable(drawable);
    // Returns right after commit; presentation happens when the GPU finishes.
    commandBuffer->commit();
}

void QLMetalView::prepareToDraw(const kit::CIImage& image, const std::shared_ptr<kit::CIContext>& context) {
    if (!metalDevice || !context) return;
    // Uses the same size and placement as renderPreview, so the render set up here is the one
    // drawing will repeat.
    kit::Size size = drawableSizeFor(image.extent());
    if (size.width <= 0 || size.height <= 0) return;
    auto texture = metalDevice->newTextureWithDescriptor(
        kit::MTLTextureDescriptor::texture2DDescriptor(colorPixelFormat(), 16, 16));
    if (!texture) return;
    kit::CIImage scaled = image.imageByApplyingTransform(previewTransform(size, image.extent()));
    // No command buffer is passed, so the context handles submission itself.
    context->render(scaled, texture, nullptr, kit::Rect(0, 0, size.width, size.height), kit::CGColorSpaceCreateDeviceRGB());
}

}  // namespace velmora
