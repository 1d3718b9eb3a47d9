#include "kit/ui/BackdropBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "kit/ui/ImageDrawing.h"

namespace kit {

BackdropImage::~BackdropImage() {
    if (surface) cairo_surface_destroy(surface);
}

void BackdropImage::reset(cairo_surface_t* s, double x, double y) {
    if (surface) cairo_surface_destroy(surface);
    surface = s;
    deviceX = x;
    deviceY = y;
}

namespace {
// A new ARGB32 surface of w x h and `mat` over its pixels, which are left unset (the caller
// writes every one); null when it cannot be made.
cairo_surface_t* matSurface(int w, int h, cv::Mat& mat) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (stride <= 0) return nullptr;
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * h));
    if (!pixels) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
    static cairo_user_data_key_t pixelsKey;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &pixelsKey, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        std::free(pixels);
        return nullptr;
    }
    mat = cv::Mat(h, w, CV_8UC4, pixels, static_cast<size_t>(stride));
    return s;
}

// The 8 x 8 ordered-dither thresholds, in 64ths: added before truncating to 8 bits, they turn a
// fraction of a level into that share of pixels one level up, in a pattern too fine to see.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// The average of each `factor` x `factor` block of `region` (8 bits a channel, its sides whole
// numbers of blocks), as floating point: the rows of a block summed in 16 bits, then the block's
// columns in 32.
void reduceInBlocks(const cv::Mat& region, int factor, cv::Mat& reduced) {
    const int cols = region.cols / factor, rows = region.rows / factor, width = region.cols * 4;
    reduced.create(rows, cols, CV_32FC4);
    const cv::v_float32x4 share = cv::v_setall_f32(1.f / float(factor * factor));
    inRowParts(rows, static_cast<long>(region.cols) * region.rows, [&](int begin, int end) {
        std::vector<uint16_t> sums(static_cast<size_t>(width));
        for (int r = begin; r < end; ++r) {
            std::fill(sums.begin(), sums.end(), uint16_t{0});
            for (int k = 0; k < factor; ++k) {
                const uint8_t* in = region.ptr<uint8_t>(r * factor + k);
                uint16_t* sum = sums.data();
                int i = 0;
                for (; i + 16 <= width; i += 16) {
                    cv::v_uint16x8 a, b;
                    cv::v_expand(cv::v_load(in + i), a, b);
                    cv::v_store(sum + i, cv::v_load(sum + i) + a);
                    cv::v_store(sum + i + 8, cv::v_load(sum + i + 8) + b);
                }
                for (; i < width; ++i) sum[i] = static_cast<uint16_t>(sum[i] + in[i]);
            }
            float* out = reduced.ptr<float>(r);
            for (int c = 0; c < cols; ++c) {
                const uint16_t* block = sums.data() + static_cast<size_t>(c) * factor * 4;
                cv::v_uint32x4 total = cv::v_setzero_u32();
                for (int k = 0; k < factor; ++k) total += cv::v_load_expand(block + 4 * k);
                cv::v_store(out + 4 * c, cv::v_cvt_f32(cv::v_reinterpret_as_s32(total)) * share);
            }
        }
    });
}

// One axis of the magnification: for each device pixel along it, the two reduced pixels that
// mix into it and the weight of the second. Pixel centres are mapped (the reduced copy's pixel i
// covers [i, i + 1) x `scale` device pixels from `start`); past the copy's edge it continues.
struct Taps {
    std::vector<int> first, second;
    std::vector<float> weight;
    Taps(int count, double start, double scale, int reducedCount) : first(count), second(count), weight(count) {
        for (int i = 0; i < count; ++i) {
            double at = std::clamp((start + i + 0.5) / scale - 0.5, 0.0, double(reducedCount - 1));
            int lo = std::min(static_cast<int>(at), std::max(0, reducedCount - 2));
            first[i] = lo;
            second[i] = std::min(lo + 1, reducedCount - 1);
            weight[i] = static_cast<float>(at - lo);
        }
    }
};

