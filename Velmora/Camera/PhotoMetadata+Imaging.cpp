/*
 * Renders the saved photograph on the imaging layer. Both paths first scale the image to 3024 x
 * 4032. renderPhotoForSaving then adds metadata or orientation and encodes a JPEG, while
 * prepareToSave runs the same scaled render into a tiny texture.
 */
#include "Velmora/Camera/PhotoMetadata.h"
#include "kit/gpu/Metal.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace velmora {

namespace {
kit::CIImage scaledForSaving(const kit::CIImage& image) {
    auto [sx, sy] = saveScaleFactors(image.extent().width(), image.extent().height());
    return image.imageByApplyingTransform(kit::AffineTransform::scale(sx, sy));
}
}  // namespace

void prepareToSave(kit::CIContext& context, const kit::CIImage& image) {
    // Empty or infinite extents are skipped, because scaling them to the saved size has no finite
    // factors.
    if (image.isEmpty() || image.isInfinite()) return;
    auto device = context.device();
    if (!device) return;
    auto texture = device->newTextureWithDescriptor(
        kit::MTLTextureDescriptor::texture2DDescriptor(kit::MTLPixelFormat::RGBA8Unorm, 16, 16));
    if (!texture) return;
    context.render(scaledForSaving(image), texture, nullptr, kit::Rect(0, 0, kSavedPhotoWidth, kSavedPhotoHeight),
                   kit::CGColorSpaceCreateDeviceRGB());
}

std::optional<kit::Bytes> renderPhotoForSaving(kit::CIContext& context, const kit::CIImage& image,
                                               const std::optional<kit::ImageProperties>& metadata, float exifRunCount) {
    if (image.isEmpty() || image.isInfinite()) return std::nullopt;
    kit::CIImage scaled = scaledForSaving(image);
    // With metadata, the orientation travels in the properties; without it, the pixels themselves
    // are turned.
    if (metadata) scaled = scaled.imageBySettingProperties(buildPhotoMetadata(*metadata, exifRunCount));
    else scaled = scaled.imageByApplyingCGOrientation(static_cast<int>(currentExifOrientation()));
    return context.jpegRepresentation(scaled, kit::CGColorSpaceCreateDeviceRGB());
}

}  // namespace velmora
