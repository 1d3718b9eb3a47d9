#pragma once
// Image plumbing shared by image views, buttons and the renderer (private to kit/ui).
#include <cairo.h>

#include <functional>
#include <optional>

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

// System symbols: draws `name` into a 24 × 24 unit box with the current source; false if unknown.
bool drawSymbol(cairo_t* cr, const std::string& name);
bool hasSymbol(const std::string& name);

}  // namespace kit
