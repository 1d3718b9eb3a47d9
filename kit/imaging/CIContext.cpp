#include "kit/imaging/CIContext.h"

#include <cmath>

#include "kit/gpu/Metal.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/imaging/RenderPlan.h"

namespace kit {

namespace {

// Strips of a JPEG held at once while the encoder works through them (and one more being rendered).
constexpr unsigned kJPEGStripsAtOnce = 3;

std::optional<RenderDestination> destinationFor(MTLPixelFormat format) {
    switch (format) {
    case MTLPixelFormat::RGBA8Unorm: return RenderDestination::RGBA8;
    case MTLPixelFormat::BGRA8Unorm: return RenderDestination::BGRA8;
    case MTLPixelFormat::RGBA32Float: return RenderDestination::RGBAF;
    case MTLPixelFormat::R8Unorm: return RenderDestination::L8;
    default: return std::nullopt;
    }
}
}  // namespace

std::shared_ptr<CIContext> CIContext::contextWithMTLDevice(std::shared_ptr<MTLDevice> device, CIContextOptions options) {
    if (!device) return nullptr;
    auto context = std::shared_ptr<CIContext>(new CIContext());
    context->device_ = device;
    context->options_ = options;
    context->textureCache_ = CVMetalTextureCache::create(device);
    context->queue_ = device->newCommandQueue();
    return context;
}

std::shared_ptr<MTLComputePipelineState> CIContext::pipelineFor(const RenderShape& shape) {
    // Looked up by the shape's short key: generating a kernel's source for every render cost more
    // than the rest of encoding it.
    std::string key = renderShapeKey(shape);
    std::lock_guard lock(mutex_);
    auto it = pipelines_.find(key);
    if (it != pipelines_.end()) return it->second;
    std::shared_ptr<MTLComputePipelineState> pipeline;
    // The device keeps compiled programs by source, so contexts share them.
    if (auto library = device_->newLibraryWithSource(renderKernelSource(shape)))
        pipeline = device_->newComputePipelineStateWithFunction(library->newFunctionWithName("render"));
    pipelines_.emplace(std::move(key), pipeline);
    return pipeline;
}

CIContext::~CIContext() = default;

Supersampling CIContext::supersampling(const CIImage& image, const Rect& bounds) const {
    return supersamplingFor(image, bounds, options_.highQualityDownsample);
}

bool CIContext::render(const CIImage& image, const std::shared_ptr<MTLTexture>& texture,
                       const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds,
                       std::optional<CGColorSpace>) {
    return renderRows(image, texture, commandBuffer, bounds, 0);
}

bool CIContext::renderFoldingIntoMean(const CIImage& image, const std::shared_ptr<MTLTexture>& mean, float count,
                                      const std::shared_ptr<MTLTexture>& output,
                                      const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds) {
    if (!mean || !output || !commandBuffer || mean == output || mean->pixelFormat() != MTLPixelFormat::RGBA32Float ||
        output->pixelFormat() != MTLPixelFormat::RGBA32Float)
        return false;
    const MeanFold fold{mean, count};
    return renderRows(image, output, commandBuffer, bounds, 0, &fold);
}

bool CIContext::renderRows(const CIImage& image, const std::shared_ptr<MTLTexture>& texture,
                           const std::shared_ptr<MTLCommandBuffer>& commandBuffer, const Rect& bounds, int firstRow,
                           const MeanFold* fold) {
    if (!texture) return false;
    auto destination = fold ? std::optional(RenderDestination::MeanRGBA8) : destinationFor(texture->pixelFormat());
    if (!destination) return false;
    int W = static_cast<int>(std::lround(bounds.width())), H = static_cast<int>(std::lround(bounds.height())) - firstRow;
    W = std::min<int>(W, static_cast<int>(texture->width()));
    H = std::min<int>(H, static_cast<int>(texture->height()));
    if (fold) {
        W = std::min<int>(W, static_cast<int>(fold->mean->width()));
        H = std::min<int>(H, static_cast<int>(fold->mean->height()));
    }
    if (W <= 0 || H <= 0) return true;

    // The mapping is that of the whole bounds; the kernel starts at row firstRow of it.
    auto plan = makeRenderPlan(image, bounds, W, H, supersampling(image, bounds));
    if (!plan) return false;
    plan->params[3] = static_cast<float>(firstRow);
    if (fold) plan->params[6] = fold->count;

    // The source as textures: pixel-buffer planes are wrapped in place.
    std::shared_ptr<MTLTexture> source0, source1;
    if (plan->buffer) {
        if (!textureCache_) return false;
        auto& b = plan->buffer;
        if (plan->shape.source == RenderSource::YUV) {
            source0 = textureCache_->createTextureFromImage(b, MTLPixelFormat::R8Unorm, static_cast<size_t>(b->width()),
                                                            static_cast<size_t>(b->height()), 0);
            source1 = textureCache_->createTextureFromImage(b, MTLPixelFormat::RG8Unorm, static_cast<size_t>(b->planeWidth(1)),
                                                            static_cast<size_t>(b->planeHeight(1)), 1);
        } else {
            source0 = textureCache_->createTextureFromImage(b, MTLPixelFormat::BGRA8Unorm, static_cast<size_t>(b->width()),
                                                            static_cast<size_t>(b->height()), 0);
        }
        if (!source0 || (plan->shape.source == RenderSource::YUV && !source1)) return false;
    } else if (plan->texture) {
        source0 = plan->texture;
    } else {
        source0 = texture;  // never read: the plan samples nothing
    }
    if (!source1) source1 = source0;

    plan->shape.destination = *destination;
    auto pipeline = pipelineFor(plan->shape);
    if (!pipeline) return false;

    auto cb = commandBuffer;
    bool ownBuffer = !cb;
    if (ownBuffer) {
        if (!queue_) return false;
        cb = queue_->commandBuffer();
    }
    auto encoder = cb->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setTexture(texture, 0);
    encoder->setTexture(source0, 1);
    encoder->setTexture(source1, 2);
    if (fold) encoder->setTexture(fold->mean, 3);
    encoder->setBytes(plan->params.data(), plan->params.size() * sizeof(float), 0);
    // Each work-item renders a run of 16 pixels of a row.
    const size_t lanes = 16, gw = 8, gh = 4;
    size_t runs = (static_cast<size_t>(W) + lanes - 1) / lanes;
    encoder->dispatchThreadgroups({(runs + gw - 1) / gw, (static_cast<size_t>(H) + gh - 1) / gh, 1}, {gw, gh, 1});
    encoder->endEncoding();
    if (ownBuffer) {
        cb->commit();
        cb->waitUntilCompleted();
        return cb->status() == MTLCommandBufferStatus::Completed;
    }
    return true;
}

bool CIContext::render(const CIImage& image, void* data, size_t rowBytes, const Rect& bounds, CIFormat format,
                       std::optional<CGColorSpace> colorSpace) {
    int W = static_cast<int>(std::lround(bounds.width())), H = static_cast<int>(std::lround(bounds.height()));
    if (W <= 0 || H <= 0 || !data) return false;
    MTLPixelFormat pf = MTLPixelFormat::RGBA8Unorm;
    switch (format) {
    case CIFormat::RGBA8: pf = MTLPixelFormat::RGBA8Unorm; break;
    case CIFormat::BGRA8: pf = MTLPixelFormat::BGRA8Unorm; break;
    case CIFormat::RGBAf: pf = MTLPixelFormat::RGBA32Float; break;
    case CIFormat::L8: pf = MTLPixelFormat::R8Unorm; break;
    }
    auto target = device_->newTextureWithDescriptor(
        MTLTextureDescriptor::texture2DDescriptor(pf, static_cast<size_t>(W), static_cast<size_t>(H)));
    if (!target) return false;
    if (!render(image, target, nullptr, bounds, colorSpace)) return false;
    target->getBytes(data, rowBytes, MTLRegion::make2D(0, 0, static_cast<size_t>(W), static_cast<size_t>(H)));
    return true;
}

Bitmap CIContext::createBitmap(const CIImage& image, const Rect& bounds) {
    int W = static_cast<int>(std::lround(bounds.width())), H = static_cast<int>(std::lround(bounds.height()));
    if (W <= 0 || H <= 0) return {};
    Bitmap bitmap(W, H);
    if (!render(image, bitmap.pixels.data(), bitmap.stride(), bounds, CIFormat::RGBA8, CGColorSpace::DeviceRGB))
        return {};
    return bitmap;
}

}  // namespace kit