// Magnifies the reduced floating-point picture (premultiplied BGRA) bilinearly onto `dst`, one
// pixel per device pixel (8 bits a channel), dithered as it is rounded: a fraction of a level
// becomes that share of pixels one level up, in an 8 x 8 pattern anchored at the device pixel
// (`originX`, `originY`) so that it stays put while the picture under it is still. Alpha is
// rounded plainly. `startX`/`startY` place dst's first pixel within the reduced copy's region.
// Four device pixels are worked at a time and packed to bytes with saturation (which is the
// clamping to 0...255).
void magnifyAndDither(const cv::Mat& reduced, double scaleX, double scaleY, double startX, double startY, int originX,
                      int originY, cv::Mat& dst) {
    const Taps across(dst.cols, startX, scaleX, reduced.cols), down(dst.rows, startY, scaleY, reduced.rows);
    cv::v_float32x4 pattern[8][8];
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const float t = (kBayer[j][i] + 0.5f) / 64;
            pattern[j][i] = cv::v_float32x4(t, t, t, 0.5f);
        }
    const int n = reduced.cols;
    inRowParts(dst.rows, static_cast<long>(dst.cols) * dst.rows, [&](int begin, int end) {
        // Per row: the row between the two reduced rows, and from each of its pixels to the next
        // (a device pixel lies between pixel `first` and `first` + 1, or on the last one, weight 0).
        std::vector<float> row(static_cast<size_t>(n) * 4), step(static_cast<size_t>(n) * 4, 0.f);
        auto pixel = [&](int x, const cv::v_float32x4* thresholds) {
            const int i = 4 * across.first[x];
            return cv::v_trunc(cv::v_muladd(cv::v_load(step.data() + i), cv::v_setall_f32(across.weight[x]),
                                            cv::v_load(row.data() + i)) +
                               thresholds[(x + originX) & 7]);
        };
        for (int y = begin; y < end; ++y) {
            const float* upper = reduced.ptr<float>(down.first[y]);
            const float* lower = reduced.ptr<float>(down.second[y]);
            const cv::v_float32x4 wy = cv::v_setall_f32(down.weight[y]);
            for (int i = 0; i < n * 4; i += 4) {
                cv::v_float32x4 a = cv::v_load(upper + i), b = cv::v_load(lower + i);
                cv::v_store(row.data() + i, cv::v_muladd(b - a, wy, a));
            }
            for (int i = 0; i + 4 < n * 4; i += 4)
                cv::v_store(step.data() + i, cv::v_load(row.data() + i + 4) - cv::v_load(row.data() + i));
            const cv::v_float32x4* thresholds = pattern[(y + originY) & 7];
            uint8_t* out = dst.ptr<uint8_t>(y);
            int x = 0;
            for (; x + 4 <= dst.cols; x += 4) {
                const cv::v_int16x8 lo = cv::v_pack(pixel(x, thresholds), pixel(x + 1, thresholds));
                const cv::v_int16x8 hi = cv::v_pack(pixel(x + 2, thresholds), pixel(x + 3, thresholds));
                cv::v_store(out + 4 * x, cv::v_pack_u(lo, hi));
            }
            for (; x < dst.cols; ++x) {
                const cv::v_int16x8 one = cv::v_pack(pixel(x, thresholds), pixel(x, thresholds));
                alignas(16) uint8_t bytes[16];
                cv::v_store_aligned(bytes, cv::v_pack_u(one, one));
                std::copy(bytes, bytes + 4, out + 4 * x);
            }
        }
    });
}

// A translucent backdrop: a colour channel rounded up past its alpha is brought back to it, as a
// premultiplied pixel needs.
void keepWithinAlpha(cv::Mat& dst) {
    for (int y = 0; y < dst.rows; ++y) {
        uint8_t* p = dst.ptr<uint8_t>(y);
        for (int x = 0; x < dst.cols; ++x, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
    }
}
}  // namespace

