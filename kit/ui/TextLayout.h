#pragma once
// Text measurement and drawing with Pango, shared by labels and buttons (private to kit/ui).
#include <pango/pangocairo.h>

#include <optional>
#include <string>

#include "kit/ui/Label.h"

namespace kit {

class GraphicsContext;

struct TextSpec {
    std::string text;
    std::optional<AttributedString> attributed;
    Font font;
    TextAlignment alignment = TextAlignment::natural;
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::byTruncatingTail;
    bool operator==(const TextSpec&) const = default;
};

// A laid-out text for one spec and one width, rebuilt when either changes.
struct TextLayoutCache {
    ~TextLayoutCache();
    // The layout for `spec` wrapped at `width` (<= 0: unlimited) and limited to its lines.
    PangoLayout* layout(const TextSpec& spec, double width);
    // Size of that layout in points (rounded up to whole points).
    Size size(const TextSpec& spec, double width);
    void invalidate();

private:
    PangoLayout* layout_ = nullptr;
    std::optional<TextSpec> spec_;
    double width_ = -2;
};

PangoFontDescription* newFontDescription(const Font& font);
PangoContext* sharedPangoContext();
// Draws `layout` with its top-left at `origin` (points) in `color` (runs may override it).
void drawTextLayout(GraphicsContext& context, PangoLayout* layout, Point origin, const Color& color);

}  // namespace kit
