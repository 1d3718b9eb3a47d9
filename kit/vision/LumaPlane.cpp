#include "kit/vision/LumaPlane.h"

#include <algorithm>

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
    parallelChunks(h, 16, [&](int y0, int y1) {
        std::vector<float> acc(static_cast<size_t>(w));
        std::vector<uint16_t> columns(static_cast<size_t>(w) * factor);
        for (int y = y0; y < y1; ++y) {
            float* o = out.row(y);
            if (s.layout == LumaLayout::Gray8 && factor == 2) {
                const uint8_t* a = srcRow(2 * y);
                const uint8_t* b = srcRow(2 * y + 1);
                for (int x = 0; x < w; ++x)
                    o[x] = 0.25f * static_cast<float>(a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
                continue;
            }
            if (s.layout == LumaLayout::Gray8 && factor <= 16) {
                // Sum the block's rows column by column (contiguous, vectorises), then each run of
                // `factor` columns.
                const int n = w * factor;
                std::fill(columns.begin(), columns.end(), uint16_t{0});
                for (int k = 0; k < factor; ++k) {
                    const uint8_t* r = srcRow(y * factor + k);
                    for (int x = 0; x < n; ++x) columns[x] = static_cast<uint16_t>(columns[x] + r[x]);
                }
                for (int x = 0; x < w; ++x) {
                    unsigned sum = 0;
                    for (int j = 0; j < factor; ++j) sum += columns[x * factor + j];
                    o[x] = static_cast<float>(sum) * norm;
                }
                continue;
            }
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int k = 0; k < factor; ++k) {
                const uint8_t* r = srcRow(y * factor + k);
                for (int x = 0; x < w; ++x)
                    for (int j = 0; j < factor; ++j) acc[x] += lumaAt(r, x * factor + j, s.layout);
            }
            for (int x = 0; x < w; ++x) o[x] = acc[x] * norm;
        }
    });
}

void downsampleByTwo(const LumaPlane& in, LumaPlane& out) {
    const int w = in.width / 2, h = in.height / 2;
    out.resize(w, h);
    if (w <= 0 || h <= 0) return;
    parallelChunks(h, h > 64 ? 8 : 1, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* a = in.row(2 * y);
            const float* b = in.row(2 * y + 1);
            float* o = out.row(y);
            for (int x = 0; x < w; ++x) o[x] = 0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
        }
    });
}

}  // namespace kit
