#pragma once
// Internal to the image renderer: a recipe flattened into one destination-to-source mapping.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace kit {

class MTLTexture;
class PixelBuffer;

enum class RenderSource { RGBA8 = 0, BGRA8 = 1, RGBAF = 2, YUV = 3 };
// MeanRGBA8: the pixels as RGBA8 stores them, folded into a running mean of RGBA32Float (the
// kernel takes the mean as a fourth texture and the frame count as p[6]).
enum class RenderDestination { RGBA8 = 0, BGRA8 = 1, RGBAF = 2, L8 = 3, MeanRGBA8 = 4 };
enum class RenderStep { Projective, Affine, Crop, Clamp };

// What a render kernel is specialised for; the numbers (coefficients, rectangles) are parameters.
struct RenderShape {
    RenderSource source = RenderSource::RGBA8;
    RenderDestination destination = RenderDestination::RGBA8;
    std::vector<RenderStep> steps;
    Supersampling sampling;
    auto key() const {
        return std::make_tuple(static_cast<int>(source), static_cast<int>(destination), steps, sampling.x, sampling.y);
    }
    bool operator<(const RenderShape& o) const { return key() < o.key(); }
};

struct RenderPlan {
    static constexpr int maxSteps = 32;
    std::vector<float> params;  // the kernel's parameter block
    RenderShape shape;          // destination left for the caller to set
    bool empty = false;         // nothing to sample: the result is transparent
    std::shared_ptr<PixelBuffer> buffer;
    std::shared_ptr<MTLTexture> texture;
};

// The plan for rendering `image` within `bounds` into a destination of which the top-left
// width × height pixels are written (fewer than bounds' size when the destination is smaller);
// none when the recipe has more steps than the kernels take.
std::optional<RenderPlan> makeRenderPlan(const CIImage& image, const Rect& bounds, int width, int height,
                                         Supersampling sampling);

std::string renderKernelSource(const RenderShape& shape);
// A short text that tells shapes apart (one character per choice), for looking up their kernels
// without generating the source.
std::string renderShapeKey(const RenderShape& shape);

}  // namespace kit
