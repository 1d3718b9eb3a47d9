#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// A single-channel floating-point image on the 0–255 scale, rows top-down, tightly packed.
struct LumaPlane {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    float* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const float* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
    bool empty() const { return width <= 0 || height <= 0; }
};

// Where luminance can be read from without rendering: one plane of memory in a known layout.
enum class LumaLayout {
    Gray8,      // one byte per pixel (the luma plane of a bi-planar YUV buffer)
    BGRA8,      // bytes b, g, r, a
    RGBA8,      // bytes r, g, b, a
    RGBAFloat,  // four 32-bit floats r, g, b, a on the 0–1 scale
};

struct LumaSourceView {
    LumaLayout layout = LumaLayout::Gray8;
    const uint8_t* data = nullptr;
    size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    // Rows are stored bottom-up (row 0 of memory is the bottom row of the picture).
    bool bottomUp = false;
};

// Luminance reduced by `factor` (1, 2, 4, …): each output pixel is the mean of a factor × factor
// block (a partial last block is left out). Colour is weighted 0.299 / 0.587 / 0.114. Rows of `out`
// are top-down.
void makeReducedLuma(const LumaSourceView& source, int factor, LumaPlane& out);
inline void makeHalfResolutionLuma(const LumaSourceView& source, LumaPlane& out) { makeReducedLuma(source, 2, out); }

// Halves a plane by 2 × 2 box averaging.
void downsampleByTwo(const LumaPlane& in, LumaPlane& out);

// Gaussian smoothing with a standard deviation of one pixel (five taps each way; edge pixels
// repeat outwards). `out` must not be `in`.
void smoothPlane(const LumaPlane& in, LumaPlane& out);

// The pyramid that registration works on: box-filtered halvings of the finest plane, each then
// smoothed (Gaussian, sigma 1 level pixel) so that bilinear interpolation and gradients behave on
// sharp detail; `levels` planes, the finest first. `raw` is scratch space for the unsmoothed
// halvings; both vectors keep their storage between calls, so a caller that reuses them
// allocates nothing per frame.
void buildPyramid(const LumaPlane& finest, std::vector<LumaPlane>& out, std::vector<LumaPlane>& raw, size_t levels);

// Measures of a plane's inner pixels (its one-pixel border left out): mean, standard deviation
// and mean absolute gradient (central differences), in grey levels.
struct PlaneStats {
    double mean = 0, stdev = 0, meanAbsGradient = 0;
};
PlaneStats statsOf(const LumaPlane& p);

// The spread of the image's finest detail, in grey levels: the median absolute difference between
// a pixel and the mean of its four neighbours. On a smoothed camera frame this is mostly the
// sensor's (and the codec's) noise; registered frames leave residuals of a few times this.
double noiseOf(const LumaPlane& p);

}  // namespace kit
