#include "kit/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kit/foundation/Parallel.h"
#include "kit/ui/BackdropBlur.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/View.h"
#include "kit/ui/VisualEffectView.h"
#include "kit/ui/Window.h"

namespace kit {

struct Renderer::Impl {
    // Bitmap contents converted to Cairo surfaces, per bitmap object.
    struct Converted {
        std::shared_ptr<const Bitmap> bitmap;
        cairo_surface_t* surface = nullptr;
        bool used = false;
    };
    std::map<const Bitmap*, Converted> converted;

    ~Impl() {
        for (auto& [k, c] : converted) cairo_surface_destroy(c.surface);
    }

    cairo_surface_t* surfaceFor(const std::shared_ptr<const Bitmap>& bitmap) {
        auto& c = converted[bitmap.get()];
        if (!c.surface) {
            c.bitmap = bitmap;
            c.surface = surfaceFromBitmap(*bitmap);
        }
        c.used = true;
        return c.surface;
    }

    void sweep() {
        for (auto it = converted.begin(); it != converted.end();) {
            if (!it->second.used) {
                cairo_surface_destroy(it->second.surface);
                it = converted.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
    }

    void draw(GraphicsContext& ctx, const Layer& model);
    void drawContentShadow(GraphicsContext& ctx, const Layer& model, const cairo_matrix_t& parentMatrix);

    // The layer being drawn for its own content-shaped shadow, which that pass must not draw again.
    const Layer* shadowPass = nullptr;
    // Whether large group composites are shared out among the worker threads.
    bool parallelCompositing = true;
};

namespace {

// Paints a popped group onto the current target with `alpha` as one Cairo paint would, with the
// rows shared out among the process's worker threads: only where that gives the same pixels (both
// ARGB32 image surfaces, the group unscaled on the device at a whole-pixel offset, the clip
// whole-pixel rectangles) and the area is large enough to be worth it. False: nothing was painted.
bool paintGroupInParts(cairo_t* cr, cairo_pattern_t* group, double alpha) {
    cairo_surface_t* src = nullptr;
    cairo_surface_t* dst = cairo_get_group_target(cr);
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_pattern_get_surface(group, &src) != CAIRO_STATUS_SUCCESS)
        return false;
    for (cairo_surface_t* s : {src, dst})
        if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
            return false;
    cairo_matrix_t pm, ctm;
    cairo_pattern_get_matrix(group, &pm);
    cairo_get_matrix(cr, &ctm);
    if (pm.xx != ctm.xx || pm.yx != ctm.yx || pm.xy != ctm.xy || pm.yy != ctm.yy || pm.x0 != ctm.x0 || pm.y0 != ctm.y0 ||
        ctm.xy != 0 || ctm.yx != 0 || cairo_pattern_get_filter(group) != CAIRO_FILTER_GOOD ||
        cairo_pattern_get_extend(group) != CAIRO_EXTEND_NONE)
        return false;
    double sox, soy, dox, doy;
    cairo_surface_get_device_offset(src, &sox, &soy);
    cairo_surface_get_device_offset(dst, &dox, &doy);
    if (!onPixelBoundary(sox) || !onPixelBoundary(soy) || !onPixelBoundary(dox) || !onPixelBoundary(doy)) return false;
    const int sx = static_cast<int>(std::lround(sox)), sy = static_cast<int>(std::lround(soy));
    const int dx = static_cast<int>(std::lround(dox)), dy = static_cast<int>(std::lround(doy));
    // Device space: the clip's rectangles within both surfaces.
    std::vector<PixelBox> boxes;
    const bool representable = clipPixelBoxes(
        cr,
        {std::max(-sx, -dx), std::max(-sy, -dy),
         std::min(cairo_image_surface_get_width(src) - sx, cairo_image_surface_get_width(dst) - dx),
         std::min(cairo_image_surface_get_height(src) - sy, cairo_image_surface_get_height(dst) - dy)},
        boxes);
    long area = 0;
    for (const PixelBox& b : boxes) area += long(b.x1 - b.x0) * (b.y1 - b.y0);
    if (!representable || area < 256 * 1024) return false;
    // Parts of about 64 rows.
    std::vector<PixelBox> parts;
    for (const PixelBox& b : boxes)
        for (int y = b.y0; y < b.y1; y += 64) parts.push_back({b.x0, y, b.x1, std::min(b.y1, y + 64)});
    cairo_surface_flush(src);
    cairo_surface_flush(dst);
    uint8_t* const sdata = cairo_image_surface_get_data(src);
    uint8_t* const ddata = cairo_image_surface_get_data(dst);
    const int sstride = cairo_image_surface_get_stride(src), dstride = cairo_image_surface_get_stride(dst);
    const int sw = cairo_image_surface_get_width(src), dw = cairo_image_surface_get_width(dst);
    // Four at a time at most: the drawing thread shares the machine with the camera's work.
    constexpr int kAtOnce = 4;
    const int count = static_cast<int>(parts.size());
    parallelChunks(count, std::min(count, kAtOnce), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const PixelBox& p = parts[static_cast<size_t>(i)];
            const int rows = p.y1 - p.y0;
            // Surfaces of this part's own over the rows (Cairo's objects are not shared between threads).
            cairo_surface_t* to = cairo_image_surface_create_for_data(ddata + static_cast<size_t>(p.y0 + dy) * dstride,
                                                                      CAIRO_FORMAT_ARGB32, dw, rows, dstride);
            cairo_surface_t* from = cairo_image_surface_create_for_data(sdata + static_cast<size_t>(p.y0 + sy) * sstride,
                                                                        CAIRO_FORMAT_ARGB32, sw, rows, sstride);
            cairo_t* c = cairo_create(to);
            cairo_rectangle(c, p.x0 + dx, 0, p.x1 - p.x0, rows);
            cairo_clip(c);
            cairo_set_source_surface(c, from, dx - sx, 0);
            cairo_paint_with_alpha(c, alpha);
            cairo_destroy(c);
            cairo_surface_destroy(from);
            cairo_surface_destroy(to);
        }
    });
    cairo_surface_mark_dirty(dst);
    return true;
}

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void appendPath(cairo_t* cr, const BezierPath& path) {
    for (auto& e : path.elements()) {
        switch (e.op) {
            case BezierPath::Op::move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
            case BezierPath::Op::line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
            case BezierPath::Op::curve:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case BezierPath::Op::close: cairo_close_path(cr); break;
        }
    }
}

void setStrokeStyle(cairo_t* cr, const ShapeLayer& s) {
    cairo_set_line_width(cr, s.lineWidth);
    cairo_set_line_cap(cr, s.lineCap == LineCap::round ? CAIRO_LINE_CAP_ROUND
                           : s.lineCap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.lineJoin == LineJoin::round ? CAIRO_LINE_JOIN_ROUND
                            : s.lineJoin == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
}

void drawShape(GraphicsContext& ctx, const ShapeLayer& s) {
    if (!s.path || s.path->isEmpty()) return;
    cairo_t* cr = ctx.cr;
    if (s.fillColor && s.fillColor->alpha > 0) {
        appendPath(cr, *s.path);
        ctx.setColor(*s.fillColor);
        cairo_fill(cr);
    }
    if (s.strokeColor && s.strokeColor->alpha > 0 && s.lineWidth > 0 && s.strokeEnd > s.strokeStart) {
        setStrokeStyle(cr, s);
        ctx.setColor(*s.strokeColor);
        if (s.strokeStart <= 0 && s.strokeEnd >= 1) {
            appendPath(cr, *s.path);
        } else {
            for (auto& line : s.path->trimmed(s.strokeStart, s.strokeEnd)) {
                cairo_move_to(cr, line.points[0].x, line.points[0].y);
                for (size_t i = 1; i < line.points.size(); ++i) cairo_line_to(cr, line.points[i].x, line.points[i].y);
            }
        }
        cairo_stroke(cr);
    }
}

void drawGradient(GraphicsContext& ctx, const GradientLayer& g, const Rect& b) {
    if (g.colors.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(b.minX() + g.startPoint.x * b.width(), b.minY() + g.startPoint.y * b.height(),
                                                     b.minX() + g.endPoint.x * b.width(), b.minY() + g.endPoint.y * b.height());
    size_t n = g.colors.size();
    for (size_t i = 0; i < n; ++i) {
        double loc = i < g.locations.size() ? g.locations[i] : (n == 1 ? 0 : static_cast<double>(i) / (n - 1));
        auto& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, loc, c.red, c.green, c.blue, c.alpha * ctx.opacity);
    }
    cairo_set_source(ctx.cr, p);
    roundedRectPath(ctx.cr, b, g.cornerRadius());
    cairo_fill(ctx.cr);
    cairo_pattern_destroy(p);
}

// A soft shadow approximated by stacked, growing translucent copies of the shape.
void drawShadow(GraphicsContext& ctx, const Layer& l, const Rect& b, const ShapeLayer* shape) {
    cairo_t* cr = ctx.cr;
    Color c = l.shadowColor();
    double alpha = c.alpha * l.shadowOpacity() * ctx.opacity;
    double radius = std::max(0.0, l.shadowRadius());
    int steps = radius > 0 ? std::clamp(static_cast<int>(radius), 2, 6) : 1;
    cairo_save(cr);
    cairo_translate(cr, l.shadowOffset().width, l.shadowOffset().height);
    for (int i = steps; i >= 1; --i) {
        double grow = radius * i / steps;
        double a = alpha / steps;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, a);
        if (shape && shape->path) {
            appendPath(cr, *shape->path);
            if (grow > 0) {
                cairo_set_line_width(cr, grow * 2);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke_preserve(cr);
            }
            if (shape->fillColor) cairo_fill(cr);
            else cairo_new_path(cr);
        } else {
            roundedRectPath(cr, b.insetBy(-grow, -grow), l.cornerRadius() + grow);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

Rect gravityRect(ContentsGravity g, const Rect& b, double w, double h) {
    if (w <= 0 || h <= 0) return b;
    double sx = b.width() / w, sy = b.height() / h;
    switch (g) {
        case ContentsGravity::resize: return b;
        case ContentsGravity::resizeAspect: {
            double k = std::min(sx, sy);
            return Rect(b.midX() - w * k / 2, b.midY() - h * k / 2, w * k, h * k);
        }
        case ContentsGravity::resizeAspectFill: {
            double k = std::max(sx, sy);
            return Rect(b.midX() - w * k / 2, b.midY() - h * k / 2, w * k, h * k);
        }
        case ContentsGravity::center: return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    }
    return b;
}

cairo_matrix_t toCairo(const AffineTransform& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return cm;
}

// Whether `r` (layer coordinates) can be seen inside the current clip.
bool visibleInClip(cairo_t* cr, const Rect& r) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return !(r.maxX() < x0 || r.minX() > x1 || r.maxY() < y0 || r.minY() > y1);
}

// A mask that draws nothing outside its own bounds hides everything beyond them, so the groups
// of a masked layer need only cover the mask's pixels (a group otherwise spans the whole clip,
// often the window). The clip is widened to whole device pixels: it cuts nothing the mask shows.
void clipToMaskExtent(cairo_t* cr, const Layer* mask) {
    if (!mask) return;
    auto presentation = mask->presentationLayer();
    const Layer& m = *presentation;
    if (!m.sublayers().empty() || m.shadowOpacity() > 0 || dynamic_cast<const ShapeLayer*>(&m) ||
        (m.contents() && !m.contents()->empty()) || m.contentsFrame() || m.owningView())
        return;
    cairo_save(cr);
    cairo_matrix_t mm = toCairo(m.transformToSuperlayer());
    cairo_transform(cr, &mm);
    Rect device = deviceBounds(cr, m.bounds());
    cairo_restore(cr);
    double x0 = std::floor(device.minX()), y0 = std::floor(device.minY());
    double x1 = std::ceil(device.maxX()), y1 = std::ceil(device.maxY());
    if (!(x1 > x0 && y1 > y0)) x1 = x0, y1 = y0;  // an empty or degenerate mask shows nothing
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_restore(cr);
    cairo_clip(cr);
}

// A mask that is a plain gradient layer (nothing else drawn, opaque, square, its bounds on whole
// device pixels, to which clipToMaskExtent has clipped) as the gradient pattern itself, in the
// current space: masking with it gives what masking with the layer drawn into a group gives,
// without making and filling the group. Null otherwise (the caller owns the pattern).
cairo_pattern_t* plainGradientMask(cairo_t* cr, const Layer& model) {
    auto presentation = model.presentationLayer();
    const Layer& m = *presentation;
    const auto* g = dynamic_cast<const GradientLayer*>(&m);
    if (!g || g->colors.empty() || m.isHidden() || m.opacity() < 1 || !model.sublayers().empty() || m.mask() ||
        m.cornerRadius() > 0 || m.backgroundColor().alpha > 0 || m.borderWidth() > 0 || m.shadowOpacity() > 0 ||
        (m.contents() && !m.contents()->empty()) || m.contentsFrame() || m.owningView())
        return nullptr;
    cairo_matrix_t toMask = toCairo(m.transformToSuperlayer());
    cairo_save(cr);
    cairo_transform(cr, &toMask);
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    const Rect b = m.bounds();
    const Rect d = deviceBounds(cr, b);
    cairo_restore(cr);
    if (device.xy != 0 || device.yx != 0 || !onPixelBoundaries(d, 1e-6) ||
        cairo_matrix_invert(&toMask) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_pattern_t* p = cairo_pattern_create_linear(b.minX() + g->startPoint.x * b.width(), b.minY() + g->startPoint.y * b.height(),
                                                     b.minX() + g->endPoint.x * b.width(), b.minY() + g->endPoint.y * b.height());
    const size_t n = g->colors.size();
    for (size_t i = 0; i < n; ++i) {
        double loc = i < g->locations.size() ? g->locations[i] : (n == 1 ? 0 : static_cast<double>(i) / (n - 1));
        const auto& c = g->colors[i];
        cairo_pattern_add_color_stop_rgba(p, loc, c.red, c.green, c.blue, c.alpha);
    }
    // From the layer's space (where it masks) to the mask's (where the gradient lies).
    cairo_pattern_set_matrix(p, &toMask);
    return p;
}

// Whether `model` and its sublayers (within `depth` levels) draw nothing at all.
bool drawsNothing(const Layer& model, int depth) {
    auto presentation = model.presentationLayer();
    const Layer& l = *presentation;
    if (l.isHidden() || l.opacity() <= 0.001) return true;
    const View* view = l.owningView();
    if (l.backgroundColor().alpha > 0 || (l.borderWidth() > 0 && l.borderColor().alpha > 0) || l.shadowOpacity() > 0 ||
        (l.contents() && !l.contents()->empty()) || l.contentsFrame() || dynamic_cast<const ShapeLayer*>(&l) ||
        dynamic_cast<const GradientLayer*>(&l) || (view && (view->hasContents() || view->hasOverlay())))
        return false;
    if (model.sublayers().empty()) return true;
    return depth > 0 && std::all_of(model.sublayers().begin(), model.sublayers().end(),
                                    [depth](auto& sl) { return drawsNothing(*sl, depth - 1); });
}

// Whether `sublayer` (drawn in the current space of `cr`) paints every device pixel of `pixels`
// opaquely, before anything of it could read what lies below: with its own untransformed, fully
// opaque, square-cornered background, or through one of its sublayers that does so when it is a
// plain container around them (untransformed, opaque, no mask, no backdrop, no clip that cuts
// `pixels`), as a screen's view holding a full-screen opaque view is.
bool paintsOverOpaquely(cairo_t* cr, const Layer& sublayer, double x0, double y0, double x1, double y1, int depth = 0) {
    auto presentation = sublayer.presentationLayer();
    const Layer& s = *presentation;
    if (s.isHidden() || s.opacity() < 1 || s.mask() || s.cornerRadius() > 0 || dynamic_cast<const ShapeLayer*>(&s) ||
        dynamic_cast<const GradientLayer*>(&s) || dynamic_cast<const VisualEffectView*>(s.owningView()))
        return false;
    AffineTransform t = s.transformToSuperlayer();
    if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return false;
    cairo_save(cr);
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr, &m);
    const Rect device = deviceBounds(cr, s.bounds());
    const bool within = device.minX() <= x0 && device.minY() <= y0 && device.maxX() >= x1 && device.maxY() >= y1;
    bool covers = s.backgroundColor().alpha >= 1 && within;
    if (!covers && depth < 4 && (within || !s.masksToBounds()))
        for (auto& sl : s.sublayers())
            if ((covers = paintsOverOpaquely(cr, *sl, x0, y0, x1, y1, depth + 1))) break;
    cairo_restore(cr);
    return covers;
}

// Whether a sublayer of `model` paints over all of `rect` (in the current space), so that a fill
// of `rect` would be hidden. The fill's pixels are those it touches at all (widened to whole
// pixels), so no edge pixel keeps a trace of it.
// Only where every clip in force cuts along whole pixels: a soft clip edge (a rounded corner, a
// fractional side) lets part of the fill through beneath the sublayer, so it must stay.
bool hiddenBySublayer(cairo_t* cr, const Layer& model, const Rect& rect) {
    if (model.sublayers().empty()) return false;
    const Rect d = deviceBounds(cr, rect);
    const double x0 = std::floor(d.minX()), y0 = std::floor(d.minY()), x1 = std::ceil(d.maxX()), y1 = std::ceil(d.maxY());
    auto presentation = model.presentationLayer();
    if (presentation->masksToBounds() &&
        (presentation->cornerRadius() > 0 || !onPixelBoundaries(d, 1e-6)))
        return false;
    bool covered = false;
    for (auto& sl : model.sublayers())
        if ((covered = paintsOverOpaquely(cr, *sl, x0, y0, x1, y1))) break;
    if (!covered) return false;
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    bool sharp = clips->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; sharp && i < clips->num_rectangles; ++i) {
        const Rect c = deviceBounds(cr, Rect(clips->rectangles[i].x, clips->rectangles[i].y, clips->rectangles[i].width,
                                             clips->rectangles[i].height));
        sharp = onPixelBoundaries(c, 1e-6);
    }
    cairo_rectangle_list_destroy(clips);
    return sharp;
}

// Whether `layer` or a sublayer of it within `depth` levels reads what lies behind it (a
// visual-effect view's backdrop), or may (deeper than that).
bool readsBackdrop(const Layer& layer, int depth) {
    if (dynamic_cast<const VisualEffectView*>(layer.owningView())) return true;
    if (layer.sublayers().empty()) return false;
    if (depth <= 0) return true;
    return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [depth](auto& sl) { return readsBackdrop(*sl, depth - 1); });
}

// The whole device pixels inside `r` (the current space; axis-aligned on the device).
PixelBox pixelsInside(cairo_t* cr, const Rect& r) {
    const Rect d = deviceBounds(cr, r);
    constexpr double e = 1e-6;
    return {static_cast<int>(std::ceil(d.minX() - e)), static_cast<int>(std::ceil(d.minY() - e)),
            static_cast<int>(std::floor(d.maxX() + e)), static_cast<int>(std::floor(d.maxY() + e))};
}

// The largest box of whole device pixels that `sublayer` (drawn in the current space of `cr`)
// paints opaquely before anything of it reads what lies below: its own opaque, square-cornered
// background, contents its view declares opaque (less a few pixels along their sides, where
// filtering a picture may soften it), or such a box of a sublayer of a plain container (opaque,
// untransformed, no mask), within its bounds when it clips to them. Empty when there is none.
PixelBox opaqueCover(cairo_t* cr, const Layer& sublayer, int depth = 0) {
    auto presentation = sublayer.presentationLayer();
    const Layer& s = *presentation;
    if (s.isHidden() || s.opacity() < 1 || s.mask() || dynamic_cast<const ShapeLayer*>(&s) ||
        dynamic_cast<const GradientLayer*>(&s) || dynamic_cast<const VisualEffectView*>(s.owningView()))
        return {};
    AffineTransform t = s.transformToSuperlayer();
    if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return {};
    cairo_save(cr);
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr, &m);
    PixelBox best;
    const bool square = s.cornerRadius() <= 0;
    if (s.backgroundColor().alpha >= 1 && square) best = pixelsInside(cr, s.bounds());
    if (const View* view = s.owningView(); view && view->hasContents())
        if (auto r = view->opaqueContentsRect()) {
            PixelBox c = pixelsInside(cr, *r);
            c = {c.x0 + 4, c.y0 + 4, c.x1 - 4, c.y1 - 4};
            if (c.area() > best.area()) best = c;
        }
    if (depth < 4 && (square || !s.masksToBounds())) {
        const PixelBox bounds = pixelsInside(cr, s.bounds());
        for (auto& sl : s.sublayers()) {
            if (sl->zPosition() != 0 || readsBackdrop(*sl, 4)) break;  // later ones may be drawn after it
            PixelBox c = opaqueCover(cr, *sl, depth + 1);
            if (s.masksToBounds()) c = c.intersected(bounds);
            if (c.area() > best.area()) best = c;
        }
    }
    cairo_restore(cr);
    return best;
}

