#include "kit/imaging/RenderPlan.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "kit/gpu/MTLTexture.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

namespace {
using Kind = CIImageNode::Kind;

// Destination pixel coordinates (x right, y down, pixel centres at +0.5) to image coordinates.
Matrix3 destinationToImage(const Rect& bounds, int height) {
    return Matrix3{{1, 0, bounds.minX(), 0, -1, bounds.minY() + height, 0, 0, 1}};
}

// Image coordinates to the texel coordinates of a source with extent e.
Matrix3 imageToTexel(const Rect& e) { return Matrix3{{1, 0, -e.minX(), 0, -1, e.maxY(), 0, 0, 1}}; }

// Walks the recipe from the output to its source: every projective step composed, rectangles
// kept in order. Calls `onMatrix`/`onRect` from output towards source; returns the source node.
template <typename OnMatrix, typename OnRect>
const CIImageNode* walk(const CIImage& image, OnMatrix onMatrix, OnRect onRect) {
    const CIImageNode* n = image.node().get();
    for (;;) {
        switch (n->kind) {
        case Kind::Transform: onMatrix(n->inverse); n = n->input.get(); break;
        case Kind::Crop: onRect(1, n->rect); n = n->input.get(); break;
        case Kind::Clamp: onRect(2, n->rect); n = n->input.get(); break;
        default: return n;
        }
    }
}

double length(double a, double b) { return std::sqrt(a * a + b * b); }
}  // namespace

Supersampling CIContext::supersamplingFor(const CIImage& image, const Rect& bounds, bool highQualityDownsample) {
    if (!highQualityDownsample || image.isEmpty()) return {};
    int W = static_cast<int>(std::lround(bounds.width())), H = static_cast<int>(std::lround(bounds.height()));
    Matrix3 m = destinationToImage(bounds, H);
    const CIImageNode* source = walk(image, [&](const Matrix3& inv) { m = inv * m; }, [](int, const Rect&) {});
    if (source->kind != Kind::PixelBuffer && source->kind != Kind::Texture) return {};
    m = imageToTexel(source->extent) * m;
    // Derivatives of the destination-to-source mapping at the centre of the destination.
    double x = W / 2.0, y = H / 2.0;
    double X = m.m[0] * x + m.m[1] * y + m.m[2], Y = m.m[3] * x + m.m[4] * y + m.m[5];
    double Z = m.m[6] * x + m.m[7] * y + m.m[8];
    if (!(std::fabs(Z) > 1e-12)) return {};
    double dXdx = (m.m[0] * Z - X * m.m[6]) / (Z * Z), dYdx = (m.m[3] * Z - Y * m.m[6]) / (Z * Z);
    double dXdy = (m.m[1] * Z - X * m.m[7]) / (Z * Z), dYdy = (m.m[4] * Z - Y * m.m[7]) / (Z * Z);
    // Slight shrinking (a registration warp) alias too little to be worth several samples.
    auto count = [](double f) { return f > 1.25 ? std::min(8, static_cast<int>(std::ceil(f - 0.25))) : 1; };
    return {count(length(dXdx, dYdx)), count(length(dXdy, dYdy))};
}

std::optional<RenderPlan> makeRenderPlan(const CIImage& image, const Rect& bounds, int width, int height,
                                         Supersampling sampling) {
    RenderPlan plan;
    std::vector<std::vector<float>> steps;
    // The mapping follows the bounds; width and height only limit the pixels written.
    Matrix3 pending = destinationToImage(bounds, static_cast<int>(std::lround(bounds.height())));
    bool pendingIsIdentity = false;
    auto flush = [&] {
        if (pendingIsIdentity) return;
        std::vector<float> s(16, 0.0f);
        for (int i = 0; i < 9; ++i) s[static_cast<size_t>(i + 1)] = static_cast<float>(pending.m[static_cast<size_t>(i)]);
        bool affine = pending.m[6] == 0 && pending.m[7] == 0 && pending.m[8] == 1;
        plan.shape.steps.push_back(affine ? RenderStep::Affine : RenderStep::Projective);
        steps.push_back(std::move(s));
        pending = Matrix3::identity();
        pendingIsIdentity = true;
    };
    const CIImageNode* source = walk(
        image,
        [&](const Matrix3& inv) {
            pending = inv * pending;
            pendingIsIdentity = false;
        },
        [&](int type, const Rect& r) {
            flush();
            std::vector<float> s(16, 0.0f);
            plan.shape.steps.push_back(type == 1 ? RenderStep::Crop : RenderStep::Clamp);
            double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
            if (type == 2) {
                // Clamp onto the centres of the border pixels, so that the border repeats exactly.
                x0 += 0.5; x1 -= 0.5; y0 += 0.5; y1 -= 0.5;
                if (x0 > x1) x0 = x1 = r.midX();
                if (y0 > y1) y0 = y1 = r.midY();
            }
            s[1] = static_cast<float>(x0); s[2] = static_cast<float>(y0);
            s[3] = static_cast<float>(x1); s[4] = static_cast<float>(y1);
            steps.push_back(std::move(s));
        });
    if (source->kind == Kind::PixelBuffer || source->kind == Kind::Texture) {
        pending = imageToTexel(source->extent) * pending;
        pendingIsIdentity = false;
        flush();
    } else {
        // Nothing to sample: one crop to an empty rectangle makes every pixel transparent.
        plan.empty = true;
        steps.clear();
        steps.push_back(std::vector<float>(16, 0.0f));
        plan.shape.steps = {RenderStep::Crop};
    }
    if (steps.size() > static_cast<size_t>(RenderPlan::maxSteps)) return std::nullopt;

    plan.params.assign(8 + 16 * steps.size(), 0.0f);
    plan.params[1] = static_cast<float>(width);
    plan.params[2] = static_cast<float>(height);
    plan.shape.sampling = sampling;
    for (size_t i = 0; i < steps.size(); ++i) std::copy(steps[i].begin(), steps[i].end(), plan.params.begin() + 8 + 16 * i);

    if (source->kind == Kind::PixelBuffer) {
        plan.buffer = source->buffer;
        switch (source->buffer->format()) {
        case PixelFormat::BGRA8: plan.shape.source = RenderSource::BGRA8; break;
        case PixelFormat::YUV420BiPlanarFullRange: plan.shape.source = RenderSource::YUV; plan.params[5] = 1; break;
        case PixelFormat::YUV420BiPlanarVideoRange: plan.shape.source = RenderSource::YUV; plan.params[5] = 0; break;
        }
    } else if (source->kind == Kind::Texture) {
        plan.texture = source->texture;
        switch (source->texture->pixelFormat()) {
        case MTLPixelFormat::BGRA8Unorm: plan.shape.source = RenderSource::BGRA8; break;
        case MTLPixelFormat::RGBA32Float: plan.shape.source = RenderSource::RGBAF; break;
        default: plan.shape.source = RenderSource::RGBA8; break;
        }
    }
    return plan;
}

}  // namespace kit
