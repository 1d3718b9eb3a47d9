#pragma once
#include <cmath>
#include <limits>
#include <optional>

#include "kit/graphics/Geometry.h"

namespace kit::declarative {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// What a parent offers a child: a width and a height, each either a length (possibly infinite)
// or unspecified (nullopt: "your ideal size"). A child answers with the size it takes.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;
    static ProposedSize unspecified() { return {}; }
    static ProposedSize of(Size s) { return {s.width, s.height}; }
    bool operator==(const ProposedSize&) const = default;
};

enum class Axis { horizontal, vertical };

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    static Alignment center() { return {}; }
    static Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    // Where a child of `child` size lies inside `container` (both from the same origin).
    Point place(Size child, Size container) const {
        double x = horizontal == HorizontalAlignment::leading ? 0
                   : horizontal == HorizontalAlignment::center ? (container.width - child.width) / 2
                                                               : container.width - child.width;
        double y = vertical == VerticalAlignment::top ? 0
                   : vertical == VerticalAlignment::center ? (container.height - child.height) / 2
                                                           : container.height - child.height;
        return {x, y};
    }
};

// Edge sets for padding and content margins.
struct Edges {
    unsigned bits = 0;
    constexpr bool contains(Edges e) const { return (bits & e.bits) != 0; }
    constexpr Edges operator|(Edges e) const { return {bits | e.bits}; }
};
namespace Edge {
inline constexpr Edges top{1}, leading{2}, bottom{4}, trailing{8};
inline constexpr Edges horizontal{2 | 8}, vertical{1 | 4}, all{15};
}  // namespace Edge

// Insets in declarative terms (leading and trailing rather than left and right).
struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// A proposal side as a usable length: unspecified or infinite gives `fallback`.
inline double lengthOr(std::optional<double> p, double fallback) { return p && std::isfinite(*p) ? *p : fallback; }

// The standard gaps: between stacked views and of padding without a length.
inline constexpr double defaultSpacing = 8;
inline constexpr double defaultPadding = 16;

}  // namespace kit::declarative