// Clips out of the current clip the pixels that sublayers of `model` paint opaquely over (see
// opaqueCover), so that a fill of the layer's background under them is left out: it would be
// hidden. The sublayers are taken in drawing order up to the first that reads what lies behind
// it, which must see the background. False when there is nothing to clip out.
bool clipOutOpaqueSublayers(cairo_t* cr, const Layer& model) {
    const auto& sublayers = model.sublayers();
    if (sublayers.size() < 2) return false;  // one that covers everything is found by hiddenBySublayer
    cairo_region_t* covered = cairo_region_create();
    for (auto& sl : sublayers) {
        if (sl->zPosition() != 0 || readsBackdrop(*sl, 4)) break;
        const PixelBox c = opaqueCover(cr, *sl);
        if (c.area() < 64 * 64) continue;  // not worth a hole in the clip
        const cairo_rectangle_int_t r{c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0};
        cairo_region_union_rectangle(covered, &r);
    }
    const int count = cairo_region_num_rectangles(covered);
    if (count > 0) {
        // Everything the clip lets through, less the covered pixels (the even-odd rule).
        double x0, y0, x1, y1;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        x0 = std::floor(x0) - 1, y0 = std::floor(y0) - 1, x1 = std::ceil(x1) + 1, y1 = std::ceil(y1) + 1;
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        for (int i = 0; i < count; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(covered, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_restore(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    cairo_region_destroy(covered);
    return count > 0;
}

}  // namespace

// The shadow of a layer with neither a background nor a shape follows what the layer draws (its
// contents, its view's drawing, its sublayers), not its bounds: a round icon on a clear button
// casts a round shadow. The layer is drawn into a scratch surface around its bounds; that alpha,
// blurred by the shadow radius, is painted in the shadow colour at the shadow offset.
void Renderer::Impl::drawContentShadow(GraphicsContext& ctx, const Layer& model, const cairo_matrix_t& parentMatrix) {
    auto presentation = model.presentationLayer();
    const Layer& l = *presentation;
    cairo_t* cr = ctx.cr;
    const double sigma = std::max(0.0, l.shadowRadius()) / 2 * ctx.pixelsPerPoint;
    const double reach = std::ceil(3 * sigma) + 1;
    const Size offset = l.shadowOffset();
    // The layer's bounds in device space (the current space is the layer's), grown by the blur.
    const Rect device = deviceBounds(cr, l.bounds());
    const double fx0 = std::floor(device.minX() - reach), fy0 = std::floor(device.minY() - reach);
    const int w = static_cast<int>(std::ceil(device.maxX() + reach) - fx0);
    const int h = static_cast<int>(std::ceil(device.maxY() + reach) - fy0);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;

    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(scratch) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(scratch);
        return;
    }
    cairo_t* sc = cairo_create(scratch);
    cairo_matrix_t shifted = parentMatrix;
    shifted.x0 -= fx0;
    shifted.y0 -= fy0;
    cairo_set_matrix(sc, &shifted);
    GraphicsContext scratchCtx(sc, ctx.pixelsPerPoint);
    const Layer* outer = shadowPass;
    shadowPass = &model;
    draw(scratchCtx, model);
    shadowPass = outer;
    cairo_destroy(sc);
    cairo_surface_flush(scratch);

    cv::Mat argb(h, w, CV_8UC4, cairo_image_surface_get_data(scratch), static_cast<size_t>(cairo_image_surface_get_stride(scratch)));
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(mask);
        cv::Mat alpha(h, w, CV_8UC1, cairo_image_surface_get_data(mask), static_cast<size_t>(cairo_image_surface_get_stride(mask)));
        cv::extractChannel(argb, alpha, 3);  // ARGB32 is B, G, R, A in memory
        if (sigma > 0.3) cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
        cairo_surface_mark_dirty(mask);
        // The offset is in the layer's space; in device space it goes through the current matrix.
        double dx = offset.width, dy = offset.height;
        cairo_user_to_device_distance(cr, &dx, &dy);
        const Color c = l.shadowColor();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * l.shadowOpacity() * ctx.opacity);
        cairo_mask_surface(cr, mask, fx0 + dx, fy0 + dy);
        cairo_restore(cr);
    }
    cairo_surface_destroy(mask);
    cairo_surface_destroy(scratch);
}

