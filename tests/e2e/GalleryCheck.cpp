// e2e_gallery_check: fixtures and measurements for the gallery's end-to-end walks.
//
//   e2e_gallery_check jpeg FILE.JPG WIDTH HEIGHT R G B [R G B R G B R G B]
//       Writes a flat-colour JPEG (a photograph to import); with four colours, its quarters are
//       those colours: top left, top right, bottom left, bottom right.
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
//       stretch is at least 10 points of pixels with a channel above 40; black (the grid's gaps
//       and background) separates them.
//
// Exit status 0 on success, 2 on bad input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
        if (y - top < 30) continue;
        long sum[3] = {0, 0, 0}, n = 0;
        for (int j = top + (y - top) / 3; j < y - (y - top) / 3; ++j, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += b.pixel(cx, j)[c];
        std::printf("%.1f %.1f %ld %ld %ld\n", top / 3.0, y / 3.0, sum[0] / n, sum[1] / n, sum[2] / n);
    }
    return 0;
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
        auto encoded = kit::encodeJPEG(b, 0.9);
        return encoded.ok() && kit::writeFileAtomically(argv[2], std::string(encoded.data.begin(), encoded.data.end())).empty() ? 0 : 2;
    }
    kit::Bitmap bitmap;
    if (argc < 3 || !load(argv[2], bitmap)) {
        std::fprintf(stderr, "usage: e2e_gallery_check jpeg FILE W H R G B [R G B R G B R G B] | colour FILE.PNG X Y | cells FILE.PNG [MIN MAX] | runs FILE.PNG X\n");
        return 2;
    }
    if (mode == "colour" && argc == 5) return colour(bitmap, std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "cells" && argc == 3) return cells(bitmap);
    if (mode == "runs" && argc == 4) return runs(bitmap, std::atof(argv[3]));
    if (mode == "cells" && argc == 5) {
        double lo = std::atof(argv[3]), hi = std::atof(argv[4]);
        return lo > 0 && hi >= lo ? cells(bitmap, lo, hi) : 2;
    }
    return 2;
}
