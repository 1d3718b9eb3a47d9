#pragma once
#include <vector>

#include "kit/graphics/Geometry.h"

namespace kit {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// A path of straight lines and cubic curves (arcs are turned into curves), in points. A value type.
class BezierPath {
public:
    enum class Op { move, line, curve, close };
    struct Element {
        Op op;
        Point p[3];  // line/move: p[0]; curve: control 1, control 2, end
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& rect);
    static BezierPath roundedRect(const Rect& rect, double cornerRadius);
    static BezierPath ovalIn(const Rect& rect);
    // An arc around `center`; angles in radians from the +x axis, y pointing down (so clockwise
    // on screen means increasing angle).
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void addLineTo(Point p);
    void addCurveTo(Point end, Point control1, Point control2);
    void addQuadCurveTo(Point end, Point control);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void apply(const AffineTransform& t);

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    Point currentPoint() const { return current_; }
    Rect bounds() const;

    // The path as polylines (one per subpath) with curves subdivided to within `tolerance`.
    struct Polyline {
        std::vector<Point> points;
        bool closed = false;
    };
    std::vector<Polyline> flattened(double tolerance = 0.25) const;
    // Total length of the flattened path.
    double length() const;
    // The part of the path between fractions `start` and `end` (0…1) of its length, as polylines.
    std::vector<Polyline> trimmed(double start, double end, double tolerance = 0.25) const;

    bool operator==(const BezierPath&) const;

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
};

}  // namespace kit
