/*
 * Draws a frosted panel: the renderer's blurred backdrop, or a flat tint when there is none,
 * clipped to the view's rounded bounds. blurSigma and tintColorForEffect turn the style into
 * numbers. The content view is added at construction and resized to the bounds on each layout, so
 * subviews placed in it sit above the frost.
 */
#include "kit/ui/VisualEffectView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/BackdropBlur.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {

VisualEffectView::VisualEffectView(std::optional<BlurEffect> effect) : effect_(effect), contentView_(View::make()) {
    addSubview(contentView_);
}

// Only marks the view for redraw; the sigma and tint are read again at the next draw.
void VisualEffectView::setEffect(std::optional<BlurEffect> effect) {
    effect_ = effect;
    setNeedsDisplay();
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(bounds());
}

// Thinner materials blur less: ultra-thin 6, thin 8, thick 12; every other style, plain light and
// dark included, gets 10.
double VisualEffectView::blurSigma() const {
    if (!effect_) return 0;
    switch (effect_->style) {
        case BlurEffectStyle::systemUltraThinMaterial:
        case BlurEffectStyle::systemUltraThinMaterialDark:
        case BlurEffectStyle::systemUltraThinMaterialLight: return 6;
        case BlurEffectStyle::systemThinMaterial:
        case BlurEffectStyle::systemThinMaterialDark:
        case BlurEffectStyle::systemThinMaterialLight: return 8;
        case BlurEffectStyle::systemThickMaterial:
        case BlurEffectStyle::systemThickMaterialDark:
        case BlurEffectStyle::systemThickMaterialLight: return 12;
        default: return 10;
    }
}

// The suffixed Dark and Light styles fix the colour, while the unsuffixed system ones and the
// default follow the effective interface style. For example, systemThinMaterial gives white 0.1 at
// alpha 0.42 in dark and white 0.95 at 0.42 in light.
Color VisualEffectView::tintColorForEffect() const {
    if (!effect_) return Color::clear();
    bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::dark;
    switch (effect_->style) {
        case BlurEffectStyle::light: return Color::white(0.97, 0.6);
        case BlurEffectStyle::dark: return Color::white(0.11, 0.55);
        case BlurEffectStyle::systemUltraThinMaterialDark: return Color::white(0.1, 0.3);
        case BlurEffectStyle::systemThinMaterialDark: return Color::white(0.1, 0.42);
        case BlurEffectStyle::systemMaterialDark: return Color::white(0.12, 0.55);
        case BlurEffectStyle::systemThickMaterialDark: return Color::white(0.12, 0.7);
        case BlurEffectStyle::systemUltraThinMaterialLight: return Color::white(0.95, 0.3);
        case BlurEffectStyle::systemThinMaterialLight: return Color::white(0.95, 0.42);
        case BlurEffectStyle::systemMaterialLight: return Color::white(0.96, 0.55);
        case BlurEffectStyle::systemThickMaterialLight: return Color::white(0.96, 0.7);
        case BlurEffectStyle::systemUltraThinMaterial: return dark ? Color::white(0.1, 0.3) : Color::white(0.95, 0.3);
        case BlurEffectStyle::systemThinMaterial: return dark ? Color::white(0.1, 0.42) : Color::white(0.95, 0.42);
        default: return dark ? Color::white(0.12, 0.55) : Color::white(0.96, 0.55);
    }
}

void VisualEffectView::drawContents(GraphicsContext& ctx) const {
    if (!effect_) return;
    Rect b = bounds();
    cairo_save(ctx.cr);
    // The frost keeps to the view's shape even when the layer does not clip.
    double r = std::clamp(layer()->cornerRadius(), 0.0, std::min(b.width(), b.height()) / 2);
    if (r > 0) {
        // Four quarter arcs run clockwise from the top-right corner; cairo draws the straight
        // edges between them, and close_path draws the last one.
        cairo_new_sub_path(ctx.cr);
        cairo_arc(ctx.cr, b.maxX() - r, b.minY() + r, r, -M_PI / 2, 0);
        cairo_arc(ctx.cr, b.maxX() - r, b.maxY() - r, r, 0, M_PI / 2);
        cairo_arc(ctx.cr, b.minX() + r, b.maxY() - r, r, M_PI / 2, M_PI);
        cairo_arc(ctx.cr, b.minX() + r, b.minY() + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(ctx.cr);
    } else {
        cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    }
    cairo_clip(ctx.cr);
    // The backdrop carries the tint already (laid on before its pixels were rounded to 8 bits).
    if (ctx.backdrop) {
        // paintBackdrop is handed the context's opacity and mask.
        paintBackdrop(ctx.cr, *ctx.backdrop, ctx.opacity, ctx.mask);
    } else {
        ctx.setColor(tintColorForEffect());
        if (ctx.mask) cairo_mask(ctx.cr, ctx.mask);
        else cairo_paint(ctx.cr);
    }
    cairo_restore(ctx.cr);
}

}  // namespace kit
