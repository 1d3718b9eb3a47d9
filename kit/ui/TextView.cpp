/*
 * Keeps a text view's string, font and optional colour, lays the text out through a
 * TextLayoutCache wrapped at the bounds' width, and draws it with a caret at the end while the
 * view is its window's first responder. Every change to text or font goes through textChanged,
 * which drops the cached layout before asking for a redraw, so the next draw or size query
 * rebuilds it. Editing only appends to or trims from the end of the string.
 */
#include "kit/ui/TextView.h"

#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
TextSpec specFor(const std::string& text, const Font& font) {
    // Zero lines with word wrapping, unlike TextSpec's single-line, tail-truncating defaults.
    return TextSpec{text, std::nullopt, font, TextAlignment::natural, 0, LineBreakMode::byWordWrapping};
}
}  // namespace

TextView::TextView(Rect frame) : View(frame), cache_(std::make_unique<TextLayoutCache>()) {}

TextView::~TextView() = default;

void TextView::textChanged() {
    cache_->invalidate();
    setNeedsDisplay();
}

void TextView::setText(const std::string& text) {
    // An equal string returns early, keeping the cached layout and skipping a redraw.
    if (text == text_) return;
    text_ = text;
    textChanged();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    textChanged();
}

Color TextView::textColor() const {
    if (textColor_) return *textColor_;
    // With no colour set, the colour follows the effective interface style, so dark gets white and
    // anything else black.
    return effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::whiteColor() : Color::black();
}

void TextView::setTextColor(std::optional<Color> color) {
    textColor_ = color;
    setNeedsDisplay();
}

bool TextView::becomeFirstResponder() {
    Window* w = window();
    if (!isEditable || !w) return false;
    w->setFirstResponder(this);
    return true;
}

bool TextView::resignFirstResponder() {
    Window* w = window();
    // Clears the window's responder only if it is this view, so another view's focus is left
    // alone. It returns true either way.
    if (w && w->firstResponder() == this) w->setFirstResponder(nullptr);
    return true;
}

bool TextView::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

void TextView::insertText(const std::string& text) {
    if (!isEditable || text.empty()) return;
    text_ += text;
    textChanged();
}

void TextView::deleteBackward() {
    if (!isEditable || text_.empty()) return;
    // Back over one whole UTF-8 character: its continuation bytes, then its lead byte.
    size_t end = text_.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
    // Example: "aé" is the bytes 61 C3 A9. end starts at 2, steps back past the continuation byte
    // A9 to the lead byte C3 at 1, and erase(1) leaves "a".
    text_.erase(end);
    textChanged();
}

Size TextView::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : bounds().width();
    // An empty text is measured as a single space, so an empty view still reports one line's
    // height.
    Size s = cache_->size(specFor(text_.empty() ? " " : text_, font_), width);
    // A non-positive proposed width falls back to the current bounds width, which is passed back
    // as given; only the height comes from the layout.
    return Size{width, s.height};
}

void TextView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    // An editable view takes the tap as a request for focus and does not pass it up; otherwise the
    // superview chain gets it.
    if (isEditable) becomeFirstResponder();
    else View::touchesEnded(touches);
}

void TextView::drawContents(GraphicsContext& ctx) const {
    Rect b = bounds();
    PangoLayout* layout = cache_->layout(specFor(text_, font_), b.width());
    // The clip to the bounds and the caret colour are set between save and restore, so neither
    // carries over to later drawing on the context.
    cairo_save(ctx.cr);
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(ctx.cr);
    drawTextLayout(ctx, layout, b.origin, textColor());
    if (isFirstResponder()) {
        // The caret after the last character, as tall as its line.
        PangoRectangle at;
        // The byte index just past the string gives the caret position after the last character,
        // in Pango units, hence the divisions by PANGO_SCALE below.
        pango_layout_index_to_pos(layout, static_cast<int>(text_.size()), &at);
        // If Pango reports no height there, the font's line height is used.
        double height = at.height > 0 ? at.height / double(PANGO_SCALE) : font_.lineHeight();
        ctx.setColor(tintColor());
        cairo_rectangle(ctx.cr, b.minX() + at.x / double(PANGO_SCALE), b.minY() + at.y / double(PANGO_SCALE), 2, height);
        cairo_fill(ctx.cr);
    }
    cairo_restore(ctx.cr);
}

}  // namespace kit
