#include "kit/vision/LumaPlane.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/foundation/Parallel.h"

namespace kit {

namespace {

// Luma of one pixel on the 0–255 scale.
inline float lumaAt(const uint8_t* row, int x, LumaLayout layout) {
    switch (layout) {
        case LumaLayout::Gray8:
            return row[x];
        case LumaLayout::BGRA8: {
            const uint8_t* p = row + 4 * x;
            return 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
        }
        case LumaLayout::RGBA8: {
            const uint8_t* p = row + 4 * x;
            return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
        case LumaLayout::RGBAFloat: {
            // Float textures may hold anything where nothing was written (NaN, huge values):
            // clamp to the displayable range, NaN to black.
            const float* p = reinterpret_cast<const float*>(row) + 4 * x;
            const float v = 255.0f * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
            return v >= 0.0f ? (v <= 255.0f ? v : 255.0f) : 0.0f;
        }
    }
    return 0;
}

// Adds the luma of each of the first `n` pixels of a source row to `columns`.
template <LumaLayout layout>
void addRowLuma(const uint8_t* row, int n, float* columns) {
    for (int x = 0; x < n; ++x) columns[x] += lumaAt(row, x, layout);
}

// o[x] = norm × the sum of columns[x·factor … x·factor + factor − 1], for x < w. The usual factors
// get loops of their own, which vectorise.
template <typename T>
void sumRuns(const T* columns, int w, int factor, float norm, float* o) {
    switch (factor) {
        case 1:
            for (int x = 0; x < w; ++x) o[x] = static_cast<float>(columns[x]) * norm;
            return;
        case 2:
            for (int x = 0; x < w; ++x) o[x] = static_cast<float>(columns[2 * x] + columns[2 * x + 1]) * norm;
            return;
        case 4:
            for (int x = 0; x < w; ++x) {
                const T* c = columns + 4 * x;
                o[x] = static_cast<float>((c[0] + c[1]) + (c[2] + c[3])) * norm;
            }
            return;
        default:
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int j = 0; j < factor; ++j) sum += static_cast<float>(columns[x * factor + j]);
                o[x] = sum * norm;
            }
    }
}

}  // namespace

void makeReducedLuma(const LumaSourceView& s, int factor, LumaPlane& out) {
    factor = std::max(1, factor);
    const int w = s.width / factor, h = s.height / factor;
    out.resize(std::max(w, 0), std::max(h, 0));
    if (w <= 0 || h <= 0 || !s.data) return;
    auto srcRow = [&](int y) {
        int memRow = s.bottomUp ? s.height - 1 - y : y;
        return s.data + static_cast<size_t>(memRow) * s.bytesPerRow;
    };
    const float norm = 1.0f / static_cast<float>(factor * factor);
    parallelChunks(h, 8, [&](int y0, int y1) {
        thread_local std::vector<float> acc;
        thread_local std::vector<uint16_t> columns;
        acc.resize(static_cast<size_t>(w) * factor);
        columns.resize(static_cast<size_t>(w) * factor);
        for (int y = y0; y < y1; ++y) {
            float* o = out.row(y);
            // Sum the block's rows column by column (contiguous, vectorises), then each run of
            // `factor` columns. 8-bit luma sums in 16 bits: at most 16 rows of 255.
            const int n = w * factor;
            if (s.layout == LumaLayout::Gray8 && factor <= 16) {
                uint16_t* c = columns.data();
                const uint8_t* r0 = srcRow(y * factor);
                for (int x = 0; x < n; ++x) c[x] = r0[x];
                for (int k = 1; k < factor; ++k) {
                    const uint8_t* r = srcRow(y * factor + k);
                    for (int x = 0; x < n; ++x) c[x] = static_cast<uint16_t>(c[x] + r[x]);
                }
                sumRuns(c, w, factor, norm, o);
                continue;
            }
            float* c = acc.data();
            std::fill(c, c + n, 0.0f);
            for (int k = 0; k < factor; ++k) {
                const uint8_t* r = srcRow(y * factor + k);
                switch (s.layout) {  // one loop per layout, so that none tests the layout per pixel
                    case LumaLayout::Gray8: addRowLuma<LumaLayout::Gray8>(r, n, c); break;
                    case LumaLayout::BGRA8: addRowLuma<LumaLayout::BGRA8>(r, n, c); break;
                    case LumaLayout::RGBA8: addRowLuma<LumaLayout::RGBA8>(r, n, c); break;
                    case LumaLayout::RGBAFloat: addRowLuma<LumaLayout::RGBAFloat>(r, n, c); break;
                }
            }
            sumRuns(c, w, factor, norm, o);
        }
    });
}

