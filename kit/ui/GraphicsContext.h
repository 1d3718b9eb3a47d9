#pragma once
// The renderer's drawing context: private to kit/ui (it exposes Cairo, which only kit/ui links).
#include <cairo.h>

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"

namespace kit {

struct BackdropImage;

class GraphicsContext {
public:
    GraphicsContext(cairo_t* context, double scale) : cr(context), pixelsPerPoint(scale) {}
    cairo_t* cr;            // user space = the current layer's coordinates, in points
    double pixelsPerPoint;  // device pixels per point (the rendering scale)
    double opacity = 1;     // opacity to apply to drawn content (leaf layers skip groups)
    // While a visual-effect view draws: the blurred picture of what lies behind it (else null).
    const BackdropImage* backdrop = nullptr;
    // While a masked visual-effect view that draws nothing else draws: its mask as a pattern in
    // its space, which it paints through instead of painting into a group (else null).
    cairo_pattern_t* mask = nullptr;

    void setColor(const Color& c, double alpha = 1) const {
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha * opacity);
    }
};

}  // namespace kit
