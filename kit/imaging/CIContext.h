#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Bitmap.h"
#include "kit/graphics/Geometry.h"
#include "kit/imaging/CIImage.h"

namespace kit {

class CVMetalTextureCache;
class MTLCommandBuffer;
class MTLCommandQueue;
class MTLComputePipelineState;
class MTLDevice;
class MTLLibrary;
class MTLTexture;
struct RenderShape;

// Pixel formats of rendered bitmaps and working formats.
enum class CIFormat { RGBA8, BGRA8, RGBAf, L8 };

// Colour spaces. No colour management is done: every space renders the same numbers. The working
// format does not change results either: a render is one pass with float arithmetic throughout.
enum class CGColorSpace { DeviceRGB, SRGB };
inline CGColorSpace CGColorSpaceCreateDeviceRGB() { return CGColorSpace::DeviceRGB; }

struct CIContextOptions {
    CIFormat workingFormat = CIFormat::RGBA8;               // kCIContextWorkingFormat
    std::optional<CGColorSpace> workingColorSpace = CGColorSpace::SRGB;  // nullopt: none
    bool cacheIntermediates = true;                         // kCIContextCacheIntermediates
    bool highQualityDownsample = false;                     // kCIContextHighQualityDownsample
};

struct CIJPEGOptions {
    std::optional<double> quality;  // kCGImageDestinationLossyCompressionQuality
};

// How many samples per output pixel a render takes along each destination axis: more than one
// only when high-quality downsampling is on and the render shrinks the source along that axis by
// a factor f above 1.25 (then ceil(f − 0.25), at most 8; f measured at the destination's
// centre). The samples sit at ((i + 0.5) / n) across the pixel and are averaged: a box filter
// over the pixel's footprint.
struct Supersampling {
    int x = 1, y = 1;
    bool operator==(const Supersampling&) const = default;
};

// Renders image recipes on the compute device (the Core Image role). Each render composes the
// recipe's geometric steps into one mapping from destination pixel to source pixel (projective
// transforms folded together, crop and clamp rectangles tested on the way) and samples the source
// once per sample point, bilinearly; YUV sources are converted to RGB while sampling. One kernel
// dispatch per render, whatever the recipe.
//
// A render into a texture with bounds (bx, by, W, H) fills the texture's top-left W × H pixels:
// pixel (column c, row r) shows the image around the point (bx + c + 0.5, by + H − r − 0.5).
// Results are premultiplied RGBA; into 8-bit formats rounded to the nearest step.
class CIContext {
public:
    // nullptr without a device.
    static std::shared_ptr<CIContext> contextWithMTLDevice(std::shared_ptr<MTLDevice> device,
                                                          CIContextOptions options = {});
    ~CIContext();

    const CIContextOptions& options() const { return options_; }
    std::shared_ptr<MTLDevice> device() const { return device_; }

    // Encodes the render into `commandBuffer` (which then keeps the sources alive until it has
    // completed). Without a command buffer the context uses its own and waits for it. Returns
    // false when nothing could be encoded (unsupported texture format, internal kernel missing).
    bool render(const CIImage& image, const std::shared_ptr<MTLTexture>& texture,
                const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds,
                std::optional<CGColorSpace> colorSpace);

    // Folds a render into a running mean, in one kernel: the pixels that render() into an
    // RGBA8Unorm texture would store, read on the 0…1 scale (byte / 255), averaged into `mean`
    // (RGBA32Float, the mean of `count` frames) as (mean × count + pixel) / (count + 1) per
    // channel, into `output` (RGBA32Float, not `mean`); the 8-bit pixels are never stored. The
    // pixels written are those a render into `output` would fill that `mean` also has. Encoded into
    // `commandBuffer` (required); false when nothing could be encoded.
    bool renderFoldingIntoMean(const CIImage& image, const std::shared_ptr<MTLTexture>& mean, float count,
                               const std::shared_ptr<MTLTexture>& output,
                               const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds);

    // Renders into host memory (rows `rowBytes` apart) and waits. L8 stores the luma
    // 0.299 R + 0.587 G + 0.114 B.
    bool render(const CIImage& image, void* data, size_t rowBytes, const Rect& bounds, CIFormat format,
                std::optional<CGColorSpace> colorSpace);
    // The same into a new RGBA8 bitmap of bounds' size (empty on failure). Opaque images come out
    // as they are; partly transparent pixels stay premultiplied.
    Bitmap createBitmap(const CIImage& image, const Rect& bounds);

    // The image's extent rendered to RGBA8 and encoded as a JPEG carrying the image's properties
    // as its metadata; none when the image is empty or infinite or encoding fails. `quality` on a
    // 0–1 scale, the platform's default when absent.
    std::optional<Bytes> jpegRepresentation(const CIImage& image, CGColorSpace colorSpace,
                                            const CIJPEGOptions& options = {});

    // The sampling a render of `image` within `bounds` uses (see Supersampling).
    Supersampling supersampling(const CIImage& image, const Rect& bounds) const;
    static Supersampling supersamplingFor(const CIImage& image, const Rect& bounds, bool highQualityDownsample);

private:
    CIContext() = default;
    std::shared_ptr<MTLComputePipelineState> pipelineFor(const RenderShape& shape);
    // render() of rows firstRow, firstRow + 1, ... of the bounds' picture into the texture's rows
    // 0, 1, ...: the same pixels as the rows of a render of the whole bounds.
    // With `mean`, the rows are folded into it (see renderFoldingIntoMean) instead.
    struct MeanFold {
        std::shared_ptr<MTLTexture> mean;
        float count = 0;
    };
    bool renderRows(const CIImage& image, const std::shared_ptr<MTLTexture>& texture,
                    const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds, int firstRow,
                    const MeanFold* fold = nullptr);
    std::shared_ptr<MTLDevice> device_;
    CIContextOptions options_;
    std::shared_ptr<CVMetalTextureCache> textureCache_;
    std::shared_ptr<MTLCommandQueue> queue_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<MTLComputePipelineState>> pipelines_;  // by renderShapeKey
};

}  // namespace kit
