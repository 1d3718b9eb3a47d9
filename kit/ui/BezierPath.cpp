/*
 * Builds paths as a flat list of move, line, curve and close elements, with arcs split into cubic
 * pieces of at most a quarter turn and quadratic curves raised to cubics. `current_` and
 * `subpathStart_` track the pen so that each added segment continues from the last end point and
 * `close` returns to where the subpath began. `flattened` samples the curves into polylines.
 * `bounds`, `length` and `trimmed` all work on those polylines rather than on the exact curves.
 */
#include "kit/ui/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kit {

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.addLineTo({r.maxX(), r.minY()});
    p.addLineTo({r.maxX(), r.maxY()});
    p.addLineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius) {
    // The radius is limited to half the shorter side, so a 100×40 rectangle asked for radius 30
    // gets 20, and the straight edges shrink to nothing rather than overlapping.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) return rect(r);
    BezierPath p;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Starts at the top edge after the top-left corner and runs clockwise on screen.
    p.moveTo({x0 + radius, y0});
    p.addLineTo({x1 - radius, y0});
    p.addArc({x1 - radius, y0 + radius}, radius, -M_PI / 2, 0, true);
    p.addLineTo({x1, y1 - radius});
    p.addArc({x1 - radius, y1 - radius}, radius, 0, M_PI / 2, true);
    p.addLineTo({x0 + radius, y1});
    p.addArc({x0 + radius, y1 - radius}, radius, M_PI / 2, M_PI, true);
    p.addLineTo({x0, y0 + radius});
    p.addArc({x0 + radius, y0 + radius}, radius, M_PI, 3 * M_PI / 2, true);
    p.close();
    return p;
}

BezierPath BezierPath::ovalIn(const Rect& r) {
    BezierPath p;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // This is the quarter-circle control distance, the same value addArc computes as
    // 4/3·tan(step/4) for a step of π/2.
    const double k = 0.5522847498;
    // Starts at the rightmost point, and with y pointing down the first curve runs to the bottom,
    // so the oval goes right, bottom, left, top: clockwise on screen.
    p.moveTo({cx + rx, cy});
    p.addCurveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    p.addCurveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    p.addCurveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    p.addCurveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    p.close();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({Op::move, {p, {}, {}}});
    current_ = subpathStart_ = p;
}

void BezierPath::addLineTo(Point p) {
    // A line on an empty path has nothing to start from, so it becomes the subpath's move instead.
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({Op::line, {p, {}, {}}});
    current_ = p;
}

void BezierPath::addCurveTo(Point end, Point c1, Point c2) {
    // A curve on an empty path first opens a subpath at the current pen position.
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({Op::curve, {c1, c2, end}});
    current_ = end;
}

void BezierPath::addQuadCurveTo(Point end, Point c) {
    Point s = current_;
    // Degree elevation: each cubic control lies two thirds of the way from an end toward the
    // quadratic control. With start (0,0), control (3,0) and end (3,3), this gives (2,0) and
    // (3,1).
    addCurveTo(end, {s.x + 2.0 / 3 * (c.x - s.x), s.y + 2.0 / 3 * (c.y - s.y)},
               {end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)});
}

void BezierPath::addArc(Point c, double r, double a0, double a1, bool clockwise) {
    Point start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    // The arc joins any existing subpath with a straight line to its start point.
    if (elements_.empty()) moveTo(start);
    else addLineTo(start);
    double sweep = a1 - a0;
    // The sweep is normalised to the requested direction. Clockwise from 0 to −π/2 becomes +3π/2,
    // and counterclockwise it stays −π/2.
    if (clockwise) {
        while (sweep < 0) sweep += 2 * M_PI;
        if (sweep > 2 * M_PI) sweep = std::fmod(sweep, 2 * M_PI);
    } else {
        while (sweep > 0) sweep -= 2 * M_PI;
        if (sweep < -2 * M_PI) sweep = std::fmod(sweep, 2 * M_PI);
    }
    // A request spanning a full turn or more draws exactly one full circle. Counterclockwise from
    // 0 to 2π would otherwise normalise to 0 above.
    if (std::fabs(a1 - a0) >= 2 * M_PI) sweep = clockwise ? 2 * M_PI : -2 * M_PI;
    // One piece per started quarter turn, at least one. The 1e-9 keeps an exact π/2 from rounding
    // up to two pieces, and 3π/2 gives three.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces;
    // The sign of `step` carries into `k`, so the controls follow the drawing direction.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < pieces; ++i) {
        double b = a + step;
        Point p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        Point p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        // The controls lie along the circle's tangent (−sin, cos) at each piece's ends, scaled by
        // k·r.
        Point c1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
        Point c2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
        addCurveTo(p3, c1, c2);
        a = b;
    }
}

// Closing an empty path does nothing; otherwise the pen goes back to the subpath start, where the
// next segment will begin.
void BezierPath::close() {
    if (elements_.empty()) return;
    elements_.push_back({Op::close, {}});
    current_ = subpathStart_;
}

// Elements are copied as they are, and the pen continues from where the other path left off.
void BezierPath::append(const BezierPath& o) {
    elements_.insert(elements_.end(), o.elements_.begin(), o.elements_.end());
    current_ = o.current_;
    subpathStart_ = o.subpathStart_;
}

