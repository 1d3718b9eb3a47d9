/*
 * Measures and draws label text with Pango, on one shared Pango context that every measurement and
 * layout uses. Fonts become Pango descriptions through newFontDescription; Font metrics and
 * TextLayoutCache both build on that. A TextLayoutCache keeps one PangoLayout and rebuilds it only
 * when the text spec or wrap width changes. Label setters that can change the text's size go
 * through textChanged, which drops the cache, the intrinsic size and the drawn image together.
 * drawContents reuses the cached layout, centres it vertically and clips it to the bounds.
 */
#include "kit/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextLayout.h"

namespace kit {

// --- Pango plumbing ---

PangoContext* sharedPangoContext() {
    // A function-local static is initialised once, even with concurrent callers, and is never
    // freed, so the context lives for the whole process.
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        // Unhinted metrics: sizes measured here hold at every rendering scale.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        // At 72 dots per inch one point is one Cairo unit, so point sizes measured here map
        // straight to drawing coordinates.
        pango_cairo_context_set_resolution(c, 72);
        return c;
    }();
    return context;
}

// The caller owns the returned description and must free it with pango_font_description_free, as
// metricsFor and TextLayoutCache::layout do. The family comes only from the monospaced flag.
PangoFontDescription* newFontDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.monospaced ? "DejaVu Sans Mono" : "DejaVu Sans");
    PangoWeight w = PANGO_WEIGHT_NORMAL;
    switch (font.weight) {
        case FontWeight::ultraLight: w = PANGO_WEIGHT_ULTRALIGHT; break;
        case FontWeight::thin: w = PANGO_WEIGHT_THIN; break;
        case FontWeight::light: w = PANGO_WEIGHT_LIGHT; break;
        case FontWeight::regular: w = PANGO_WEIGHT_NORMAL; break;
        case FontWeight::medium: w = PANGO_WEIGHT_MEDIUM; break;
        case FontWeight::semibold: w = PANGO_WEIGHT_SEMIBOLD; break;
        case FontWeight::bold: w = PANGO_WEIGHT_BOLD; break;
        case FontWeight::heavy: w = PANGO_WEIGHT_HEAVY; break;
        case FontWeight::black: w = PANGO_WEIGHT_ULTRAHEAVY; break;
    }
    pango_font_description_set_weight(d, w);
    if (font.italic) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
    // Absolute size is in Pango units: a 17-point font gives 17 × 1024 = 17408.
    pango_font_description_set_absolute_size(d, font.pointSize * PANGO_SCALE);
    return d;
}

namespace {
struct Metrics {
    double ascent, descent;
};
// The mutex serialises every use of the shared context for metrics. Nothing is cached, so each
// call asks Pango again.
Metrics metricsFor(const Font& font) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    PangoFontDescription* d = newFontDescription(font);
    PangoFontMetrics* m = pango_context_get_metrics(sharedPangoContext(), d, nullptr);
    // Pango reports metrics in Pango units, so dividing by PANGO_SCALE gives points.
    Metrics r{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE), pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return r;
}

// Clamps to 0…1 and rounds to 16 bits: 0.5 becomes 32767.5 + 0.5, stored as 32768. Values below 0
// give 0, and values above 1 give 65535.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5); }
}  // namespace

double Font::ascender() const { return metricsFor(*this).ascent; }
// Negative because the descent lies below the baseline.
double Font::descender() const { return -metricsFor(*this).descent; }
double Font::lineHeight() const {
    auto m = metricsFor(*this);
    // Rounded up to whole points: ascent 15.2 plus descent 3.9 gives 19.1, so 20.
    return std::ceil(m.ascent + m.descent);
}

TextLayoutCache::~TextLayoutCache() {
    if (layout_) g_object_unref(layout_);
}

void TextLayoutCache::invalidate() {
    // Dropping the spec makes the next layout() call rebuild. layout() only ever stores -1 or a
    // positive width, so -2 never matches either.
    spec_.reset();
    width_ = -2;
}

