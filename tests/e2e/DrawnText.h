#pragma once
// Reading white text in a screenshot: the text expected is drawn by kit in the same font on the
// colour beside the text found, and the two are compared pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/graphics/Bitmap.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace e2e {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

inline bool bright(const uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 200; }

// The bright (text) pixels of `b` inside the rectangle, in pixels, and their bounding box.
inline Box brightBox(const kit::Bitmap& b, int x0, int y0, int x1, int y1) {
    Box box;
    for (int y = std::max(0, y0); y < std::min(b.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(b.width, x1); ++x)
            if (bright(b.pixel(x, y))) box.add(x, y);
    return box;
}

struct TextComparison {
    Box drawn;             // the bright box of the text as kit draws it
    double mismatch = 1;   // the share of bright pixels, in either, that the other lacks
    bool sameSize(const Box& found) const {
        return std::abs(found.width() - drawn.width()) <= 2 && std::abs(found.height() - drawn.height()) <= 2;
    }
};

// `text` drawn white in `font` at `scale` pixels a point, on the colour just left of `found` in
// `shot`, compared with the bright pixels of `found`.
inline TextComparison compareDrawnText(const kit::Bitmap& shot, const Box& found, const std::string& text, kit::Font font,
                                       double scale) {
    TextComparison result;
    const uint8_t* ground = shot.pixel(std::max(0, found.x0 - 6), (found.y0 + found.y1) / 2);
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 600, 60});
    window->setBackgroundColor(kit::Color::rgba(ground[0] / 255.0, ground[1] / 255.0, ground[2] / 255.0));
    auto label = kit::Label::make(kit::Rect{0, 0, 600, 60});
    label->setFont(font);
    label->setTextColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::center);
    label->setText(text);
    window->addSubview(label);
    window->makeKeyAndVisible();
    kit::Bitmap drawn = kit::renderWindow(*window, scale);
    result.drawn = brightBox(drawn, 0, 0, drawn.width, drawn.height);
    if (result.drawn.empty()) return result;
    long mismatched = 0, total = 0;
    for (int y = 0; y < result.drawn.height(); ++y)
        for (int x = 0; x < result.drawn.width(); ++x) {
            bool a = bright(drawn.pixel(result.drawn.x0 + x, result.drawn.y0 + y));
            bool b = found.x0 + x < shot.width && found.y0 + y < shot.height && bright(shot.pixel(found.x0 + x, found.y0 + y));
            mismatched += a != b;
            total += a || b;
        }
    result.mismatch = total ? double(mismatched) / total : 1;
    return result;
}

}  // namespace e2e