void Renderer::Impl::draw(GraphicsContext& ctx, const Layer& model) {
    auto presentation = model.presentationLayer();
    const Layer& l = *presentation;
    if (l.isHidden() || l.opacity() <= 0.001) return;
    cairo_t* cr = ctx.cr;
    cairo_save(cr);
    cairo_matrix_t parentMatrix;
    cairo_get_matrix(cr, &parentMatrix);
    cairo_matrix_t m = toCairo(l.transformToSuperlayer());
    cairo_transform(cr, &m);
    Rect b = l.bounds();
    const auto& sublayers = model.sublayers();
    const ShapeLayer* shape = dynamic_cast<const ShapeLayer*>(&l);
    const GradientLayer* gradient = dynamic_cast<const GradientLayer*>(&l);
    const View* view = l.owningView();
    auto contents = l.contents();
    bool viewContents = view && view->hasContents();

    // Cull layers entirely outside the clip when nothing can reach beyond their bounds.
    if (l.masksToBounds() && !visibleInClip(cr, b.insetBy(-l.borderWidth(), -l.borderWidth()))) {
        cairo_restore(cr);
        return;
    }

    // A visual-effect view blurs what has been drawn under it so far; taken before a group starts,
    // so that a masked or translucent effect view still sees the content behind it.
    BackdropImage backdrop;
    bool hasBackdrop = false;
    const Color bg = l.backgroundColor();
    if (viewContents)
        if (auto* effectView = dynamic_cast<const VisualEffectView*>(view); effectView && effectView->blurSigma() > 0)
            hasBackdrop = blurBackdrop(cr, b, effectView->blurSigma(), ctx.pixelsPerPoint,
                                       effectView->tintColorForEffect(), backdrop);

    double parentOpacity = ctx.opacity;
    // A visual-effect view that draws nothing but its frost, masked by a plain gradient, paints the
    // frost through the gradient rather than into a group that the gradient then masks.
    cairo_pattern_t* frostMask = nullptr;
    if (l.mask() && hasBackdrop && parentOpacity * l.opacity() >= 1 && bg.alpha <= 0 && l.borderWidth() <= 0 &&
        l.shadowOpacity() <= 0 && !contents && !l.contentsFrame() && !view->hasOverlay() &&
        std::all_of(sublayers.begin(), sublayers.end(), [](auto& sl) { return drawsNothing(*sl, 4); }))
        frostMask = plainGradientMask(cr, *l.mask());
    // Layers with several drawn parts are composited as a group so their opacity applies once.
    bool group = (l.opacity() < 1 && (!sublayers.empty() || l.borderWidth() > 0)) || (l.mask() && !frostMask);
    if (frostMask) clipToMaskExtent(cr, l.mask().get());
    if (group) {
        clipToMaskExtent(cr, l.mask().get());
        cairo_push_group(cr);
        ctx.opacity = 1;
    } else {
        ctx.opacity = parentOpacity * l.opacity();
    }

    if (l.shadowOpacity() > 0 && shadowPass != &model) {
        if (shape || bg.alpha > 0) drawShadow(ctx, l, b, shape);
        else drawContentShadow(ctx, model, parentMatrix);
    }
    if (bg.alpha > 0 && !hiddenBySublayer(cr, model, b)) {
        cairo_save(cr);
        clipOutOpaqueSublayers(cr, model);
        roundedRectPath(cr, b, l.cornerRadius());
        ctx.setColor(bg);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    bool clip = l.masksToBounds();
    if (clip) {
        cairo_save(cr);
        roundedRectPath(cr, b, l.cornerRadius());
        cairo_clip(cr);
    }
    if (gradient) drawGradient(ctx, *gradient, b);
    auto paintSurface = [&](cairo_surface_t* surface, int w, int h) {
        Rect r = gravityRect(l.contentsGravity(), b, w, h);
        cairo_save(cr);
        cairo_translate(cr, r.minX(), r.minY());
        cairo_scale(cr, r.width() / w, r.height() / h);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr, ctx.opacity);
        cairo_restore(cr);
    };
    if (auto frame = l.contentsFrame()) {
        cairo_surface_t* surface = nullptr;
        int stride = static_cast<int>(frame->bytesPerRow);
        if (frame->format == ContentsFrame::Format::bgra8Premultiplied && stride % 4 == 0) {
            // Cairo's ARGB32 is B, G, R, A in memory on little-endian machines: wrap, do not copy.
            surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(frame->pixels), CAIRO_FORMAT_ARGB32,
                                                          frame->width, frame->height, stride);
        } else {
            Bitmap copy(frame->width, frame->height);
            for (int y = 0; y < frame->height; ++y) {
                const uint8_t* src = frame->pixels + static_cast<size_t>(y) * frame->bytesPerRow;
                uint8_t* dst = copy.row(y);
                for (int x = 0; x < frame->width; ++x, src += 4, dst += 4) {
                    bool bgra = frame->format == ContentsFrame::Format::bgra8Premultiplied;
                    dst[0] = bgra ? src[2] : src[0];
                    dst[1] = src[1];
                    dst[2] = bgra ? src[0] : src[2];
                    dst[3] = src[3];
                }
            }
            surface = surfaceFromBitmap(copy);
        }
        paintSurface(surface, frame->width, frame->height);
        cairo_surface_destroy(surface);
    } else if (contents && !contents->empty()) {
        paintSurface(surfaceFor(contents), contents->width, contents->height);
    }
    if (viewContents) {
        ctx.backdrop = hasBackdrop ? &backdrop : nullptr;
        ctx.mask = frostMask;
        view->drawContents(ctx);
        ctx.backdrop = nullptr;
        ctx.mask = nullptr;
    }
    if (shape) drawShape(ctx, *shape);

    if (!sublayers.empty()) {
        bool flat = std::all_of(sublayers.begin(), sublayers.end(), [](auto& sl) { return sl->zPosition() == 0; });
        if (flat) {
            for (auto& sl : sublayers) draw(ctx, *sl);
        } else {
            std::vector<const Layer*> order;
            for (auto& sl : sublayers) order.push_back(sl.get());
            std::stable_sort(order.begin(), order.end(), [](auto a, auto c) { return a->zPosition() < c->zPosition(); });
            for (auto sl : order) draw(ctx, *sl);
        }
    }
    if (view && view->hasOverlay()) view->drawOverlay(ctx);
    if (clip) cairo_restore(cr);
    // The border lies above the content and the sublayers.
    if (l.borderWidth() > 0 && l.borderColor().alpha > 0) {
        double w = l.borderWidth();
        roundedRectPath(cr, b.insetBy(w / 2, w / 2), std::max(0.0, l.cornerRadius() - w / 2));
        cairo_set_line_width(cr, w);
        ctx.setColor(l.borderColor());
        cairo_stroke(cr);
    }
    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        double alpha = parentOpacity * l.opacity();
        if (auto mask = l.mask()) {
            cairo_pattern_t* maskPattern = plainGradientMask(cr, *mask);
            if (!maskPattern) {
                cairo_push_group(cr);
                GraphicsContext maskCtx(cr, ctx.pixelsPerPoint);
                draw(maskCtx, *mask);
                maskPattern = cairo_pop_group(cr);
            }
            if (alpha < 1) {
                cairo_push_group(cr);
                cairo_set_source(cr, content);
                cairo_mask(cr, maskPattern);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, alpha);
            } else {
                cairo_set_source(cr, content);
                cairo_mask(cr, maskPattern);
            }
            cairo_pattern_destroy(maskPattern);
        } else if (!parallelCompositing || !paintGroupInParts(cr, content, alpha)) {
            cairo_set_source(cr, content);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_pattern_destroy(content);
    }
    if (frostMask) cairo_pattern_destroy(frostMask);
    ctx.opacity = parentOpacity;
    cairo_restore(cr);
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
void Renderer::setParallelCompositing(bool on) { impl_->parallelCompositing = on; }
Renderer::~Renderer() = default;