Rect deviceBounds(cairo_t* cr, const Rect& rect) {
    double xs[4] = {rect.minX(), rect.maxX(), rect.minX(), rect.maxX()};
    double ys[4] = {rect.minY(), rect.minY(), rect.maxY(), rect.maxY()};
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool blurBackdrop(cairo_t* cr, const Rect& rect, double sigmaPoints, double pixelsPerPoint, const Color& tint,
                  BackdropImage& out) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || rect.width() <= 0 || rect.height() <= 0)
        return false;
    double offX = 0, offY = 0;
    cairo_surface_get_device_offset(target, &offX, &offY);
    // The region to blur: the rectangle's bounding box in device space.
    const Rect device = deviceBounds(cr, rect);
    const double x0 = device.minX(), y0 = device.minY(), x1 = device.maxX(), y1 = device.maxY();
    const int W = cairo_image_surface_get_width(target), H = cairo_image_surface_get_height(target);
    const double sigma = std::max(0.5, sigmaPoints * pixelsPerPoint);
    const int margin = static_cast<int>(std::ceil(3 * sigma));
    // Pixel rectangles in the surface: `inner` is what is painted back, `outer` feeds the blur.
    int ix0 = std::clamp(static_cast<int>(std::floor(x0 + offX)), 0, W), iy0 = std::clamp(static_cast<int>(std::floor(y0 + offY)), 0, H);
    int ix1 = std::clamp(static_cast<int>(std::ceil(x1 + offX)), 0, W), iy1 = std::clamp(static_cast<int>(std::ceil(y1 + offY)), 0, H);
    if (ix1 <= ix0 || iy1 <= iy0) return false;
    int ox0 = std::max(0, ix0 - margin), oy0 = std::max(0, iy0 - margin);
    int ox1 = std::min(W, ix1 + margin), oy1 = std::min(H, iy1 + margin);

    cairo_surface_flush(target);
    const int stride = cairo_image_surface_get_stride(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    if (!data) return false;
    cv::Mat whole(H, W, CV_8UC4, data, static_cast<size_t>(stride));

    // A wide blur runs on a reduced copy: the result is as smooth, at a fraction of the work. The
    // region is widened to a whole number of reduced pixels where it can be (reduction by whole
    // blocks is a plain average, much faster than a fractional one).
    const int factor = static_cast<int>(std::max(1.0, std::floor(sigma / 3)));
    auto widen = [factor](int& lo, int& hi, int limit) {
        int extra = (factor - (hi - lo) % factor) % factor;
        int grow = std::min(extra, limit - hi);
        hi += grow;
        lo -= std::min(extra - grow, lo);
    };
    if (factor > 1) widen(ox0, ox1, W), widen(oy0, oy1, H);
    cv::Mat region = whole(cv::Rect(ox0, oy0, ox1 - ox0, oy1 - oy0));
    cv::Mat reduced;
    if (factor > 1 && factor <= 64 && region.cols % factor == 0 && region.rows % factor == 0) {
        reduceInBlocks(region, factor, reduced);
    } else if (factor > 1) {
        cv::Size size(std::max(1, static_cast<int>(std::lround(double(region.cols) / factor))),
                      std::max(1, static_cast<int>(std::lround(double(region.rows) / factor))));
        cv::resize(region, reduced, size, 0, 0, cv::INTER_AREA);
        reduced.convertTo(reduced, CV_32FC4);
    } else {
        region.convertTo(reduced, CV_32FC4);
    }
    const double scaleX = double(region.cols) / reduced.cols, scaleY = double(region.rows) / reduced.rows;
    cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), sigma / scaleX, sigma / scaleY, cv::BORDER_REPLICATE);
    // The tint laid over it here, on the reduced copy: magnifying mixes neighbours linearly, so it
    // is the same as tinting every pixel of the magnified picture, at a fraction of the work.
    reduced.convertTo(reduced, CV_32F, 1 - tint.alpha);
    reduced += cv::Scalar(tint.blue * tint.alpha * 255, tint.green * tint.alpha * 255, tint.red * tint.alpha * 255, tint.alpha * 255);
    double leastAlpha = 255;
    {
        cv::Mat alpha;
        cv::extractChannel(reduced, alpha, 3);
        cv::minMaxLoc(alpha, &leastAlpha);
    }

    // Back to one pixel per device pixel over the inner rectangle only, rounded to 8 bits there.
    cv::Mat dst;
    cairo_surface_t* result = matSurface(ix1 - ix0, iy1 - iy0, dst);
    if (!result) return false;
    magnifyAndDither(reduced, scaleX, scaleY, ix0 - ox0, iy0 - oy0, ix0, iy0, dst);
    if (leastAlpha < 254.5) keepWithinAlpha(dst);
    cairo_surface_mark_dirty(result);
    out.reset(result, ix0 - offX, iy0 - offY);
    return true;
}

void paintBackdrop(cairo_t* cr, const BackdropImage& backdrop, double alpha, cairo_pattern_t* mask) {
    if (!backdrop.surface) return;
    if (mask) {
        // The picture placed in the current space (its pixels stay on the device's), masked there.
        cairo_matrix_t toPixels, shift;
        cairo_get_matrix(cr, &toPixels);
        cairo_matrix_init_translate(&shift, -backdrop.deviceX, -backdrop.deviceY);
        cairo_matrix_multiply(&toPixels, &toPixels, &shift);
        cairo_pattern_t* picture = cairo_pattern_create_for_surface(backdrop.surface);
        cairo_pattern_set_matrix(picture, &toPixels);
        cairo_save(cr);
        cairo_set_source(cr, picture);
        if (alpha < 1) {
            cairo_push_group(cr);
            cairo_mask(cr, mask);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        } else {
            cairo_mask(cr, mask);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(picture);
        return;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, backdrop.surface, backdrop.deviceX, backdrop.deviceY);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace kit
