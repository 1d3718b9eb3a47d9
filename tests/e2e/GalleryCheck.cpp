// e2e_gallery_check: fixtures and measurements for the gallery's end-to-end walks.
//
//   e2e_gallery_check jpeg FILE.JPG WIDTH HEIGHT R G B [R G B R G B R G B]
//       Writes a flat-colour JPEG (a photograph to import); with four colours, its quarters are
//       those colours: top left, top right, bottom left, bottom right.
//   e2e_gallery_check gradient FILE.JPG WIDTH HEIGHT R G B R G B
//       Writes a JPEG whose colour runs smoothly from the first colour at the top to the second at
//       the bottom.
//   e2e_gallery_check colour FILE.PNG X Y
//       Prints "R G B": the mean colour of 7 x 7 pixels around the point (X, Y) in points of a
//       screenshot at 3 pixels per point.
//   e2e_gallery_check cells FILE.PNG [MIN MAX]
//       Prints the number of grid cells the screenshot shows: separate, roughly square, coloured
//       regions 100 to 140 points wide (the grid's thumbnails at three a row; the bars' buttons are
//       smaller), or MIN to MAX points wide (other column counts).
//   e2e_gallery_check runs FILE.PNG X
//       Prints the coloured stretches down the vertical line at X points, top to bottom, one a
//       line: "TOP BOTTOM R G B" (points; the mean colour of the stretch's middle third). A
//       stretch is at least 1 point of pixels with a channel above 40; black (the grid's gaps
//       and background) separates them.
//   e2e_gallery_check steps FILE.PNG X0 Y0 X1 Y1
//       Prints the largest difference, in levels of the green channel, between the mean of two
//       neighbouring blocks of 8 pixel rows of the rectangle (points): about the slope for a smooth
//       shading, a whole level or more where it breaks into bands. Pixels above 96 (text, symbols)
//       are left out of the means.
//   e2e_gallery_check size FILE.PNG
//       Prints "W H": the screenshot's size in points (at 3 pixels per point).
//   e2e_gallery_check text FILE.PNG X0 Y0 X1 Y1 TEXT
//       The white text inside the rectangle (points) reads TEXT in the grid subtitle's font
//       (system 17 pt semibold): the text drawn by kit has the same size and the same lit pixels,
//       but for a few (2 %). Exit status 1 when it does not.
//   e2e_gallery_check turned BEFORE.PNG AFTER.PNG X Y R DEGREES
//       The square of 2R points around (X, Y) in AFTER shows that square of BEFORE turned by
//       DEGREES about its centre (positive: clockwise on the screen, as a view's rotation
//       transform turns it), and not as it was. Exit status 1 when it does not.
//
// Exit status 0 on success, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DrawnText.h"
#include "kit/foundation/Files.h"
#include "kit/imageio/ImageCoding.h"

namespace {

bool load(const std::string& path, kit::Bitmap& out) {
    auto data = kit::readFile(path);
    if (!data) return false;
    auto decoded = kit::decodeImage(kit::Bytes(data->begin(), data->end()));
    if (!decoded.ok()) return false;
    out = std::move(decoded.bitmap);
    return true;
}

// Exit status: 0 when the JPEG is written, 2 when not.
int writeJPEG(const kit::Bitmap& b, const std::string& path, double quality) {
    auto encoded = kit::encodeJPEG(b, quality);
    return encoded.ok() && kit::writeFileAtomically(path, std::string(encoded.data.begin(), encoded.data.end())).empty() ? 0 : 2;
}

int colour(const kit::Bitmap& b, double x, double y) {
    int cx = static_cast<int>(x * 3), cy = static_cast<int>(y * 3);
    long sum[3] = {0, 0, 0}, n = 0;
    for (int j = cy - 3; j <= cy + 3; ++j)
        for (int i = cx - 3; i <= cx + 3; ++i) {
            if (i < 0 || j < 0 || i >= b.width || j >= b.height) continue;
            const uint8_t* p = b.pixel(i, j);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
        }
    if (!n) return 2;
    std::printf("%ld %ld %ld\n", sum[0] / n, sum[1] / n, sum[2] / n);
    return 0;
}

int cells(const kit::Bitmap& b, double minWidth = 100, double maxWidth = 140) {
    // Coloured pixels (any channel above 40) grouped by 4-connectivity; the 1-point black gaps
    // between thumbnails keep neighbours apart.
    const int w = b.width, h = b.height;
    std::vector<uint8_t> lit(static_cast<size_t>(w) * h), seen(lit.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = b.pixel(x, y);
            lit[static_cast<size_t>(y) * w + x] = std::max({p[0], p[1], p[2]}) > 40;
        }
    int count = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!lit[start] || seen[start]) continue;
        int minX = w, maxX = -1, minY = h, maxY = -1;
        stack.push_back(start);
        seen[start] = 1;
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            int x = at % w, y = at / w;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1, y > 0 ? at - w : -1, y + 1 < h ? at + w : -1};
            for (int n : next)
                if (n >= 0 && lit[n] && !seen[n]) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
        }
        double bw = (maxX - minX + 1) / 3.0, bh = (maxY - minY + 1) / 3.0;
        if (bw >= minWidth && bw <= maxWidth && bh >= minWidth * 0.6 && bh <= maxWidth) ++count;
    }
    std::printf("%d\n", count);
    return 0;
}

