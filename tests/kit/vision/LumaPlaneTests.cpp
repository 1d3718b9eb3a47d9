// Luminance planes as registration reads them: block-mean reduction from every source layout, and
// the smoothing of the pyramid's levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "kit/vision/LumaPlane.h"

namespace {

using namespace kit;

// Fills a w × h plane with values uniform in [0, 255), reproducible from seed.
LumaPlane randomPlane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 255.0f);
    LumaPlane p;
    p.resize(w, h);
    for (float& v : p.pixels) v = d(rng);
    return p;
}

TEST(LumaPlane, SmoothingIsAFiveTapGaussianWithRepeatedEdges) {
    // Sizes include planes narrower and shorter than the kernel, where both edges repeat at once.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{37, 23}, {1, 9}, {9, 1}, {2, 3}, {640, 480}}) {
        // The seed follows the size, e.g. 37 × 23 gives 37·131 + 23 = 4870.
        LumaPlane in = randomPlane(w, h, static_cast<unsigned>(w * 131 + h)), out;
        smoothPlane(in, out);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        // Wraps the plane's pixels without copying, as h rows of w packed floats.
        cv::Mat src(h, w, CV_32F, in.pixels.data()), expected;
        // The reference is a 5 × 5 Gaussian with sigma 1 on both axes; BORDER_REPLICATE repeats
        // edge pixels, so a 1-wide plane blurs against copies of its one column.
        cv::GaussianBlur(src, expected, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REPLICATE);
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, std::fabs(static_cast<double>(out.row(y)[x]) - expected.at<float>(y, x)));
        // Allows for float rounding between the two implementations.
        EXPECT_LT(worst, 1e-3) << w << "x" << h;
    }
}

// Every layout and reduction gives the mean of each whole block of the picture's luma, rows
// top-down whichever way memory stores them; a partial last block is left out.
TEST(LumaPlane, ReductionAveragesWholeBlocksInEveryLayout) {
    // 27 / 2 = 13 uses 26 columns; 27 / 4 = 6 uses 24 columns and 18 / 4 = 4 uses 16 rows; the
    // remaining pixels are dropped.
    const int w = 27, h = 18;  // partial blocks for factors 2 and 4
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> r(w * h), g(w * h), b(w * h);
    for (int i = 0; i < w * h; ++i) r[i] = byte(rng), g[i] = byte(rng), b[i] = byte(rng);
    auto luma = [&](int x, int y, bool gray) {
        const int i = y * w + x;
        // BT.601 luma weights; Gray8 stores only g, so its reference is g alone.
        return gray ? static_cast<double>(g[i]) : 0.299 * r[i] + 0.587 * g[i] + 0.114 * b[i];
    };
    struct Case {
        LumaLayout layout;
        bool bottomUp;
    };
    for (Case c : {Case{LumaLayout::Gray8, false}, Case{LumaLayout::BGRA8, false}, Case{LumaLayout::RGBA8, true},
                   Case{LumaLayout::RGBAFloat, false}, Case{LumaLayout::RGBAFloat, true}}) {
        const size_t pixelBytes = c.layout == LumaLayout::Gray8 ? 1 : c.layout == LumaLayout::RGBAFloat ? 16 : 4;
        // Eight spare bytes per row mean the reduction must step by rowBytes, not by width ×
        // pixelBytes.
        const size_t rowBytes = w * pixelBytes + 8;  // padded rows
        std::vector<uint8_t> memory(rowBytes * h);
        for (int y = 0; y < h; ++y) {
            // Bottom-up memory stores picture row y at memory row h − 1 − y.
            uint8_t* row = memory.data() + rowBytes * (c.bottomUp ? h - 1 - y : y);
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                switch (c.layout) {
                    case LumaLayout::Gray8: row[x] = g[i]; break;
                    // The fourth byte of each 8-bit pixel stays zero from the vector's
                    // initialisation.
                    case LumaLayout::BGRA8: row[4 * x] = b[i], row[4 * x + 1] = g[i], row[4 * x + 2] = r[i]; break;
                    case LumaLayout::RGBA8: row[4 * x] = r[i], row[4 * x + 1] = g[i], row[4 * x + 2] = b[i]; break;
                    case LumaLayout::RGBAFloat: {
                        // Float channels are normalised to 0..1, while the reference is on the
                        // 0..255 scale, so the reduction must scale them back.
                        const float rgba[4] = {r[i] / 255.0f, g[i] / 255.0f, b[i] / 255.0f, 1.0f};
                        std::memcpy(row + 16 * x, rgba, sizeof rgba);
                        break;
                    }
                }
            }
        }
        LumaSourceView view{c.layout, memory.data(), rowBytes, w, h, c.bottomUp};
        for (int factor : {1, 2, 4}) {
            LumaPlane out;
            makeReducedLuma(view, factor, out);
            ASSERT_EQ(out.width, w / factor);
            ASSERT_EQ(out.height, h / factor);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    double sum = 0;
                    for (int j = 0; j < factor; ++j)
                        for (int i = 0; i < factor; ++i)
                            sum += luma(x * factor + i, y * factor + j, c.layout == LumaLayout::Gray8);
                    // The mean of factor² source pixels, e.g. 4 for factor 2, within 0.01 of the
                    // reference.
                    ASSERT_NEAR(out.row(y)[x], sum / (factor * factor), 0.01)
                        << "layout " << static_cast<int>(c.layout) << " factor " << factor << " at " << x << "," << y;
                }
        }
    }
}

}  // namespace
