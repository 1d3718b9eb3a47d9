/*
 * Plain value types for 2-D layout: points, sizes, insets, rectangles and affine transforms, each
 * compared member by member. A Rect keeps a signed size, so its origin may be any corner. The min,
 * max, width and height accessors normalise it, and the insets, intersection, union and bounding
 * box are built from those normalised values. AffineTransform composes left to right:
 * a.concatenating(b) applies a first, then b, and the translatedBy, scaledBy and rotatedBy helpers
 * put their new step before the existing transform.
 */
#pragma once
#include <algorithm>
#include <cmath>

namespace kit {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    // With a negative width the origin is the right edge: Rect(10, 0, -4, 2) spans x 6 to 10, so
    // minX is 6, maxX 10 and width() 4.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    // midX and midY use the signed size directly and still give the true centre: for Rect(10, 0,
    // -4, 2), 10 + -4 / 2 = 8.
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    // A rect with one zero side counts as empty even if the other side is not.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // Half-open: the min edges are inside and the max edges outside, so two rects sharing an edge
    // never both contain a point on it.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // The result's origin is the normalised min corner. An inset larger than half a side leaves a
    // negative size rather than being clamped.
    Rect insetBy(double dx, double dy) const { return Rect(minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy); }
    Rect inset(const EdgeInsets& e) const {
        return Rect(minX() + e.left, minY() + e.top, width() - e.left - e.right, height() - e.top - e.bottom);
    }
    // Unlike the insets, this keeps the signed size and origin as they are.
    Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rects that only touch or do not overlap give Rect(), the empty rect at (0, 0). For
        // example, (0, 0, 10, 10) with (5, 5, 10, 10) gives (5, 5, 5, 5).
        if (x1 <= x0 || y1 <= y0) return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    Rect unionWith(const Rect& o) const {
        // Empty rects are dropped, so a union with a zero-width rect at any position returns the
        // other rect unchanged.
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return Rect(x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0);
    }
};

// A 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double angle) {
        double c = std::cos(angle), s = std::sin(angle);
        // Turns +x towards +y: rotation(pi / 2) maps (1, 0) to about (0, 1).
        return {c, s, -s, c, 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this followed by t.
    AffineTransform concatenating(const AffineTransform& t) const {
        // The linear part is this's columns fed through t's linear part. The new tx and ty are
        // this's translation mapped by t, plus t's own translation.
        return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
                c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The new step runs before this one: translation(5, 0).scaledBy(2, 2) scales first, so (1, 0)
    // goes to (2, 0) and then to (7, 0).
    AffineTransform translatedBy(double x, double y) const { return translation(x, y).concatenating(*this); }
    AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
    AffineTransform rotatedBy(double angle) const { return rotation(angle).concatenating(*this); }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A singular transform (determinant 0) comes back unchanged.
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Sizes are treated as vectors: the linear part applies, and tx and ty do not.
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const {
        // All four corners are needed because a rotation or skew can move any of them to an
        // extreme; the loop then takes their min and max.
        Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

}  // namespace kit