int runs(const kit::Bitmap& b, double x) {
    const int cx = static_cast<int>(x * 3);
    if (cx < 0 || cx >= b.width) return 2;
    auto lit = [&](int y) {
        const uint8_t* p = b.pixel(cx, y);
        return std::max({p[0], p[1], p[2]}) > 40;
    };
    for (int y = 0; y < b.height;) {
        if (!lit(y)) {
            ++y;
            continue;
        }
        int top = y;
        while (y < b.height && lit(y)) ++y;
        if (y - top < 3) continue;
        long sum[3] = {0, 0, 0}, n = 0;
        for (int j = top + (y - top) / 3; j < y - (y - top) / 3; ++j, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += b.pixel(cx, j)[c];
        std::printf("%.1f %.1f %ld %ld %ld\n", top / 3.0, y / 3.0, sum[0] / n, sum[1] / n, sum[2] / n);
    }
    return 0;
}

int text(const kit::Bitmap& shot, double x0, double y0, double x1, double y1, const std::string& want) {
    e2e::Box found = e2e::brightBox(shot, int(x0 * 3), int(y0 * 3), int(x1 * 3), int(y1 * 3));
    if (found.empty()) {
        std::printf("no white text in the rectangle\n");
        return 1;
    }
    auto compared = e2e::compareDrawnText(shot, found, want, kit::Font::systemFont(17, kit::FontWeight::semibold), 3);
    if (compared.drawn.empty()) return 2;
    std::printf("text %d x %d px, \"%s\" drawn %d x %d px, %.1f %% of lit pixels differ\n", found.width(), found.height(),
                want.c_str(), compared.drawn.width(), compared.drawn.height(), 100 * compared.mismatch);
    // One digit of twenty characters changed moves some 3 % of the lit pixels.
    return compared.sameSize(found) && compared.mismatch <= 0.02 ? 0 : 1;
}

// Mean absolute difference per channel between AFTER's square and BEFORE's square turned by
// `degrees` (0: as it was).
int steps(const kit::Bitmap& b, double x0, double y0, double x1, double y1) {
    int px0 = std::clamp(static_cast<int>(x0 * 3), 0, b.width), px1 = std::clamp(static_cast<int>(x1 * 3), 0, b.width);
    int py0 = std::clamp(static_cast<int>(y0 * 3), 0, b.height), py1 = std::clamp(static_cast<int>(y1 * 3), 0, b.height);
    if (px1 <= px0 || py1 - py0 < 16) return 2;
    std::vector<double> sum(static_cast<size_t>(py1 - py0), 0), count(sum.size(), 0);
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x)
            if (int v = b.pixel(x, y)[1]; v <= 96) sum[y - py0] += v, count[y - py0] += 1;
    auto block = [&](size_t top) {
        double s = 0, n = 0;
        for (size_t y = top; y < top + 8; ++y) s += sum[y], n += count[y];
        return n > 0 ? s / n : 0.0;
    };
    double steepest = 0;
    for (size_t y = 0; y + 16 <= sum.size(); ++y) steepest = std::max(steepest, std::abs(block(y + 8) - block(y)));
    std::printf("%.2f\n", steepest);
    return 0;
}

