// The plain C++ reference renderer: evaluates a recipe step by step for each point.
#include "ReferenceRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/gpu/MTLTexture.h"
#include "kit/imaging/CIContext.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/imaging/YCbCr.h"

namespace kit {

namespace {
using Kind = CIImageNode::Kind;

// Holds the top-left pixel of the 2×2 neighbourhood around a sample point and the point's
// fractional offsets inside it, which become the bilinear weights.
struct Taps {
    int x0, y0;
    double ax, ay;
};

// Pixel centres sit at half-integers, so the point is shifted by 0.5 before flooring. For example,
// u = 3.2 gives fx = 2.7, x0 = 2 and ax = 0.7, so pixel 2 weighs 0.3 and pixel 3 weighs 0.7.
Taps taps(double u, double v) {
    double fx = u - 0.5, fy = v - 0.5;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    return {static_cast<int>(x0), static_cast<int>(y0), fx - x0, fy - y0};
}

// Bilinear over a grid of RGBA pixels given by `pixel(x, y, out)`, transparent outside w × h.
template <typename Pixel>
void bilinear(double u, double v, int w, int h, Pixel pixel, double out[4]) {
    Taps t = taps(u, v);
    std::fill(out, out + 4, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int x = t.x0 + i, y = t.y0 + j;
            // Taps outside the grid add nothing, so near an edge the weights sum to less than one
            // and the result fades toward transparent instead of being renormalised.
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            double wt = (i ? t.ax : 1 - t.ax) * (j ? t.ay : 1 - t.ay);
            double px[4];
            pixel(x, y, px);
            for (int c = 0; c < 4; ++c) out[c] += wt * px[c];
        }
}

void sampleBuffer(const PixelBuffer& b, double u, double v, double out[4]) {
    int w = b.width(), h = b.height();
    if (b.format() == PixelFormat::BGRA8) {
        bilinear(u, v, w, h, [&](int x, int y, double px[4]) {
            // BGRA8 bytes are reordered into RGBA and scaled to the range 0 to 1.
            const uint8_t* p = b.baseAddress(0) + static_cast<size_t>(y) * b.bytesPerRow(0) + static_cast<size_t>(x) * 4;
            px[0] = p[2] / 255.0; px[1] = p[1] / 255.0; px[2] = p[0] / 255.0; px[3] = p[3] / 255.0;
        }, out);
        return;
    }
    // Luma with coverage, chroma at half resolution with its edge repeated.
    double lumaAlpha[4];
    // Each in-bounds luma tap carries alpha 1, so lumaAlpha[3] ends up as the coverage, which is
    // the sum of the weights that landed inside the plane.
    bilinear(u, v, w, h, [&](int x, int y, double px[4]) {
        px[0] = b.baseAddress(0)[static_cast<size_t>(y) * b.bytesPerRow(0) + static_cast<size_t>(x)];
        px[1] = px[2] = 0;
        px[3] = 1;
    }, lumaAlpha);
    double alpha = lumaAlpha[3];
    // With no coverage the result is transparent black, which also avoids dividing by zero below.
    if (alpha <= 0) {
        std::fill(out, out + 4, 0.0);
        return;
    }
    // Dividing by the coverage turns the faded sum back into an average of the in-bounds taps. For
    // example, a luma sum of 60 at coverage 0.5 gives luma 120. The coverage is reapplied at the
    // end by premultiplying.
    double luma = lumaAlpha[0] / alpha;
    int cw = b.planeWidth(1), ch = b.planeHeight(1);
    // The chroma plane is half resolution in each direction, so the coordinates are halved. Its
    // taps are clamped to the plane instead of skipped, which repeats the edge chroma rather than
    // fading it.
    Taps t = taps(u / 2, v / 2);
    double cb = 0, cr = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int x = std::clamp(t.x0 + i, 0, cw - 1), y = std::clamp(t.y0 + j, 0, ch - 1);
            double wt = (i ? t.ax : 1 - t.ax) * (j ? t.ay : 1 - t.ay);
            // Each chroma position is an interleaved pair, Cb then Cr, which is why the stride per
            // position is 2 bytes.
            const uint8_t* p = b.baseAddress(1) + static_cast<size_t>(y) * b.bytesPerRow(1) + static_cast<size_t>(x) * 2;
            cb += wt * p[0];
            cr += wt * p[1];
        }
    float rgb[3];
    YCbCr::toRGB(static_cast<float>(luma), static_cast<float>(cb), static_cast<float>(cr),
                 b.format() == PixelFormat::YUV420BiPlanarFullRange, rgb);
    // The colour is premultiplied by the luma coverage, so edges fade in all four channels
    // together.
    out[0] = rgb[0] * alpha; out[1] = rgb[1] * alpha; out[2] = rgb[2] * alpha; out[3] = alpha;
}

void sampleTexture(const MTLTexture& t, double u, double v, double out[4]) {
    int w = static_cast<int>(t.width()), h = static_cast<int>(t.height());
    const uint8_t* base = t.contents();
    size_t bpr = t.bytesPerRow();
    auto format = t.pixelFormat();
    // RGBA32Float pixels are 16 bytes and are copied out with memcpy, so the rows need no float
    // alignment. Every other format is read as 4 bytes per pixel: BGRA8Unorm is reordered, and any
    // other format is taken in RGBA order.
    bilinear(u, v, w, h, [&](int x, int y, double px[4]) {
        const uint8_t* row = base + static_cast<size_t>(y) * bpr;
        if (format == MTLPixelFormat::RGBA32Float) {
            float f[4];
            std::memcpy(f, row + static_cast<size_t>(x) * 16, sizeof f);
            for (int c = 0; c < 4; ++c) px[c] = f[c];
        } else {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            bool bgra = format == MTLPixelFormat::BGRA8Unorm;
            px[0] = p[bgra ? 2 : 0] / 255.0; px[1] = p[1] / 255.0; px[2] = p[bgra ? 0 : 2] / 255.0; px[3] = p[3] / 255.0;
        }
    }, out);
}

// Walks the node chain in a loop. Each Transform, Crop or Clamp either rejects the point as
// transparent or rewrites it and moves on to its input, until a leaf node produces the value.
void sampleNode(const CIImageNode* n, Point p, double out[4]) {
    for (;;) {
        // Coordinates that are not finite, such as those produced by a transform, sample as
        // transparent.
        if (!(std::isfinite(p.x) && std::isfinite(p.y))) {
            std::fill(out, out + 4, 0.0);
            return;
        }
        switch (n->kind) {
        case Kind::Empty: std::fill(out, out + 4, 0.0); return;
        // The extent's y grows upward while buffer rows run top first, so y is flipped: a point at
        // the extent's maxY maps to v = 0, the top row.
        case Kind::PixelBuffer: sampleBuffer(*n->buffer, p.x - n->extent.minX(), n->extent.maxY() - p.y, out); return;
        case Kind::Texture: sampleTexture(*n->texture, p.x - n->extent.minX(), n->extent.maxY() - p.y, out); return;
        case Kind::Transform: {
            // Points behind the transform's horizon (Z <= 0) come from nowhere: transparent.
            const auto& m = n->inverse.m;
            // The third row of the inverse matrix gives the homogeneous weight of the point. A
            // weight that is zero, negative or NaN fails this test.
            if (!(m[6] * p.x + m[7] * p.y + m[8] > 0)) {
                std::fill(out, out + 4, 0.0);
                return;
            }
            p = n->inverse.apply(p);
            n = n->input.get();
            break;
        }
        case Kind::Crop: {
            const Rect& r = n->rect;
            // The crop rectangle is half-open, so a point exactly on maxX or maxY lies outside it.
            if (!(p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY())) {
                std::fill(out, out + 4, 0.0);
                return;
            }
            n = n->input.get();
            break;
        }
        case Kind::Clamp: {
            const Rect& r = n->rect;
            // The point is clamped to the centres of the edge pixels, so outside points take the
            // edge pixel at full weight instead of blending it with transparent taps. A rectangle
            // narrower than one pixel collapses to its midpoint.
            double x0 = r.minX() + 0.5, x1 = r.maxX() - 0.5, y0 = r.minY() + 0.5, y1 = r.maxY() - 0.5;
            if (x0 > x1) x0 = x1 = r.midX();
            if (y0 > y1) y0 = y1 = r.midY();
            p = {std::clamp(p.x, x0, x1), std::clamp(p.y, y0, y1)};
            n = n->input.get();
            break;
        }
        }
    }
}
}  // namespace

