#pragma once
// Private to kit/ui: the Gaussian blur of what lies behind a visual-effect view, taken from the
// renderer's target before the view draws.
#include <cairo.h>

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"

namespace kit {

// A blurred, tinted copy of a region of the surface being drawn into, one pixel per device pixel,
// placed in device coordinates.
struct BackdropImage {
    cairo_surface_t* surface = nullptr;  // owned; ARGB32
    double deviceX = 0, deviceY = 0;     // where its top-left pixel lies in device space
    BackdropImage() = default;
    BackdropImage(const BackdropImage&) = delete;
    BackdropImage& operator=(const BackdropImage&) = delete;
    ~BackdropImage();
    void reset(cairo_surface_t* s, double x, double y);  // takes `s`
};

// The bounding box in device space of `rect`, given in the current user space of `cr`.
Rect deviceBounds(cairo_t* cr, const Rect& rect);

// Blurs the pixels under `rect` (in the current user space of `cr`) with a Gaussian of standard
// deviation `sigmaPoints` (in points; the context's `pixelsPerPoint` converts it) and lays `tint`
// over them. Pixels up to three deviations around the rectangle feed the blur, so its edges do not
// darken. The blur and the tint are worked in floating point and dithered once into 8 bits, so
// that a shallow shading (a dark sky, a wall in shadow) stays smooth instead of breaking into
// bands a level apart. Returns false (and leaves `out` empty) when the target is not an image
// surface or the region is off it.
bool blurBackdrop(cairo_t* cr, const Rect& rect, double sigmaPoints, double pixelsPerPoint, const Color& tint,
                  BackdropImage& out);

// Paints a backdrop made by blurBackdrop into the current clip, at its device position, through
// `mask` (a pattern in the current space) when there is one.
void paintBackdrop(cairo_t* cr, const BackdropImage& backdrop, double alpha, cairo_pattern_t* mask = nullptr);

}  // namespace kit
