// The system symbol set, drawn with Cairo paths in a 24 × 24 unit box (line weight of the regular
// symbol weight). Shapes are drawn opaque; they are used as masks and coloured when shown.
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "kit/ui/ImageDrawing.h"

namespace kit {
namespace {

constexpr double lw = 1.8;

void stroke(cairo_t* cr) {
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}
void circle(cairo_t* cr, double x, double y, double r, bool fill) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    if (fill) cairo_fill(cr);
    else stroke(cr);
}
void rrect(cairo_t* cr, double x, double y, double w, double h, double r, bool fill) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    if (fill) cairo_fill(cr);
    else stroke(cr);
}
void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    stroke(cr);
}
void poly(cairo_t* cr, std::initializer_list<double> xy, bool close = false, bool fill = false) {
    auto it = xy.begin();
    cairo_move_to(cr, it[0], it[1]);
    for (size_t i = 2; i + 1 < xy.size(); i += 2) cairo_line_to(cr, it[i], it[i + 1]);
    if (close) cairo_close_path(cr);
    if (fill) cairo_fill(cr);
    else stroke(cr);
}
// Punches a shape out of what is drawn (for marks on filled shapes).
void clearMode(cairo_t* cr, bool on) { cairo_set_operator(cr, on ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER); }

void camera(cairo_t* cr, bool fill) {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 4, 7.5);
    cairo_line_to(cr, 7.5, 7.5);
    cairo_line_to(cr, 9, 5);
    cairo_line_to(cr, 15, 5);
    cairo_line_to(cr, 16.5, 7.5);
    cairo_line_to(cr, 20, 7.5);
    cairo_arc(cr, 20, 9.5, 2, -M_PI / 2, 0);
    cairo_line_to(cr, 22, 17);
    cairo_arc(cr, 20, 17, 2, 0, M_PI / 2);
    cairo_line_to(cr, 4, 19);
    cairo_arc(cr, 4, 17, 2, M_PI / 2, M_PI);
    cairo_line_to(cr, 2, 9.5);
    cairo_arc(cr, 4, 9.5, 2, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    if (fill) {
        cairo_fill(cr);
        clearMode(cr, true);
        circle(cr, 12, 13, 3.6, false);
        clearMode(cr, false);
    } else {
        stroke(cr);
        circle(cr, 12, 13, 3.6, false);
    }
}

void heart(cairo_t* cr, bool fill) {
    cairo_move_to(cr, 12, 20);
    cairo_curve_to(cr, 4, 14.5, 2.5, 11, 2.5, 8.5);
    cairo_curve_to(cr, 2.5, 5.5, 4.8, 3.8, 7.2, 3.8);
    cairo_curve_to(cr, 9.3, 3.8, 11, 5.2, 12, 7);
    cairo_curve_to(cr, 13, 5.2, 14.7, 3.8, 16.8, 3.8);
    cairo_curve_to(cr, 19.2, 3.8, 21.5, 5.5, 21.5, 8.5);
    cairo_curve_to(cr, 21.5, 11, 20, 14.5, 12, 20);
    cairo_close_path(cr);
    if (fill) cairo_fill(cr);
    else stroke(cr);
}

