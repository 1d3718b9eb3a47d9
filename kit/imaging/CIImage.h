#pragma once
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "kit/graphics/Geometry.h"
#include "kit/imageio/ImageProperties.h"
#include "kit/imaging/CIVector.h"
#include "kit/graphics/Matrix3.h"

namespace kit {

class MTLTexture;
class PixelBuffer;

// The extent of an image without bounds (a clamped image).
inline Rect CGRectInfinite() {
    constexpr double big = std::numeric_limits<double>::max();
    return Rect(-big / 2, -big / 2, big, big);
}
inline bool isInfiniteRect(const Rect& r) { return r.width() >= 1e300; }

// One step of an image recipe. Recipes are immutable trees shared between images.
struct CIImageNode {
    enum class Kind {
        Empty,        // nothing: transparent everywhere, empty extent
        PixelBuffer,  // a camera buffer: BGRA8, or 420f/420v converted to RGB while sampling
        Texture,      // a texture: RGBA8Unorm, BGRA8Unorm or RGBA32Float
        Transform,    // `input` moved by the projective transform `forward` (its inverse in `inverse`)
        Clamp,        // `input` with the pixels at the border of `rect` repeated outwards forever
        Crop,         // `input` inside `rect`, transparent outside
    };
    Kind kind = Kind::Empty;
    Rect extent;
    std::shared_ptr<const CIImageNode> input;
    Matrix3 forward, inverse;
    Rect rect;
    std::shared_ptr<PixelBuffer> buffer;
    std::shared_ptr<MTLTexture> texture;
};

// A lazy image recipe (the Core Image role): a source and geometric steps, evaluated only when a
// CIContext renders it. Copies are cheap and share the recipe.
//
// Coordinates: origin at the bottom-left, x to the right, y upwards, in pixels. A source of
// width w and height h has the extent (0, 0, w, h); its memory row 0 is the top row, covering
// y from h − 1 to h. Outside its extent an image is transparent (0, 0, 0, 0). Colours are
// premultiplied RGBA in 0…1; sampling is bilinear between pixel centres (x + 0.5, y + 0.5).
class CIImage {
public:
    CIImage();  // the empty image

    // A camera buffer (BGRA8, 420f or 420v). nullptr gives the empty image. The pixels are read
    // when the image is rendered, so the buffer must not change until then.
    static CIImage imageWithCVPixelBuffer(std::shared_ptr<PixelBuffer> buffer);
    // A texture of format RGBA8Unorm, BGRA8Unorm or RGBA32Float; any other gives the empty image.
    static CIImage imageWithMTLTexture(std::shared_ptr<MTLTexture> texture);

    Rect extent() const { return node_->extent; }
    bool isEmpty() const { return node_->kind == CIImageNode::Kind::Empty || node_->extent.isEmpty(); }
    bool isInfinite() const { return isInfiniteRect(node_->extent); }

    // The image moved by an affine transform; the extent becomes the transformed extent's bounding box.
    CIImage imageByApplyingTransform(const AffineTransform& transform) const;
    // The image moved by a projective transform; extent = bounding box of the transformed corners.
    // A singular transform gives the empty image.
    CIImage imageByApplyingProjectiveTransform(const Matrix3& transform) const;
    // The image turned as EXIF orientation 1–8 says the stored pixels must be turned to appear
    // upright (6: a quarter turn clockwise). The result's extent keeps the origin of this
    // image's extent. Values outside 1–8 leave the image as it is.
    CIImage imageByApplyingCGOrientation(int orientation) const;
    static AffineTransform imageTransformForCGOrientation(int orientation, const Rect& extent);
    // The image extended without bounds by repeating its border pixels (infinite extent).
    CIImage imageByClampingToExtent() const;
    // The part of the image inside `rect` (extent = intersection).
    CIImage imageByCroppingToRect(const Rect& rect) const;
    // The named filter applied with this image as "inputImage" and the given parameters
    // (see CIFilter); the empty image for an unknown filter or missing parameters.
    CIImage imageByApplyingFilter(const std::string& name, const std::map<std::string, CIVector>& parameters) const;

    // The image with metadata attached (written into the file when the image is encoded as JPEG).
    // Geometric steps on the result start without properties.
    CIImage imageBySettingProperties(const ImageProperties& properties) const;
    const ImageProperties& properties() const;

    // The camera buffer or texture the image is made of directly (nullptr for derived images).
    std::shared_ptr<PixelBuffer> pixelBuffer() const;
    std::shared_ptr<MTLTexture> metalTexture() const;

    const std::shared_ptr<const CIImageNode>& node() const { return node_; }
    explicit CIImage(std::shared_ptr<const CIImageNode> node);

private:
    std::shared_ptr<const CIImageNode> node_;
    std::shared_ptr<const ImageProperties> properties_;
};

}  // namespace kit
