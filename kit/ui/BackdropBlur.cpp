#include "kit/ui/BackdropBlur.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kit {

BackdropImage::~BackdropImage() {
    if (surface) cairo_surface_destroy(surface);
}

void BackdropImage::reset(cairo_surface_t* s, double x, double y, double pixelScale) {
    if (surface) cairo_surface_destroy(surface);
    surface = s;
    deviceX = x;
    deviceY = y;
    scale = pixelScale;
}

namespace {
// A new ARGB32 surface of w x h and `mat` over its pixels; null when it cannot be made.
cairo_surface_t* matSurface(int w, int h, cv::Mat& mat) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    mat = cv::Mat(h, w, CV_8UC4, cairo_image_surface_get_data(s), static_cast<size_t>(cairo_image_surface_get_stride(s)));
    return s;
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

bool blurBackdrop(cairo_t* cr, const Rect& rect, double sigmaPoints, double pixelsPerPoint, BackdropImage& out) {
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
    // region is widened to a whole number of reduced pixels (reduction by whole blocks is a plain
    // average, much faster than a fractional one), and the reduced, blurred copy is kept as it is:
    // painting it magnified with bilinear filtering is the enlargement, done once, where it shows.
    const int factor = static_cast<int>(std::max(1.0, std::floor(sigma / 3)));
    auto widen = [factor](int& lo, int& hi, int limit) {
        int extra = (factor - (hi - lo) % factor) % factor;
        int grow = std::min(extra, limit - hi);
        hi += grow;
        lo -= std::min(extra - grow, lo);
        return (hi - lo) % factor == 0;
    };
    if (factor > 1 && widen(ox0, ox1, W) && widen(oy0, oy1, H)) {
        cv::Mat small;
        cairo_surface_t* result = matSurface((ox1 - ox0) / factor, (oy1 - oy0) / factor, small);
        if (!result) return false;
        cv::resize(whole(cv::Rect(ox0, oy0, ox1 - ox0, oy1 - oy0)), small, small.size(), 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(0, 0), sigma / factor, sigma / factor, cv::BORDER_REPLICATE);
        cairo_surface_mark_dirty(result);
        out.reset(result, ox0 - offX, oy0 - offY, factor);
        return true;
    }
    cv::Mat region = whole(cv::Rect(ox0, oy0, ox1 - ox0, oy1 - oy0));
    cv::Mat blurred;
    if (factor > 1) {  // a region too small to widen: a fractional reduction and enlargement
        cv::Mat small;
        cv::Size smallSize(std::max(1, static_cast<int>(std::lround(double(region.cols) / factor))),
                           std::max(1, static_cast<int>(std::lround(double(region.rows) / factor))));
        cv::resize(region, small, smallSize, 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(0, 0), sigma / factor, sigma / factor, cv::BORDER_REPLICATE);
        cv::resize(small, blurred, region.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        cv::GaussianBlur(region, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    }

    cv::Mat dst;
    cairo_surface_t* result = matSurface(ix1 - ix0, iy1 - iy0, dst);
    if (!result) return false;
    blurred(cv::Rect(ix0 - ox0, iy0 - oy0, dst.cols, dst.rows)).copyTo(dst);
    cairo_surface_mark_dirty(result);
    out.reset(result, ix0 - offX, iy0 - offY, 1);
    return true;
}

void paintBackdrop(cairo_t* cr, const BackdropImage& backdrop, double alpha) {
    if (!backdrop.surface) return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, backdrop.deviceX, backdrop.deviceY);
    if (backdrop.scale != 1) cairo_scale(cr, backdrop.scale, backdrop.scale);
    cairo_set_source_surface(cr, backdrop.surface, 0, 0);
    if (backdrop.scale != 1) {
        // Magnified as the reduced copy's own edge continues (the blur replicated it too).
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    }
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace kit