namespace kit {

std::optional<Bytes> CIContext::jpegRepresentation(const CIImage& image, CGColorSpace colorSpace,
                                                   const CIJPEGOptions& options) {
    if (image.isEmpty() || image.isInfinite()) return std::nullopt;
    Rect e = image.extent();
    Rect bounds(std::round(e.minX()), std::round(e.minY()), std::round(e.width()), std::round(e.height()));
    const int W = static_cast<int>(bounds.width()), H = static_cast<int>(bounds.height());
    if (W <= 0 || H <= 0 || !device_) return std::nullopt;
    (void)colorSpace;  // no colour management: device RGB numbers go into the file as they are
    // Rendered a strip at a time as the encoder's threads take them, each strip into a texture of
    // its own that the encoder reads in place and lets go once encoded: a few strips' pixels exist
    // at once, not the whole picture (48 MB at 3024 × 4032). The rows are those of one render of
    // the whole picture, so the file is the same byte for byte. The next strip's render is
    // committed before the current one is handed over, so the device works on it meanwhile.
    struct Pending {
        int y0 = 0, count = 0;
        std::shared_ptr<MTLTexture> band;
        std::shared_ptr<MTLCommandBuffer> commandBuffer;
    };
    auto start = [&](int y0, int count) -> std::optional<Pending> {
        Pending p{y0, count, device_->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(
                                 MTLPixelFormat::RGBA8Unorm, static_cast<size_t>(W), static_cast<size_t>(count))),
                  queue_ ? queue_->commandBuffer() : nullptr};
        if (!p.band || !p.commandBuffer || !renderRows(image, p.band, p.commandBuffer, bounds, y0)) return std::nullopt;
        p.commandBuffer->commit();
        return p;
    };
    std::optional<Pending> next;
    auto rows = [&](int y0, int count) -> JPEGRows {
        std::optional<Pending> p = next && next->y0 == y0 && next->count == count ? std::move(next) : start(y0, count);
        next.reset();
        if (!p) return {};
        // Strips after the first are as high as the first; the last one ends with the picture.
        if (y0 + count < H) next = start(y0 + count, std::min(count, H - (y0 + count)));
        p->commandBuffer->waitUntilCompleted();
        if (p->commandBuffer->status() != MTLCommandBufferStatus::Completed) return {};
        return {static_cast<const uint8_t*>(p->band->contents()), p->band->bytesPerRow(), p->band};
    };
    auto result = encodeJPEG(W, H, rows, kJPEGStripsAtOnce, options.quality, image.properties());
    if (!result.ok()) return std::nullopt;
    return std::move(result.data);
}

}  // namespace kit
