#pragma once
#include <cstdint>

namespace kit {

// Conversion between 8-bit Y'CbCr (ITU-R BT.601 matrix) and RGB in 0…1, as camera pixel buffers
// of the formats '420f' (full range: Y 0…255, Cb/Cr 0…255 around 128) and '420v' (video range:
// Y 16…235, Cb/Cr 16…240 around 128) are read. The image renderer uses exactly these formulas.
struct YCbCr {
    static constexpr float kr = 0.299f, kb = 0.114f;

    // RGB (unclamped) of one sample; y, cb, cr as stored (0…255, fractional after interpolation).
    static void toRGB(float y, float cb, float cr, bool fullRange, float rgb[3]) {
        float yy, u, v;
        if (fullRange) {
            yy = y / 255.0f;
            u = (cb - 128.0f) / 255.0f;
            v = (cr - 128.0f) / 255.0f;
        } else {
            yy = (y - 16.0f) / 219.0f;
            u = (cb - 128.0f) / 224.0f;
            v = (cr - 128.0f) / 224.0f;
        }
        rgb[0] = yy + 1.402f * v;
        rgb[1] = yy - 0.344136286f * u - 0.714136286f * v;
        rgb[2] = yy + 1.772f * u;
    }

    // The stored 8-bit samples of an RGB colour (0…1), rounded and clamped to the range.
    static void fromRGB(float r, float g, float b, bool fullRange, uint8_t out[3]) {
        float y = kr * r + (1 - kr - kb) * g + kb * b;
        float u = (b - y) / 1.772f, v = (r - y) / 1.402f;
        float ys, us, vs;
        if (fullRange) {
            ys = y * 255.0f; us = u * 255.0f + 128.0f; vs = v * 255.0f + 128.0f;
        } else {
            ys = y * 219.0f + 16.0f; us = u * 224.0f + 128.0f; vs = v * 224.0f + 128.0f;
        }
        auto q = [](float s) { return static_cast<uint8_t>(s <= 0 ? 0 : s >= 255 ? 255 : s + 0.5f); };
        out[0] = q(ys); out[1] = q(us); out[2] = q(vs);
    }
};

}  // namespace kit
