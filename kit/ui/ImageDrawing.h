#pragma once
// Image plumbing shared by image views, buttons and the renderer (private to kit/ui).
#include <cairo.h>

#include <algorithm>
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

// System symbols: draws `name` into a 24 × 24 unit box with the current source; false if unknown.
bool drawSymbol(cairo_t* cr, const std::string& name);
bool hasSymbol(const std::string& name);

}  // namespace kit