void referenceSample(const CIImage& image, Point p, float rgba[4]) {
    double out[4];
    sampleNode(image.node().get(), p, out);
    for (int c = 0; c < 4; ++c) rgba[c] = static_cast<float>(out[c]);
}

std::vector<float> referenceRender(const CIImage& image, const Rect& bounds, bool highQualityDownsample) {
    // The bounds are rounded to whole pixels. Zero or negative sizes give an empty vector.
    int W = static_cast<int>(std::lround(bounds.width())), H = static_cast<int>(std::lround(bounds.height()));
    if (W <= 0 || H <= 0) return {};
    Supersampling s = CIContext::supersamplingFor(image, bounds, highQualityDownsample);
    std::vector<float> result(static_cast<size_t>(W) * static_cast<size_t>(H) * 4, 0.0f);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            double acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < s.y; ++j)
                for (int i = 0; i < s.x; ++i) {
                    // Sub-samples sit at the centres of an s.x by s.y grid of cells inside each
                    // pixel, with rows counted from the top. For s = 2, column 0 samples at x
                    // offsets 0.25 and 0.75, and row 0 with j = 0 samples at y = minY + H − 0.25.
                    Point p{bounds.minX() + c + (i + 0.5) / s.x, bounds.minY() + H - (r + (j + 0.5) / s.y)};
                    double v[4];
                    sampleNode(image.node().get(), p, v);
                    for (int k = 0; k < 4; ++k) acc[k] += v[k];
                }
            float* out = &result[(static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c)) * 4];
            // Each output pixel is the plain box average of its s.x·s.y sub-samples.
            for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(acc[k] / (s.x * s.y));
        }
    return result;
}

}  // namespace kit
