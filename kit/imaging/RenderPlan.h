#pragma once
// Internal to the image renderer: a recipe flattened into one destination-to-source mapping.
#include <memory>
#include <optional>
#include <vector>

#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace kit {

class MTLTexture;
class PixelBuffer;

enum class RenderSource { RGBA8 = 0, BGRA8 = 1, RGBAF = 2, YUV = 3 };
enum class RenderDestination { RGBA8 = 0, BGRA8 = 1, RGBAF = 2, L8 = 3 };

struct RenderPlan {
    static constexpr int maxSteps = 32;
    std::vector<float> params;  // the kernels' parameter block
    RenderSource source = RenderSource::RGBA8;
    bool empty = false;         // nothing to sample: the result is transparent
    std::shared_ptr<PixelBuffer> buffer;
    std::shared_ptr<MTLTexture> texture;
};

// The plan for rendering `image` into a W × H destination showing `bounds`; none when the recipe
// has more steps than the kernels take.
std::optional<RenderPlan> makeRenderPlan(const CIImage& image, const Rect& bounds, int width, int height,
                                         Supersampling sampling);

const char* renderKernelSource();

}  // namespace kit