// An apple with a bite out of its right side and a leaf above: the Apple logo's silhouette.
void appleLogo(cairo_t* cr) {
    cairo_move_to(cr, 12, 7.5);
    cairo_curve_to(cr, 10.5, 6.6, 8.8, 6.4, 7.4, 6.9);
    cairo_curve_to(cr, 4.6, 7.9, 3.6, 11.2, 4.4, 14.4);
    cairo_curve_to(cr, 5.2, 17.6, 7.2, 20.6, 9.2, 20.6);
    cairo_curve_to(cr, 10.4, 20.6, 10.9, 20, 12, 20);
    cairo_curve_to(cr, 13.1, 20, 13.6, 20.6, 14.8, 20.6);
    cairo_curve_to(cr, 16.6, 20.6, 18.4, 18, 19.4, 15.6);
    cairo_curve_to(cr, 17, 14.4, 16.6, 10.6, 18.9, 9);
    cairo_curve_to(cr, 17.6, 7, 15.4, 6.4, 13.6, 7);
    cairo_curve_to(cr, 13, 7.2, 12.5, 7.5, 12, 7.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 12.2, 6);
    cairo_curve_to(cr, 12, 4.2, 13.4, 2.6, 15.4, 2.4);
    cairo_curve_to(cr, 15.6, 4.3, 14.2, 5.9, 12.2, 6);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void person(cairo_t* cr, double x, double y, double s) {
    circle(cr, x, y - 3.2 * s, 2.6 * s, true);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y + 5 * s, 4.6 * s, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    cairo_fill(cr);
}

const std::map<std::string, std::function<void(cairo_t*)>>& symbols() {
    static const std::map<std::string, std::function<void(cairo_t*)>> table = {
        {"apple.logo", appleLogo},
        {"camera", [](cairo_t* cr) { camera(cr, false); }},
        {"camera.fill", [](cairo_t* cr) { camera(cr, true); }},
        {"camera.rotate", [](cairo_t* cr) {
             camera(cr, false);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 12, 13, 3.6, M_PI * 0.15, M_PI * 1.3);
             stroke(cr);
         }},
        {"gearshape", [](cairo_t* cr) {
             for (int i = 0; i < 8; ++i) {
                 double a = i * M_PI / 4;
                 line(cr, 12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
             }
             circle(cr, 12, 12, 6.8, false);
             circle(cr, 12, 12, 2.8, false);
         }},
        {"gearshape.fill", [](cairo_t* cr) {
             cairo_set_line_width(cr, 3);
             for (int i = 0; i < 8; ++i) {
                 double a = i * M_PI / 4;
                 cairo_move_to(cr, 12 + 6 * std::cos(a), 12 + 6 * std::sin(a));
                 cairo_line_to(cr, 12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
             }
             cairo_stroke(cr);
             circle(cr, 12, 12, 7.5, true);
             clearMode(cr, true);
             circle(cr, 12, 12, 3, true);
             clearMode(cr, false);
         }},
        {"timer", [](cairo_t* cr) {
             cairo_new_sub_path(cr);
             cairo_arc(cr, 12, 12, 9, -M_PI / 2 + 0.35, 3 * M_PI / 2);
             stroke(cr);
             line(cr, 12, 3, 12, 6.5);
             line(cr, 12, 12, 7.5, 7.5);
         }},
        {"xmark", [](cairo_t* cr) {
             line(cr, 5, 5, 19, 19);
             line(cr, 19, 5, 5, 19);
         }},
        {"xmark.circle.fill", [](cairo_t* cr) {
             circle(cr, 12, 12, 10, true);
             clearMode(cr, true);
             line(cr, 8.5, 8.5, 15.5, 15.5);
             line(cr, 15.5, 8.5, 8.5, 15.5);
             clearMode(cr, false);
         }},
        {"circle", [](cairo_t* cr) { circle(cr, 12, 12, 9.5, false); }},
        {"circle.fill", [](cairo_t* cr) { circle(cr, 12, 12, 10, true); }},
        {"checkmark", [](cairo_t* cr) { poly(cr, {4.5, 12.5, 9.5, 17.5, 19.5, 6.5}); }},
        {"checkmark.circle", [](cairo_t* cr) {
             circle(cr, 12, 12, 9.5, false);
             poly(cr, {7.5, 12.3, 10.8, 15.5, 16.5, 8.8});
         }},
        {"checkmark.circle.fill", [](cairo_t* cr) {
             circle(cr, 12, 12, 10, true);
             clearMode(cr, true);
             poly(cr, {7.5, 12.3, 10.8, 15.5, 16.5, 8.8});
             clearMode(cr, false);
         }},
        {"photo", [](cairo_t* cr) {
             rrect(cr, 2.5, 4.5, 19, 15, 2.5, false);
             circle(cr, 8, 9.5, 1.7, true);
             poly(cr, {3, 18, 9, 12.5, 13, 16, 16, 13.5, 21, 18});
         }},
        {"photos", [](cairo_t* cr) {
             for (int i = 0; i < 6; ++i) {
                 double a = i * M_PI / 3;
                 circle(cr, 12 + 5 * std::cos(a), 12 + 5 * std::sin(a), 3.5, false);
             }
         }},
        {"photo.on.rectangle", [](cairo_t* cr) {
             rrect(cr, 6, 3, 16, 13, 2, false);
             poly(cr, {2, 8, 2, 19, 2.8, 20.5, 4, 21, 17, 21});
             circle(cr, 11, 7.5, 1.4, true);
             poly(cr, {6.5, 15, 11, 10.5, 14, 13, 16.5, 11, 21.5, 15});
         }},
        {"chevron.left", [](cairo_t* cr) { poly(cr, {15, 4, 7, 12, 15, 20}); }},
        {"chevron.right", [](cairo_t* cr) { poly(cr, {9, 4, 17, 12, 9, 20}); }},
        {"heart", [](cairo_t* cr) { heart(cr, false); }},
        {"heart.fill", [](cairo_t* cr) { heart(cr, true); }},
        {"trash", [](cairo_t* cr) {
             line(cr, 3.5, 6, 20.5, 6);
             poly(cr, {9, 6, 9, 3.5, 15, 3.5, 15, 6});
             poly(cr, {5.5, 6, 6.8, 20.5, 17.2, 20.5, 18.5, 6});
             line(cr, 10, 10, 10, 17);
             line(cr, 14, 10, 14, 17);
         }},
        {"square.and.arrow.up", [](cairo_t* cr) {
             poly(cr, {8.5, 9, 5.5, 9, 5.5, 21, 18.5, 21, 18.5, 9, 15.5, 9});
             line(cr, 12, 2.5, 12, 15);
             poly(cr, {8, 6.5, 12, 2.5, 16, 6.5});
         }},
        {"line.3.horizontal.decrease", [](cairo_t* cr) {
             line(cr, 3, 7, 21, 7);
             line(cr, 6.5, 12, 17.5, 12);
             line(cr, 10, 17, 14, 17);
         }},
        {"line.3.horizontal.decrease.circle", [](cairo_t* cr) {
             circle(cr, 12, 12, 9.5, false);
             line(cr, 7, 9, 17, 9);
             line(cr, 9, 12.5, 15, 12.5);
             line(cr, 11, 16, 13, 16);
         }},
        {"exclamationmark.triangle", [](cairo_t* cr) {
             poly(cr, {12, 3, 22, 20.5, 2, 20.5}, true);
             line(cr, 12, 9, 12, 14.5);
             circle(cr, 12, 17.5, 1.1, true);
         }},
        {"square.grid.2x2", [](cairo_t* cr) {
             rrect(cr, 3, 3, 7.5, 7.5, 1.5, false);
             rrect(cr, 13.5, 3, 7.5, 7.5, 1.5, false);
             rrect(cr, 3, 13.5, 7.5, 7.5, 1.5, false);
             rrect(cr, 13.5, 13.5, 7.5, 7.5, 1.5, false);
         }},
        {"list.bullet", [](cairo_t* cr) {
             for (double y : {6.0, 12.0, 18.0}) {
                 circle(cr, 4.5, y, 1.3, true);
                 line(cr, 9, y, 21, y);
             }
         }},
        {"doc.text", [](cairo_t* cr) {
             poly(cr, {14, 2.5, 5, 2.5, 5, 21.5, 19, 21.5, 19, 7.5, 14, 2.5, 14, 7.5, 19, 7.5});
             line(cr, 8.5, 12, 15.5, 12);
             line(cr, 8.5, 15.5, 15.5, 15.5);
             line(cr, 8.5, 19, 12.5, 19);
         }},
        {"book", [](cairo_t* cr) {
             poly(cr, {12, 6, 8, 4, 2.5, 4, 2.5, 19, 8, 19, 12, 21, 16, 19, 21.5, 19, 21.5, 4, 16, 4, 12, 6, 12, 21});
         }},
        {"envelope", [](cairo_t* cr) {
             rrect(cr, 2.5, 5, 19, 14, 2, false);
             poly(cr, {3, 6, 12, 13, 21, 6});
         }},
        {"newspaper", [](cairo_t* cr) {
             rrect(cr, 4.5, 4, 16, 16, 1.5, false);
             poly(cr, {4.5, 8, 2.5, 8, 2.5, 18.5, 4.5, 20});
             rrect(cr, 7.5, 7, 5, 4, 0.5, false);
             poly(cr, {14.5, 8, 17.5, 8});
             poly(cr, {14.5, 11, 17.5, 11});
             poly(cr, {7.5, 14, 17.5, 14});
             poly(cr, {7.5, 17, 17.5, 17});
         }},
        {"eyeglasses", [](cairo_t* cr) {
             circle(cr, 7, 14, 4, false);
             circle(cr, 17, 14, 4, false);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 12, 14, 2, M_PI, 2 * M_PI);
             stroke(cr);
             poly(cr, {3, 14, 4.5, 6.5, 6.5, 6});
             poly(cr, {21, 14, 19.5, 6.5, 17.5, 6});
         }},
        {"lock.shield", [](cairo_t* cr) {
             poly(cr, {12, 2.5, 20, 5.5, 20, 11, 18.5, 16, 12, 21.5, 5.5, 16, 4, 11, 4, 5.5}, true);
             rrect(cr, 9, 11, 6, 5, 1, true);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 12, 11, 2, M_PI, 2 * M_PI);
             stroke(cr);
         }},
        {"person.3.fill", [](cairo_t* cr) {
             person(cr, 5, 12, 0.7);
             person(cr, 19, 12, 0.7);
             person(cr, 12, 11, 0.95);
         }},
        {"person.crop.circle.badge.xmark", [](cairo_t* cr) {
             circle(cr, 11, 12, 9, false);
             circle(cr, 11, 9.5, 3, false);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 11, 20, 6, 1.25 * M_PI, 1.75 * M_PI);
             stroke(cr);
             circle(cr, 19, 5, 4.5, true);
             clearMode(cr, true);
             line(cr, 17.3, 3.3, 20.7, 6.7);
             line(cr, 20.7, 3.3, 17.3, 6.7);
             clearMode(cr, false);
         }},
        {"arrow.up.and.down.and.arrow.left.and.right", [](cairo_t* cr) {
             line(cr, 12, 2.5, 12, 21.5);
             line(cr, 2.5, 12, 21.5, 12);
             poly(cr, {9, 5.5, 12, 2.5, 15, 5.5});
             poly(cr, {9, 18.5, 12, 21.5, 15, 18.5});
             poly(cr, {5.5, 9, 2.5, 12, 5.5, 15});
             poly(cr, {18.5, 9, 21.5, 12, 18.5, 15});
         }},
        {"ellipsis", [](cairo_t* cr) {
             for (double x : {5.0, 12.0, 19.0}) circle(cr, x, 12, 1.8, true);
         }},
        {"ellipsis.circle", [](cairo_t* cr) {
             circle(cr, 12, 12, 9.5, false);
             for (double x : {7.5, 12.0, 16.5}) circle(cr, x, 12, 1.3, true);
         }},
        {"plus", [](cairo_t* cr) {
             line(cr, 12, 4, 12, 20);
             line(cr, 4, 12, 20, 12);
         }},
        {"star", [](cairo_t* cr) {
             poly(cr, {12, 2.5, 14.8, 8.6, 21.5, 9.3, 16.5, 13.8, 17.9, 20.4, 12, 17, 6.1, 20.4, 7.5, 13.8, 2.5, 9.3, 9.2, 8.6},
                  true);
         }},
        {"star.fill", [](cairo_t* cr) {
             poly(cr, {12, 2.5, 14.8, 8.6, 21.5, 9.3, 16.5, 13.8, 17.9, 20.4, 12, 17, 6.1, 20.4, 7.5, 13.8, 2.5, 9.3, 9.2, 8.6},
                  true, true);
         }},
        {"info.circle", [](cairo_t* cr) {
             circle(cr, 12, 12, 9.5, false);
             line(cr, 12, 11, 12, 17);
             circle(cr, 12, 7.5, 1.1, true);
         }},
    };
    return table;
}

}  // namespace

bool hasSymbol(const std::string& name) { return symbols().count(name) > 0; }

bool drawSymbol(cairo_t* cr, const std::string& name) {
    auto it = symbols().find(name);
    if (it == symbols().end()) return false;
    cairo_save(cr);
    it->second(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace kit
