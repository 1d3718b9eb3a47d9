/*
 * Draws and drives two cairo-painted views: a switch that flips on a tap ending within its bounds
 * plus a tracking slop, and an activity spinner of eight spokes whose brightness follows the main
 * run loop's clock. State changes only store the new state and mark the view for redisplay, and
 * drawing reads that state.
 */
#include "kit/ui/Switch.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Touch.h"

namespace kit {

namespace {
// The radius is clamped to half the shorter side so opposite arcs cannot overlap; the four quarter
// arcs run from the top-right corner around, and new_sub_path avoids a line from any earlier
// current point.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

Switch::Switch() : Control(Rect(0, 0, 51, 31)) {}

// isTracking is read before Control::touchesEnded runs, and only the first touch is tested,
// against bounds grown by trackingSlop on every side.
void Switch::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    bool wasTracking = isTracking();
    bool inside = !touches.empty() &&
                  bounds().insetBy(-trackingSlop, -trackingSlop).contains(touches.front()->locationIn(this));
    Control::touchesEnded(touches);
    if (wasTracking && inside && isEnabled()) {
        on_ = !on_;
        setNeedsDisplay();
        sendActions(ControlEvent::valueChanged);
    }
}

// The animated flag is ignored, and no action is sent.
void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::drawContents(GraphicsContext& ctx) const {
    Rect b = bounds();
    // The track is always 51×31, centred in the bounds whatever the view's size; the 13.5 thumb
    // leaves a 2-point rim inside the 15.5 round ends.
    Rect track(b.midX() - 25.5, b.midY() - 15.5, 51, 31);
    Color on = onTintColor.value_or(Color::rgba(52 / 255.0, 199 / 255.0, 89 / 255.0));
    Color off = effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::white(0.25) : Color::white(0.9);
    // A disabled switch passes half the factor along with each colour.
    double dim = isEnabled() ? 1 : 0.5;
    roundedRect(ctx.cr, track, 15.5);
    ctx.setColor(on_ ? on : off, dim);
    cairo_fill(ctx.cr);
    double x = on_ ? track.maxX() - 15.5 : track.minX() + 15.5;
    cairo_new_sub_path(ctx.cr);
    cairo_arc(ctx.cr, x, track.midY(), 13.5, 0, 2 * M_PI);
    ctx.setColor(thumbTintColor.value_or(Color::whiteColor()), dim);
    cairo_fill(ctx.cr);
}

// The default frame is 20×20, and large replaces it with 37×37 to match intrinsicContentSize.
ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : View(Rect(Point{}, Size{20, 20})), style_(style) {
    if (style == ActivityIndicatorStyle::large) setFrame(Rect(0, 0, 37, 37));
    setUserInteractionEnabled(false);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style_ == ActivityIndicatorStyle::large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
}

void ActivityIndicatorView::drawContents(GraphicsContext& ctx) const {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    Color c = color.value_or(Color::systemGray());
    // Eight spokes; the bright one turns once a second while animating.
    int lead = animating_ ? static_cast<int>(std::fmod(RunLoop::main().now(), 1.0) * 8) : 0;
    cairo_set_line_cap(ctx.cr, CAIRO_LINE_CAP_ROUND);
    // Line width is 20% of the radius with a minimum of 1.5, and spokes run from 45% to 95% of the
    // radius: a 20×20 view has r = 10, width 2, and spokes from 4.5 to 9.5.
    cairo_set_line_width(ctx.cr, std::max(1.5, r * 0.2));
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4 - M_PI / 2;
        // The lead spoke has age 0 and full alpha, each earlier spoke loses 0.1, and the one just
        // after the lead has age 7, so alpha 0.3.
        int age = (lead - i + 8) % 8;
        ctx.setColor(c, 1.0 - age * 0.1);
        cairo_move_to(ctx.cr, b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45);
        cairo_line_to(ctx.cr, b.midX() + std::cos(a) * r * 0.95, b.midY() + std::sin(a) * r * 0.95);
        cairo_stroke(ctx.cr);
    }
}

}  // namespace kit