PangoLayout* TextLayoutCache::layout(const TextSpec& spec, double width) {
    // Every non-positive width becomes -1, so 0 and -5 share one cache entry.
    if (width <= 0) width = -1;
    if (layout_ && spec_ && *spec_ == spec && width_ == width) return layout_;
    // The layout is created once and reused. Every setting below is applied again on each rebuild,
    // so nothing stale carries over.
    if (!layout_) layout_ = pango_layout_new(sharedPangoContext());
    spec_ = spec;
    width_ = width;
    PangoLayout* l = layout_;
    PangoFontDescription* d = newFontDescription(spec.font);
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    // Attributed text wins over plain text.
    const std::string& text = spec.attributed ? spec.attributed->string : spec.text;
    pango_layout_set_text(l, text.c_str(), static_cast<int>(text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    if (spec.attributed) {
        for (auto& run : spec.attributed->runs) {
            auto add = [&](PangoAttribute* a) {
                // Run start and length are used directly as Pango byte indices into the UTF-8
                // text.
                a->start_index = static_cast<guint>(run.start);
                a->end_index = static_cast<guint>(run.start + run.length);
                pango_attr_list_insert(attrs, a);
            };
            auto& at = run.attributes;
            if (at.font) {
                PangoFontDescription* fd = newFontDescription(*at.font);
                // Pango copies the description into the attribute, so the local copy is freed
                // right after.
                add(pango_attr_font_desc_new(fd));
                pango_font_description_free(fd);
            }
            if (at.foregroundColor) {
                add(pango_attr_foreground_new(channel(at.foregroundColor->red), channel(at.foregroundColor->green),
                                              channel(at.foregroundColor->blue)));
                add(pango_attr_foreground_alpha_new(channel(at.foregroundColor->alpha)));
            }
            // Kerning in points becomes Pango units: 1.5 becomes 1536.
            if (at.kern) add(pango_attr_letter_spacing_new(static_cast<int>(*at.kern * PANGO_SCALE)));
            if (at.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        }
    }
    // The layout takes its own reference to the list, so unreferencing it here releases only the
    // local one.
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);

    // natural and justified both use left alignment; justified also turns on the justify flag
    // below.
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (spec.alignment == TextAlignment::center) align = PANGO_ALIGN_CENTER;
    else if (spec.alignment == TextAlignment::right) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(l, align);
    pango_layout_set_justify(l, spec.alignment == TextAlignment::justified);
    // A width of 200 becomes 204800 Pango units. No width means no wrapping.
    pango_layout_set_width(l, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
    pango_layout_set_wrap(l, spec.lineBreakMode == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    switch (spec.lineBreakMode) {
        case LineBreakMode::byTruncatingHead: ellipsize = PANGO_ELLIPSIZE_START; break;
        case LineBreakMode::byTruncatingMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
        case LineBreakMode::byTruncatingTail: ellipsize = PANGO_ELLIPSIZE_END; break;
        default: break;
    }
    // Pango can only ellipsise against a width, so truncation is off when there is none.
    if (width <= 0) ellipsize = PANGO_ELLIPSIZE_NONE;
    // A single line that does not truncate (wrapping or clipping modes) loses its width so Pango
    // never wraps it. drawContents then aligns it by hand.
    if (spec.numberOfLines == 1 && width > 0 && ellipsize == PANGO_ELLIPSIZE_NONE) {
        // One line without truncation: no wrapping, clipped by the bounds.
        pango_layout_set_width(l, -1);
    }
    // A negative height limits Pango to that many lines per paragraph, with the ellipsis on the
    // last one. -1 with an ellipsis mode gives one line.
    if (spec.numberOfLines == 1 && width > 0 && ellipsize != PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_ellipsize(l, ellipsize);
        pango_layout_set_height(l, -1);
    } else if (spec.numberOfLines > 1 && width > 0 && ellipsize != PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_ellipsize(l, ellipsize);
        pango_layout_set_height(l, -spec.numberOfLines);
    } else {
        pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
        pango_layout_set_height(l, -1);
    }
    return l;
}

Size TextLayoutCache::size(const TextSpec& spec, double width) {
    PangoLayout* l = layout(spec, width);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    double w = logical.width / double(PANGO_SCALE);
    double h = logical.height / double(PANGO_SCALE);
    // This trims the height when the text has more lines than allowed. For numberOfLines 2 and
    // five laid-out lines, the height ends at the bottom of the second line.
    if (spec.numberOfLines > 0 && pango_layout_get_line_count(l) > spec.numberOfLines) {
        // Only the first lines count (clipping or wrapping modes without an ellipsis).
        PangoLayoutIter* it = pango_layout_get_iter(l);
        int line = 0;
        double bottom = 0;
        do {
            // The counter is checked before the line is read, so exactly numberOfLines line ranges
            // are taken.
            if (line++ >= spec.numberOfLines) break;
            int y0, y1;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            bottom = y1 / double(PANGO_SCALE);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        h = bottom;
    }
    // A single line was laid out without a width, so its measured width is capped at the width it
    // will be shown in.
    if (spec.numberOfLines == 1 && width > 0) w = std::min(w, width);
    // Subtracting 1e-6 keeps round-off from adding a point: 20.0000001 gives 20, while 20.3 still
    // gives 21.
    return Size{std::ceil(w - 1e-6), std::ceil(h - 1e-6)};
}

void drawTextLayout(GraphicsContext& ctx, PangoLayout* layout, Point origin, const Color& color) {
    // Saving and restoring keeps the colour and current point from leaking into the caller's Cairo
    // state.
    cairo_save(ctx.cr);
    ctx.setColor(color);
    cairo_move_to(ctx.cr, origin.x, origin.y);
    pango_cairo_show_layout(ctx.cr, layout);
    cairo_restore(ctx.cr);
}

// --- Label ---

Label::Label(Rect frame) : View(frame), cache_(std::make_unique<TextLayoutCache>()) {
    // A hugging priority of 251 on both axes; labels also take no touches.
    setContentHuggingPriority(251, LayoutAxis::horizontal);
    setContentHuggingPriority(251, LayoutAxis::vertical);
    setUserInteractionEnabled(false);
}

Label::~Label() = default;

void Label::textChanged() {
    // The cache goes first, so the intrinsic size and redraw that follow measure the new text.
    cache_->invalidate();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    // Returns early only when the plain text is unchanged and no attributed text is set. Passing
    // the same string while attributed text is shown still switches to plain text.
    if (text == text_ && !attributedText_) return;
    text_ = text;
    attributedText_.reset();
    textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributedText_ = std::move(text);
    // text_ mirrors the attributed string, so text(), hasContents and the accessibility label see
    // it.
    text_ = attributedText_ ? attributedText_->string : std::string();
    textChanged();
}

void Label::setFont(const Font& font) {
    font_ = font;
    textChanged();
}

Color Label::textColor() const {
    if (textColor_) return *textColor_;
    return effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::whiteColor() : Color::black();
}

void Label::setTextColor(std::optional<Color> color) {
    // Colour does not change the size, so only a redraw is needed. Alignment is also part of
    // TextSpec, so after setTextAlignment the cache still rebuilds on the next layout() call.
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, meaning unlimited lines.
    numberOfLines_ = std::max(0, lines);
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    preferredMaxLayoutWidth_ = width;
    textChanged();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

namespace {
TextSpec specFor(const Label& l) {
    // Plain text is left empty when attributed text is set, so the mirrored text_ never makes two
    // equal specs differ.
    return TextSpec{l.attributedText() ? std::string() : l.text(), l.attributedText(), l.font(), l.textAlignment(),
                    l.numberOfLines(), l.lineBreakMode()};
}
}  // namespace

Size Label::textSize(double width) const {
    // Empty labels measure 0 × 0 without touching Pango.
    if (!hasContents()) return Size{0, 0};
    return cache_->size(specFor(*this), width);
}

Size Label::intrinsicContentSize() const {
    double width = -1;
    // A single line is measured unbounded. Several lines wrap at the preferred width, or else at
    // the bounds width; a zero bounds width becomes unlimited in layout().
    if (numberOfLines_ != 1) width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().size.width;
    return textSize(width);
}

Size Label::sizeThatFits(Size size) const {
    // The proposed height is ignored, and single-line labels are always measured unbounded.
    double width = numberOfLines_ != 1 && size.width > 0 ? size.width : -1;
    return textSize(width);
}

void Label::boundsSizeDidChange() {
    double w = bounds().size.width;
    // Only a multi-line label without a preferred width has an intrinsic size that depends on its
    // own width. lastWidth_ stops repeated invalidation at an unchanged width.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 && w != lastWidth_) {
        lastWidth_ = w;
        cache_->invalidate();
        invalidateIntrinsicContentSize();
    }
}

// The default text colour follows the interface style, so a trait change only needs a redraw.
void Label::traitCollectionDidChange() { setNeedsDisplay(); }

void Label::drawContents(GraphicsContext& ctx) const {
    if (!hasContents()) return;
    Rect b = bounds();
    TextSpec spec = specFor(*this);
    // layout and size use the same spec and width, so the size call hits the cache.
    PangoLayout* layout = cache_->layout(spec, b.width());
    Size s = cache_->size(spec, b.width());
    // Centres the text vertically: bounds height 44 and text height 21 put the top at minY + 11.5.
    double y = b.minY() + (b.height() - s.height) / 2;
    cairo_save(ctx.cr);
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(ctx.cr);
    // Single unwrapped lines are laid out without a width: align them here.
    double x = b.minX();
    // A negative width means Pango had no width to align against. A 60-wide line in 100-wide
    // bounds moves 20 right when centred, or 40 when right-aligned.
    if (pango_layout_get_width(layout) < 0) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        double w = logical.width / double(PANGO_SCALE);
        if (alignment_ == TextAlignment::center) x += (b.width() - w) / 2;
        else if (alignment_ == TextAlignment::right) x += b.width() - w;
    }
    Color c = textColor();
    // A disabled label draws at half its alpha: 1.0 becomes 0.5.
    if (!enabled_) c = c.withAlpha(c.alpha * 0.5);
    drawTextLayout(ctx, layout, Point{x, y}, c);
    cairo_restore(ctx.cr);
}

}  // namespace kit
