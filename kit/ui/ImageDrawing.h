#pragma once
// Image plumbing shared by image views, buttons and the renderer (private to kit/ui).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "kit/ui/Image.h"

namespace kit {

class GraphicsContext;

// Draws `image` stretched into `dest` (points). Templates draw in `tint` (the image's own tint wins).
void drawImage(GraphicsContext& context, const Image& image, const Rect& dest, std::optional<Color> tint,
               bool treatAutomaticAsTemplate = false);

// A premultiplied ARGB32 surface from a straight-alpha RGBA bitmap (caller destroys it).
cairo_surface_t* surfaceFromBitmap(const Bitmap& bitmap);
// Straight-alpha RGBA from a premultiplied ARGB32 surface.
Bitmap bitmapFromSurface(cairo_surface_t* surface);

// Whether a device coordinate lies on a pixel boundary: within 1e-9 for what Cairo hands back
// (device offsets, clip rectangles); coordinates worked out through transforms pass 1e-6.
inline bool onPixelBoundary(double v, double tolerance = 1e-9) { return std::abs(v - std::round(v)) < tolerance; }
inline bool onPixelBoundaries(const Rect& r, double tolerance = 1e-9) {
    return onPixelBoundary(r.minX(), tolerance) && onPixelBoundary(r.minY(), tolerance) && onPixelBoundary(r.maxX(), tolerance) &&
           onPixelBoundary(r.maxY(), tolerance);
}

// Whole device pixels, [x0, x1) x [y0, y1).
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long area() const { return empty() ? 0 : long(x1 - x0) * (y1 - y0); }
    PixelBox intersected(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};
// The current clip of `cr` as boxes of whole device pixels, each cut to `within` (empty ones left
// out). False when the clip is not such rectangles (a soft edge, a rounded corner, a turn).
bool clipPixelBoxes(cairo_t* cr, const PixelBox& within, std::vector<PixelBox>& boxes);

// Runs body(begin, end) over the [0, rows) rows of a picture of `pixels` device pixels: a large
// one in up to four parts at once (a part every 64K pixels), the calling thread taking one (the
// drawing thread shares the machine with the camera's work, and one thread alone works through a
// large picture at a fraction of what the memory can take); a small one on the calling thread.
void inRowParts(int rows, long pixels, const std::function<void(int, int)>& body);

// System symbols: draws `name` into a 24 × 24 unit box with the current source; false if unknown.
bool drawSymbol(cairo_t* cr, const std::string& name);
bool hasSymbol(const std::string& name);

}  // namespace kit