// Every stored point slot is transformed, including slots a line or close leaves unused, along
// with the pen positions.
void BezierPath::apply(const AffineTransform& t) {
    for (auto& e : elements_)
        for (auto& p : e.p) p = t.apply(p);
    current_ = t.apply(current_);
    subpathStart_ = t.apply(subpathStart_);
}

Rect BezierPath::bounds() const {
    // The box covers the sampled points at half-point tolerance, so curve extremes between samples
    // may fall slightly outside it. An empty path yields a default Rect.
    auto lines = flattened(0.5);
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    for (auto& l : lines)
        for (auto& p : l.points) {
            any = true;
            x0 = std::min(x0, p.x); y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x); y1 = std::max(y1, p.y);
        }
    return any ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
}

std::vector<BezierPath::Polyline> BezierPath::flattened(double tolerance) const {
    std::vector<Polyline> out;
    Point cur, start;
    // A line or curve before any move starts a polyline at the pen position.
    auto ensure = [&] {
        if (out.empty()) out.push_back({{cur}, false});
    };
    for (auto& e : elements_) {
        switch (e.op) {
            case Op::move:
                cur = start = e.p[0];
                out.push_back({{cur}, false});
                break;
            case Op::line:
                ensure();
                out.back().points.push_back(e.p[0]);
                cur = e.p[0];
                break;
            case Op::curve: {
                ensure();
                Point p0 = cur, p1 = e.p[0], p2 = e.p[1], p3 = e.p[2];
                double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                             std::hypot(p3.x - p2.x, p3.y - p2.y);
                // The segment count grows with the square root of the control polygon's length
                // over the tolerance, floored at 0.01, and is clamped to 2…200. A length of 100 at
                // 0.25 gives ceil(√400·1.5) = 30 segments.
                int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / std::max(tolerance, 0.01)) * 1.5)), 2, 200);
                for (int i = 1; i <= n; ++i) {
                    double t = static_cast<double>(i) / n, u = 1 - t;
                    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    out.back().points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                                 a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                }
                cur = p3;
                break;
            }
            case Op::close:
                if (!out.empty()) {
                    out.back().closed = true;
                    // Closing adds the start point unless the polyline already ends there, so a
                    // closed polyline ends where it began.
                    if (out.back().points.back() != start) out.back().points.push_back(start);
                }
                cur = start;
                // A segment after close starts a new subpath at the start point.
                out.push_back({{cur}, false});
                break;
        }
    }
    // Removes polylines with fewer than two points: lone moves and the placeholders pushed after
    // close when nothing follows.
    out.erase(std::remove_if(out.begin(), out.end(), [](auto& l) { return l.points.size() < 2; }), out.end());
    return out;
}

namespace {
double polyLength(const BezierPath::Polyline& l) {
    double s = 0;
    for (size_t i = 1; i < l.points.size(); ++i)
        s += std::hypot(l.points[i].x - l.points[i - 1].x, l.points[i].y - l.points[i - 1].y);
    return s;
}
}  // namespace

// Measured at the default flattening tolerance.
double BezierPath::length() const {
    double s = 0;
    for (auto& l : flattened()) s += polyLength(l);
    return s;
}

std::vector<BezierPath::Polyline> BezierPath::trimmed(double start, double end, double tolerance) const {
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    std::vector<Polyline> out;
    // An empty or reversed range, or a path of zero length, yields no polylines.
    if (end <= start) return out;
    auto lines = flattened(tolerance);
    double total = 0;
    for (auto& l : lines) total += polyLength(l);
    if (total <= 0) return out;
    // The whole range returns the flattened path as is, keeping its closed flags. Trimmed pieces
    // are always open.
    if (start <= 0 && end >= 1) return lines;
    // `pos` runs on across subpaths, so the fractions are of the total length of all of them.
    double from = start * total, to = end * total, pos = 0;
    for (auto& l : lines) {
        Polyline piece;
        for (size_t i = 1; i < l.points.size(); ++i) {
            Point a = l.points[i - 1], b = l.points[i];
            double seg = std::hypot(b.x - a.x, b.y - a.y);
            double s0 = pos, s1 = pos + seg;
            pos = s1;
            if (s1 < from || s0 > to || seg == 0) continue;
            // Local fractions along the segment. With s0 = 10, seg = 20, from = 15 and to = 100,
            // the segment is cut at 0.25 and kept to its end.
            double t0 = std::max(0.0, (from - s0) / seg), t1 = std::min(1.0, (to - s0) / seg);
            Point pa{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
            Point pb{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
            // The range is a single interval, so within one polyline the kept segments are
            // contiguous and form at most one piece.
            if (piece.points.empty()) piece.points.push_back(pa);
            piece.points.push_back(pb);
        }
        if (piece.points.size() >= 2) out.push_back(std::move(piece));
    }
    return out;
}

// Exact comparison of ops and all three point slots of each element. The pen positions are not
// compared.
bool BezierPath::operator==(const BezierPath& o) const {
    if (elements_.size() != o.elements_.size()) return false;
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (elements_[i].op != o.elements_[i].op) return false;
        for (int k = 0; k < 3; ++k)
            if (elements_[i].p[k] != o.elements_[i].p[k]) return false;
    }
    return true;
}

}  // namespace kit
