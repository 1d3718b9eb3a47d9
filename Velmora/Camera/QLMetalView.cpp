#include "Velmora/Camera/QLMetalView.h"

#include <algorithm>

namespace velmora {

void QLMetalView::setup() {
    metalDevice = kit::MTLCreateSystemDefaultDevice();
    setDevice(metalDevice);
    setPaused(true);
    setEnableSetNeedsDisplay(false);
    if (metalDevice) metalCommandQueue = metalDevice->newCommandQueue();
    setFramebufferOnly(false);
    setBackgroundColor(kit::Color::whiteColor());
}

kit::AffineTransform QLMetalView::previewTransform(kit::Size drawable, const kit::Rect& extent) {
    double W = drawable.width, H = drawable.height;
    double w = extent.width(), h = extent.height();
    if (w <= 0 || h <= 0) return kit::AffineTransform::identity();
    double s = std::min(H / h, W / w);
    double scaledW = w * s, scaledH = h * s;
    return kit::AffineTransform::scale(s, s).concatenating(
        kit::AffineTransform::translation(std::max(W - scaledW, 0.0) / 2, std::max(H - scaledH, 0.0) / 2));
}

void QLMetalView::renderPreview(const std::optional<kit::CIImage>& image,
                                const std::shared_ptr<kit::CIContext>& context) {
    if (!metalCommandQueue) return;
    auto commandBuffer = metalCommandQueue->commandBuffer();
    if (!commandBuffer) return;
    if (!image || !context) return;
    auto drawable = currentDrawable();
    if (!drawable) return;

    kit::Size size = drawableSize();
    kit::CIImage scaled = image->imageByApplyingTransform(previewTransform(size, image->extent()));
    context->render(scaled, drawable->texture(), commandBuffer, kit::Rect(0, 0, size.width, size.height),
                    kit::CGColorSpaceCreateDeviceRGB());
    commandBuffer->presentDrawable(drawable);
    commandBuffer->commit();
}

void QLMetalView::prepareToDraw(const kit::CIImage& image, const std::shared_ptr<kit::CIContext>& context) {
    if (!metalDevice || !context) return;
    kit::Size size = drawableSize();
    if (size.width <= 0 || size.height <= 0) return;
    auto texture = metalDevice->newTextureWithDescriptor(
        kit::MTLTextureDescriptor::texture2DDescriptor(colorPixelFormat(), 16, 16));
    if (!texture) return;
    kit::CIImage scaled = image.imageByApplyingTransform(previewTransform(size, image.extent()));
    context->render(scaled, texture, nullptr, kit::Rect(0, 0, size.width, size.height), kit::CGColorSpaceCreateDeviceRGB());
}

}  // namespace velmora
