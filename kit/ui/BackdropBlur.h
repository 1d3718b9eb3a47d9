#pragma once
// Private to kit/ui: the Gaussian blur of what lies behind a visual-effect view, taken from the
// renderer's target before the view draws.
#include <cairo.h>

#include "kit/graphics/Geometry.h"

namespace kit {

// A blurred copy of a region of the surface being drawn into, placed in device coordinates (a
// wide blur keeps a reduced copy, magnified when painted).
struct BackdropImage {
    cairo_surface_t* surface = nullptr;  // owned; ARGB32
    double deviceX = 0, deviceY = 0;     // where its top-left pixel lies in device space
    double scale = 1;                    // device pixels per pixel of `surface` (a reduced copy is magnified)
    BackdropImage() = default;
    BackdropImage(const BackdropImage&) = delete;
    BackdropImage& operator=(const BackdropImage&) = delete;
    ~BackdropImage();
    void reset(cairo_surface_t* s, double x, double y, double pixelScale);  // takes `s`
};

// The bounding box in device space of `rect`, given in the current user space of `cr`.
Rect deviceBounds(cairo_t* cr, const Rect& rect);

// Blurs the pixels under `rect` (in the current user space of `cr`) with a Gaussian of standard
// deviation `sigmaPoints` (in points; the context's `pixelsPerPoint` converts it). Pixels up to
// three deviations around the rectangle feed the blur, so its edges do not darken. Returns false
// (and leaves `out` empty) when the target is not an image surface or the region is off it.
bool blurBackdrop(cairo_t* cr, const Rect& rect, double sigmaPoints, double pixelsPerPoint, BackdropImage& out);

// Paints a backdrop made by blurBackdrop into the current clip, at its device position.
void paintBackdrop(cairo_t* cr, const BackdropImage& backdrop, double alpha);

}  // namespace kit
