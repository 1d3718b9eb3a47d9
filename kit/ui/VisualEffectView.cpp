#include "kit/ui/VisualEffectView.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

VisualEffectView::VisualEffectView(std::optional<BlurEffect> effect) : effect_(effect), contentView_(View::make()) {
    addSubview(contentView_);
}

void VisualEffectView::setEffect(std::optional<BlurEffect> effect) {
    effect_ = effect;
    setNeedsDisplay();
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(bounds());
}

void VisualEffectView::drawContents(GraphicsContext& ctx) const {
    if (!effect_) return;
    bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::dark;
    Color tint;
    switch (effect_->style) {
        case BlurEffectStyle::light: tint = Color::white(0.97, 0.8); break;
        case BlurEffectStyle::dark: tint = Color::white(0.11, 0.8); break;
        case BlurEffectStyle::systemUltraThinMaterialDark: tint = Color::white(0.1, 0.45); break;
        case BlurEffectStyle::systemThinMaterialDark: tint = Color::white(0.1, 0.6); break;
        case BlurEffectStyle::systemMaterialDark: tint = Color::white(0.12, 0.75); break;
        case BlurEffectStyle::systemThickMaterialDark: tint = Color::white(0.12, 0.88); break;
        case BlurEffectStyle::systemUltraThinMaterialLight: tint = Color::white(0.95, 0.45); break;
        case BlurEffectStyle::systemThinMaterialLight: tint = Color::white(0.95, 0.6); break;
        case BlurEffectStyle::systemMaterialLight: tint = Color::white(0.96, 0.75); break;
        case BlurEffectStyle::systemThickMaterialLight: tint = Color::white(0.96, 0.88); break;
        case BlurEffectStyle::systemUltraThinMaterial: tint = dark ? Color::white(0.1, 0.45) : Color::white(0.95, 0.45); break;
        case BlurEffectStyle::systemThinMaterial: tint = dark ? Color::white(0.1, 0.6) : Color::white(0.95, 0.6); break;
        default: tint = dark ? Color::white(0.12, 0.75) : Color::white(0.96, 0.75); break;
    }
    Rect b = bounds();
    ctx.setColor(tint);
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(ctx.cr);
}

}  // namespace kit
