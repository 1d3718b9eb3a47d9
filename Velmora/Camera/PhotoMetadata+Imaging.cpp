#include "Velmora/Camera/PhotoMetadata.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace velmora {

std::optional<kit::Bytes> renderPhotoForSaving(kit::CIContext& context, const kit::CIImage& image,
                                               const std::optional<kit::ImageProperties>& metadata, float exifRunCount) {
    if (image.isEmpty() || image.isInfinite()) return std::nullopt;
    auto [sx, sy] = saveScaleFactors(image.extent().width(), image.extent().height());
    kit::CIImage scaled = image.imageByApplyingTransform(kit::AffineTransform::scale(sx, sy));
    if (metadata) scaled = scaled.imageBySettingProperties(buildPhotoMetadata(*metadata, exifRunCount));
    else scaled = scaled.imageByApplyingCGOrientation(static_cast<int>(currentExifOrientation()));
    return context.jpegRepresentation(scaled, kit::CGColorSpaceCreateDeviceRGB());
}

}  // namespace velmora
