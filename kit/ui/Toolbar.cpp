/*
 * Lays out a toolbar's bar button items in a row and paints its background. setItems replaces the
 * item views, keeping views_ parallel to items_ with nullptr for spaces and null items, and marks
 * the bar for layout. layoutSubviews adds, updates or removes the background effect view from
 * standardAppearance, sums fixed widths, shares what is left among flexible spaces and places each
 * item view left to right. drawContents fills the bounds with a colour chosen from the appearance
 * and the interface style.
 */
#include "kit/ui/Toolbar.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"

namespace kit {

Toolbar::Toolbar() = default;

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The old item views are detached first, so none linger as subviews once the list changes.
    for (auto& v : views_)
        if (v) v->removeFromSuperview();
    views_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        if (!item || item->isSpace()) {
            views_.push_back(nullptr);
            continue;
        }
        // Each item builds its own view, given the bar's 49-point height.
        auto v = item->makeView(height);
        addSubview(v);
        views_.push_back(v);
    }
    setNeedsLayout();
}

void Toolbar::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (auto effect = standardAppearance.backgroundEffect) {
        if (!effectView_) effectView_ = VisualEffectView::make(effect);
        else if (effectView_->effect() != effect) effectView_->setEffect(effect);
        // Index 0 keeps the effect below every item view. The superview check re-adds it if it was
        // detached or the view was just made.
        if (effectView_->superview() != this) insertSubview(effectView_, 0);
        effectView_->setFrame(b);
    } else if (effectView_) {
        effectView_->removeFromSuperview();
        effectView_.reset();
    }
    const double margin = 16;
    double fixed = 0;
    int flexible = 0;
    // First pass: fixed spaces add their width and item views their current width, while flexible
    // spaces are only counted.
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item) continue;
        if (item->systemItem == BarButtonItem::SystemItem::flexibleSpace) ++flexible;
        else if (item->systemItem == BarButtonItem::SystemItem::fixedSpace) fixed += item->width;
        else if (views_[i]) fixed += views_[i]->bounds().width();
    }
    // The items lie within the bar's safe area across (clear of a turned phone's sensor housing).
    const EdgeInsets safe = safeAreaInsets();
    // Example: a 390-wide bar with no safe insets, two 44-wide buttons and one flexible space has
    // room 390 - 32 - 88 = 270, all given to that space, which pushes the second button to the
    // trailing margin.
    double room = b.width() - 2 * margin - safe.left - safe.right - fixed;
    int gaps = 0;
    for (size_t i = 0; i + 1 < items_.size(); ++i) ++gaps;
    // Without flexible spaces the items sit side by side with 8-point gaps from the leading edge.
    double flex = flexible > 0 ? std::max(0.0, room / flexible) : 0;
    // With any flexible space the 8-point gap is dropped and the spaces alone separate the views.
    double gap = flexible > 0 ? 0 : 8;
    double x = b.minX() + margin + safe.left;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item) continue;
        if (item->systemItem == BarButtonItem::SystemItem::flexibleSpace) {
            x += flex;
            continue;
        }
        if (item->systemItem == BarButtonItem::SystemItem::fixedSpace) {
            x += item->width;
            continue;
        }
        auto& v = views_[i];
        Size s = v->bounds().size;
        // Each view keeps its own size and is centred vertically within the bar's 49 points; x
        // then moves past it and the gap.
        v->setFrame(Rect(x, b.minY() + (height - s.height) / 2, s.width, s.height));
        x += s.width + gap;
    }
}

void Toolbar::drawContents(GraphicsContext& ctx) const {
    Color c;
    switch (standardAppearance.background) {
        // A transparent background draws nothing.
        case BarAppearance::Background::transparent: return;
        case BarAppearance::Background::opaque:
            c = standardAppearance.backgroundColor.value_or(
                effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::black() : Color::whiteColor());
            break;
        case BarAppearance::Background::defaultBackground:
            // A set backgroundColor wins; otherwise a near-black or near-white at 0.94 alpha, by
            // interface style.
            c = standardAppearance.backgroundColor.value_or(
                effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::white(0.08, 0.94) : Color::white(0.97, 0.94));
            break;
    }
    Rect b = bounds();
    ctx.setColor(c);
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(ctx.cr);
}

}  // namespace kit