void Renderer::renderInto(Window& window, double scale, uint8_t* pixels, int width, int height, int stride) {
    window.layoutAndDisplayIfNeeded();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // The window's own position on the screen is the origin.
    Rect f = window.frame();
    cairo_translate(cr, -f.minX(), -f.minY());
    // The frame starts black, unless the window (or a view filling it) paints all of it anyway.
    bool covered = paintsOverOpaquely(cr, *window.layer(), 0, 0, width, height);
    if (!covered && window.layer()->transformToSuperlayer() == AffineTransform::translation(f.minX(), f.minY())) {
        cairo_save(cr);
        cairo_translate(cr, f.minX(), f.minY());
        const Rect all(0, 0, width / scale, height / scale);
        covered = !window.layer()->isHidden() && window.layer()->opacity() >= 1 && !window.layer()->mask() &&
                  hiddenBySublayer(cr, *window.layer(), all);
        cairo_restore(cr);
    }
    if (!covered) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    GraphicsContext ctx(cr, scale);
    impl_->draw(ctx, *window.layer());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    impl_->sweep();
}

Bitmap Renderer::render(Window& window, double scale) {
    int w = std::max(1, static_cast<int>(std::lround(window.bounds().width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(window.bounds().height() * scale)));
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    std::vector<uint8_t> data(static_cast<size_t>(stride) * h);
    renderInto(window, scale, data.data(), w, h, stride);
    cairo_surface_t* s = cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    Bitmap b = bitmapFromSurface(s);
    cairo_surface_destroy(s);
    return b;
}

Bitmap Renderer::render(View& view, double scale) {
    if (Window* w = view.window()) w->layoutAndDisplayIfNeeded();
    else view.layoutIfNeeded();
    Rect b = view.bounds();
    int w = std::max(1, static_cast<int>(std::lround(b.width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(b.height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.minX(), -b.minY());
    // Undo the placement in the superview that drawing the layer applies.
    cairo_matrix_t m = toCairo(view.layer()->presentationLayer()->transformToSuperlayer());
    if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_transform(cr, &m);
    GraphicsContext ctx(cr, scale);
    impl_->draw(ctx, *view.layer());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Bitmap bitmap = bitmapFromSurface(surface);
    cairo_surface_destroy(surface);
    impl_->sweep();
    return bitmap;
}

namespace {
Renderer& sharedRenderer() {
    static Renderer r;
    return r;
}
}  // namespace

Bitmap renderWindow(Window& window, double scale) { return sharedRenderer().render(window, scale); }
Bitmap renderView(View& view, double scale) { return sharedRenderer().render(view, scale); }

bool writeScreenshotPNG(Window& window, const std::string& path, double scale) {
    int w = std::max(1, static_cast<int>(std::lround(window.bounds().width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(window.bounds().height() * scale)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    sharedRenderer().renderInto(window, scale, cairo_image_surface_get_data(s), w, h, cairo_image_surface_get_stride(s));
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace kit
