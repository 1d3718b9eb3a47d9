// Turning and resizing decoded pictures.
#include "kit/imageio/ImageCoding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/imageio/CodingSupport.h"

namespace kit {

using namespace imageio_detail;

namespace {

struct Taps {
    std::vector<int> first;       // first source index per output index
    std::vector<int> count;       // taps per output index
    std::vector<float> weights;   // `maxTaps` weights per output index
    int maxTaps = 0;
};

// Tent filter taps: bilinear when enlarging, widened to the source footprint when shrinking.
Taps makeTaps(int src, int dst) {
    Taps t;
    double scale = double(dst) / src;
    double support = std::max(1.0, 1.0 / scale);
    t.maxTaps = int(std::ceil(support)) * 2 + 2;
    t.first.resize(dst);
    t.count.resize(dst);
    t.weights.assign(size_t(dst) * t.maxTaps, 0.f);
    for (int i = 0; i < dst; ++i) {
        double center = (i + 0.5) / scale - 0.5;
        int lo = int(std::ceil(center - support));
        int hi = int(std::floor(center + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, src - 1);
        if (hi < lo) lo = hi = std::clamp(int(std::lround(center)), 0, src - 1);
        double total = 0;
        int n = 0;
        for (int s = lo; s <= hi && n < t.maxTaps; ++s, ++n) {
            double w = std::max(0.0, 1.0 - std::fabs(s - center) / support);
            t.weights[size_t(i) * t.maxTaps + n] = float(w);
            total += w;
        }
        if (total <= 0) {
            t.weights[size_t(i) * t.maxTaps] = 1.f;
            n = 1;
            total = 1;
        }
        for (int k = 0; k < n; ++k) t.weights[size_t(i) * t.maxTaps + k] = float(t.weights[size_t(i) * t.maxTaps + k] / total);
        t.first[i] = lo;
        t.count[i] = n;
    }
    return t;
}

}  // namespace

Bitmap orientedBitmap(const Bitmap& src, unsigned orientation) {
    if (orientation < 2 || orientation > 8 || src.empty()) return src;
    const int W = src.width, H = src.height;
    const bool swap = orientation >= 5;
    Bitmap out(swap ? H : W, swap ? W : H);
    const auto* s = reinterpret_cast<const uint32_t*>(src.pixels.data());
    auto* d = reinterpret_cast<uint32_t*>(out.pixels.data());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = W - 1 - x; sy = y; break;
            case 3: sx = W - 1 - x; sy = H - 1 - y; break;
            case 4: sx = x; sy = H - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = H - 1 - x; break;
            case 7: sx = W - 1 - y; sy = H - 1 - x; break;
            case 8: sx = W - 1 - y; sy = x; break;
            default: break;
            }
            d[size_t(y) * out.width + x] = s[size_t(sy) * W + sx];
        }
    }
    return out;
}

Bitmap resizedBitmap(const Bitmap& src, int width, int height) {
    if (src.empty() || width <= 0 || height <= 0) return Bitmap();
    if (width == src.width && height == src.height) return src;
    Taps tx = makeTaps(src.width, width);
    Taps ty = makeTaps(src.height, height);
    Bitmap out(width, height);
    parallelRows(height, size_t(src.width + width) * 8, [&](int begin, int end) {
        std::vector<float> row(size_t(src.width) * 4);
        for (int y = begin; y < end; ++y) {
            std::fill(row.begin(), row.end(), 0.f);
            const float* wy = &ty.weights[size_t(y) * ty.maxTaps];
            for (int k = 0; k < ty.count[y]; ++k) {
                const uint8_t* s = src.row(ty.first[y] + k);
                float w = wy[k];
                for (size_t i = 0; i < row.size(); ++i) row[i] += w * s[i];
            }
            uint8_t* d = out.row(y);
            for (int x = 0; x < width; ++x) {
                const float* wx = &tx.weights[size_t(x) * tx.maxTaps];
                const float* r = &row[size_t(tx.first[x]) * 4];
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < tx.count[x]; ++k, r += 4) {
                    acc[0] += wx[k] * r[0];
                    acc[1] += wx[k] * r[1];
                    acc[2] += wx[k] * r[2];
                    acc[3] += wx[k] * r[3];
                }
                for (int c = 0; c < 4; ++c) d[size_t(x) * 4 + c] = uint8_t(std::clamp(acc[c] + 0.5f, 0.f, 255.f));
            }
        }
    });
    return out;
}

}  // namespace kit