double squareDifference(const kit::Bitmap& before, const kit::Bitmap& after, double cx, double cy, double r, double degrees) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double sum = 0;
    long n = 0;
    for (int y = int((cy - r) * 3); y < int((cy + r) * 3); ++y)
        for (int x = int((cx - r) * 3); x < int((cx + r) * 3); ++x) {
            // Where the pixel came from: turned back about the centre.
            double dx = x + 0.5 - cx * 3, dy = y + 0.5 - cy * 3;
            int sx = int(std::floor(cx * 3 + c * dx + s * dy)), sy = int(std::floor(cy * 3 - s * dx + c * dy));
            if (x < 0 || y < 0 || x >= after.width || y >= after.height || sx < 0 || sy < 0 || sx >= before.width ||
                sy >= before.height)
                continue;
            for (int k = 0; k < 3; ++k) sum += std::abs(after.pixel(x, y)[k] - before.pixel(sx, sy)[k]);
            n += 3;
        }
    return n ? sum / n : 255;
}

int turned(const kit::Bitmap& before, const kit::Bitmap& after, double cx, double cy, double r, double degrees) {
    double asItWas = squareDifference(before, after, cx, cy, r, 0);
    double asTurned = squareDifference(before, after, cx, cy, r, degrees);
    std::printf("square at (%g, %g): differs by %.1f as it was, by %.1f turned %g degrees\n", cx, cy, asItWas, asTurned,
                degrees);
    return asTurned < 6 && asItWas > 2 * asTurned + 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "jpeg" && (argc == 8 || argc == 17)) {
        int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        if (w <= 0 || h <= 0 || w > 8000 || h > 8000) return 2;
        kit::Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int quarter = argc == 17 ? (y >= h / 2) * 2 + (x >= w / 2) : 0;
                uint8_t* p = b.pixel(x, y);
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::atoi(argv[5 + 3 * quarter + c]));
                p[3] = 255;
            }
        return writeJPEG(b, argv[2], 0.9);
    }
    if (mode == "gradient" && argc == 11) {
        int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        if (w <= 0 || h <= 1 || w > 8000 || h > 8000) return 2;
        kit::Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = b.pixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    double top = std::atof(argv[5 + c]), bottom = std::atof(argv[8 + c]);
                    p[c] = static_cast<uint8_t>(std::lround(top + (bottom - top) * y / (h - 1)));
                }
                p[3] = 255;
            }
        return writeJPEG(b, argv[2], 0.95);
    }
    kit::Bitmap bitmap;
    if (argc < 3 || !load(argv[2], bitmap)) {
        std::fprintf(stderr, "usage: e2e_gallery_check jpeg FILE W H R G B [R G B R G B R G B] | gradient FILE W H R G B R G B |\n"
                     "       colour FILE.PNG X Y | cells FILE.PNG [MIN MAX] | runs FILE.PNG X | steps FILE.PNG X0 Y0 X1 Y1 |\n"
                     "       size FILE.PNG | text FILE.PNG X0 Y0 X1 Y1 TEXT | turned BEFORE.PNG AFTER.PNG X Y R DEGREES\n");
        return 2;
    }
    if (mode == "size" && argc == 3) {
        std::printf("%d %d\n", bitmap.width / 3, bitmap.height / 3);
        return 0;
    }
    if (mode == "text" && argc == 8)
        return text(bitmap, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), argv[7]);
    if (mode == "turned" && argc == 8) {
        kit::Bitmap after;
        if (!load(argv[3], after)) return 2;
        return turned(bitmap, after, std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]));
    }
    if (mode == "steps" && argc == 7)
        return steps(bitmap, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    if (mode == "colour" && argc == 5) return colour(bitmap, std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "cells" && argc == 3) return cells(bitmap);
    if (mode == "runs" && argc == 4) return runs(bitmap, std::atof(argv[3]));
    if (mode == "cells" && argc == 5) {
        double lo = std::atof(argv[3]), hi = std::atof(argv[4]);
        return lo > 0 && hi >= lo ? cells(bitmap, lo, hi) : 2;
    }
    return 2;
}