void downsampleByTwo(const LumaPlane& in, LumaPlane& out) {
    const int w = in.width / 2, h = in.height / 2;
    out.resize(w, h);
    if (w <= 0 || h <= 0) return;
    // Small planes are halved on the calling thread: waking the pool would cost more than the work.
    parallelChunks(h, static_cast<size_t>(w) * h > 200000 ? 8 : 1, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* a = in.row(2 * y);
            const float* b = in.row(2 * y + 1);
            float* o = out.row(y);
            for (int x = 0; x < w; ++x) o[x] = 0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
        }
    });
}

namespace {

// Gaussian weights for a standard deviation of one pixel, normalised over five taps.
constexpr float kG0 = 0.40261996f, kG1 = 0.24420135f, kG2 = 0.05448868f;

}  // namespace

void smoothPlane(const LumaPlane& in, LumaPlane& out) {
    const int w = in.width, h = in.height;
    out.resize(w, h);
    if (w <= 0 || h <= 0) return;
    // Row by row: the five rows around it combined vertically into a padded row (two repeated
    // pixels each side), then five taps along it. Both loops are plain multiply-adds over
    // contiguous floats.
    const size_t pixels = static_cast<size_t>(w) * h;
    parallelChunks(h, pixels > 200000 ? 4 : 1, [&](int y0, int y1) {
        thread_local std::vector<float> padded;
        padded.resize(static_cast<size_t>(w) + 4);
        float* p = padded.data() + 2;
        for (int y = y0; y < y1; ++y) {
            const float* r0 = in.row(std::max(y - 2, 0));
            const float* r1 = in.row(std::max(y - 1, 0));
            const float* r2 = in.row(y);
            const float* r3 = in.row(std::min(y + 1, h - 1));
            const float* r4 = in.row(std::min(y + 2, h - 1));
            for (int x = 0; x < w; ++x) p[x] = kG0 * r2[x] + kG1 * (r1[x] + r3[x]) + kG2 * (r0[x] + r4[x]);
            p[-2] = p[-1] = p[0];
            p[w] = p[w + 1] = p[w - 1];
            float* o = out.row(y);
            for (int x = 0; x < w; ++x) o[x] = kG0 * p[x] + kG1 * (p[x - 1] + p[x + 1]) + kG2 * (p[x - 2] + p[x + 2]);
        }
    });
}

// Planes measured: the noise histogram reads a difference to 1/32 grey level.
namespace {
constexpr int kHistogramBinsForNoise = 1024;
constexpr double kNoiseBinsPerLevel = 32;
}  // namespace

double noiseOf(const LumaPlane& p) {
    if (p.width < 3 || p.height < 3) return 0;
    std::array<int, kHistogramBinsForNoise> histogram{};
    int n = 0;
    for (int y = 1; y < p.height - 1; y += 2) {
        const float* r = p.row(y);
        const float* up = p.row(y - 1);
        const float* dn = p.row(y + 1);
        for (int x = 1; x < p.width - 1; ++x, ++n) {
            const float d = std::fabs(r[x] - 0.25f * (r[x - 1] + r[x + 1] + up[x] + dn[x]));
            ++histogram[std::min(kHistogramBinsForNoise - 1, static_cast<int>(d * kNoiseBinsPerLevel))];
        }
    }
    for (int i = 0, acc = 0; i < kHistogramBinsForNoise; ++i) {
        acc += histogram[i];
        if (2 * acc > n) return (i + 0.5) / kNoiseBinsPerLevel;
    }
    return static_cast<double>(kHistogramBinsForNoise) / kNoiseBinsPerLevel;
}

PlaneStats statsOf(const LumaPlane& p) {
    PlaneStats s;
    if (p.width < 3 || p.height < 3) return s;
    double sum = 0, sum2 = 0, grad = 0;
    for (int y = 1; y < p.height - 1; ++y) {
        const float* r = p.row(y);
        const float* up = p.row(y - 1);
        const float* dn = p.row(y + 1);
        for (int x = 1; x < p.width - 1; ++x) {
            sum += r[x];
            sum2 += static_cast<double>(r[x]) * r[x];
            grad += std::fabs(r[x + 1] - r[x - 1]) * 0.5 + std::fabs(dn[x] - up[x]) * 0.5;
        }
    }
    double n = static_cast<double>(p.width - 2) * (p.height - 2);
    s.mean = sum / n;
    s.stdev = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
    s.meanAbsGradient = grad / n;
    return s;
}

void buildPyramid(const LumaPlane& finest, std::vector<LumaPlane>& out, std::vector<LumaPlane>& raw, size_t levels) {
    raw.resize(levels);
    out.resize(levels);
    for (size_t i = 0; i < levels; ++i) {
        if (i > 0) downsampleByTwo(i == 1 ? finest : raw[i - 1], raw[i]);
        const LumaPlane& src = i == 0 ? finest : raw[i];
        smoothPlane(src, out[i]);
    }
}

}  // namespace kit
