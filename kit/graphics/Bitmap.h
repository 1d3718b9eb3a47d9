#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// A decoded image in memory: 8-bit RGBA, rows top to bottom, no padding between rows
// (stride = width * 4). Alpha is straight (not premultiplied); decoded photographs are opaque.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}

    size_t stride() const { return static_cast<size_t>(width) * 4; }
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * stride(); }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride(); }
    uint8_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * 4; }
    const uint8_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * 4; }
};

}  // namespace kit
