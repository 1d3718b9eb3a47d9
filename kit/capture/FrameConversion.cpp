#include "kit/capture/FrameConversion.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "kit/foundation/Parallel.h"

namespace kit::capture_detail {
namespace {

// Row loops run in this many chunks, handed out one at a time: enough that a worker slowed by
// other work holds up only a small part of the frame.
constexpr int kRowChunks = 32;

inline uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Forward {
    int yr, yg, yb, yOff;
    int ur, ug, ub;
    int vr, vg, vb;
};
// Fixed point, 16 fractional bits.
constexpr Forward kFull{19595, 38470, 7471, 0, -11059, -21709, 32768, 32768, -27439, -5329};
constexpr Forward kVideo{16829, 33039, 6416, 16, -9714, -19070, 28784, 28784, -24103, -4681};

void bgrToBiPlanar(const cv::Mat& bgr, PixelBuffer& out, const Forward& k) {
    const int w = out.width(), h = out.height();
    parallelChunks((h + 1) / 2, kRowChunks, [&](int from, int to) {
        for (int cy = from; cy < to; ++cy) {
            const int y0 = cy * 2, y1 = std::min(y0 + 1, h - 1);
            const uint8_t* r0 = bgr.ptr<uint8_t>(y0);
            const uint8_t* r1 = bgr.ptr<uint8_t>(y1);
            uint8_t* l0 = out.baseAddress(0) + static_cast<size_t>(y0) * out.bytesPerRow(0);
            uint8_t* l1 = out.baseAddress(0) + static_cast<size_t>(y1) * out.bytesPerRow(0);
            uint8_t* c = out.baseAddress(1) + static_cast<size_t>(cy) * out.bytesPerRow(1);
            for (int x0 = 0; x0 < w; x0 += 2) {
                const int x1 = std::min(x0 + 1, w - 1);
                int sb = 0, sg = 0, sr = 0;
                const uint8_t* px[4] = {r0 + x0 * 3, r0 + x1 * 3, r1 + x0 * 3, r1 + x1 * 3};
                uint8_t* dst[4] = {l0 + x0, l0 + x1, l1 + x0, l1 + x1};
                for (int i = 0; i < 4; ++i) {
                    const int b = px[i][0], g = px[i][1], r = px[i][2];
                    *dst[i] = clamp8(((k.yr * r + k.yg * g + k.yb * b + 32768) >> 16) + k.yOff);
                    sb += b, sg += g, sr += r;
                }
                // Averages of the block, kept with two extra bits of precision.
                c[x0] = clamp8(((k.ur * sr + k.ug * sg + k.ub * sb + 131072) >> 18) + 128);
                c[x0 + 1] = clamp8(((k.vr * sr + k.vg * sg + k.vb * sb + 131072) >> 18) + 128);
            }
        }
    });
}

void biPlanarToBGR(const PixelBuffer& in, cv::Mat& bgr, bool fullRange) {
    const int w = in.width(), h = in.height();
    // Fixed point, 16 fractional bits.
    const int ys = fullRange ? 65536 : 76309, yOff = fullRange ? 0 : 16;
    const int rv = fullRange ? 91881 : 104597;
    const int gu = fullRange ? 22554 : 25675, gv = fullRange ? 46802 : 53279;
    const int bu = fullRange ? 116130 : 132201;
    parallelChunks(h, kRowChunks, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const uint8_t* l = in.baseAddress(0) + static_cast<size_t>(y) * in.bytesPerRow(0);
            const uint8_t* c = in.baseAddress(1) + static_cast<size_t>(y / 2) * in.bytesPerRow(1);
            uint8_t* d = bgr.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x) {
                const int yy = (l[x] - yOff) * ys;
                const int u = c[(x / 2) * 2] - 128, v = c[(x / 2) * 2 + 1] - 128;
                d[x * 3 + 0] = clamp8((yy + bu * u + 32768) >> 16);
                d[x * 3 + 1] = clamp8((yy - gu * u - gv * v + 32768) >> 16);
                d[x * 3 + 2] = clamp8((yy + rv * v + 32768) >> 16);
            }
        }
    });
}

}  // namespace

void writeBGR(const cv::Mat& bgr, PixelBuffer& out) {
    keepOpenCVSerialUnderThreadSanitizer();
    CV_Assert(bgr.type() == CV_8UC3 && bgr.cols == out.width() && bgr.rows == out.height());
    switch (out.format()) {
        case PixelFormat::BGRA8: {
            cv::Mat dst(out.height(), out.width(), CV_8UC4, out.baseAddress(0), out.bytesPerRow(0));
            cv::cvtColor(bgr, dst, cv::COLOR_BGR2BGRA);
            break;
        }
        case PixelFormat::YUV420BiPlanarFullRange: bgrToBiPlanar(bgr, out, kFull); break;
        case PixelFormat::YUV420BiPlanarVideoRange: bgrToBiPlanar(bgr, out, kVideo); break;
    }
}

cv::Mat readBGR(const PixelBuffer& in) {
    keepOpenCVSerialUnderThreadSanitizer();
    cv::Mat bgr(in.height(), in.width(), CV_8UC3);
    switch (in.format()) {
        case PixelFormat::BGRA8: {
            cv::Mat src(in.height(), in.width(), CV_8UC4, const_cast<uint8_t*>(in.baseAddress(0)), in.bytesPerRow(0));
            cv::cvtColor(src, bgr, cv::COLOR_BGRA2BGR);
            break;
        }
        case PixelFormat::YUV420BiPlanarFullRange: biPlanarToBGR(in, bgr, true); break;
        case PixelFormat::YUV420BiPlanarVideoRange: biPlanarToBGR(in, bgr, false); break;
    }
    return bgr;
}

cv::Mat rotateQuarterTurns(const cv::Mat& image, int turns) {
    keepOpenCVSerialUnderThreadSanitizer();
    cv::Mat out;
    switch (((turns % 4) + 4) % 4) {
        case 1: cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE); return out;
        case 2: cv::rotate(image, out, cv::ROTATE_180); return out;
        case 3: cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
        default: return image;
    }
}

Bitmap bitmapFromBGR(const cv::Mat& bgr) {
    keepOpenCVSerialUnderThreadSanitizer();
    Bitmap bitmap(bgr.cols, bgr.rows);
    cv::Mat dst(bgr.rows, bgr.cols, CV_8UC4, bitmap.pixels.data(), bitmap.stride());
    cv::cvtColor(bgr, dst, cv::COLOR_BGR2RGBA);
    return bitmap;
}

}  // namespace kit::capture_detail
