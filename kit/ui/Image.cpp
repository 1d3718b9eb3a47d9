#include "kit/ui/Image.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Parallel.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

// The shared, immutable source of an image and its rasterisations.
struct Image::Source {
    enum class Kind { bitmap, svg, symbol } kind = Kind::bitmap;
    std::string name;
    Size size;         // points
    double scale = 1;  // pixels per point of the bitmap
    cairo_surface_t* bitmap = nullptr;
    bool opaque = false;  // every pixel of `bitmap` is
    RsvgHandle* svg = nullptr;

    std::mutex mutex;
    struct Raster {
        int width, height;
        cairo_surface_t* surface;
    };
    std::vector<Raster> rasters;  // most recent last; a few sizes are kept
    std::vector<std::pair<int, int>> reducing;  // reductions being made by prepareReductions
    std::condition_variable reduced;            // one of them has landed

    // A bitmap resampled once to a placement it is drawn at, so that a picture shown the same way
    // frame after frame (a thumbnail in a scrolling grid) is copied rather than filtered. A
    // placement is the scale from bitmap to device pixels and where the picture starts within
    // its first device pixel (its phase): moved by whole pixels, it is the same picture.
    struct Placement {
        cairo_surface_t* from;  // the bitmap or the reduced copy drawing it takes
        double scaleX, scaleY, phaseX, phaseY;
        bool operator==(const Placement&) const = default;
    };
    // Per resampled surface, the rectangle of it whose pixels are all opaque, framed by bands at
    // most 4 pixels wide along its edges (a filtered picture's soft sides), and the same pixels
    // seen without alpha, which are copied rather than blended there.
    struct Inside {
        int left = 0, top = 0, right = 0, bottom = 0;  // the bands' widths
    };
    struct Resampled {
        Placement placement;
        cairo_surface_t* surface = nullptr;
        Inside inside;
        cairo_surface_t* view = nullptr;  // null when its inside is not opaque
    };
    std::vector<Resampled> resampled;  // most recent last; a couple of placements are kept
    // The placement last drawn straight, made on its next draw (see resampledFor).
    std::optional<Placement> declined;
    // The placement being made off the main thread, if one is.
    std::optional<Placement> making;

    ~Source() {
        if (bitmap) cairo_surface_destroy(bitmap);
        if (svg) g_object_unref(svg);
        for (auto& r : rasters) cairo_surface_destroy(r.surface);
        for (auto& r : resampled) release(r);
    }

    static void release(const Resampled& r) {
        if (r.view) cairo_surface_destroy(r.view);
        if (r.surface) cairo_surface_destroy(r.surface);
    }

    // `from` drawn at `placement` into `pw` × `ph` pixels exactly as drawImage paints it straight
    // (Cairo's default surface pattern, no extension beyond the edges, filtered as GOOD), its
    // first pixel on a whole device pixel, with its opaque view. On any thread: it makes Cairo
    // objects of its own.
    static Resampled make(cairo_surface_t* from, const Placement& placement, int pw, int ph) {
        Resampled r;
        r.placement = placement;
        r.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        if (cairo_surface_status(r.surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(r.surface);
            return {};
        }
        cairo_t* cr = cairo_create(r.surface);
        cairo_matrix_t m{placement.scaleX, 0, 0, placement.scaleY, placement.phaseX, placement.phaseY};
        cairo_set_matrix(cr, &m);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(from);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
        cairo_destroy(cr);
        cairo_surface_flush(r.surface);
        const int stride = cairo_image_surface_get_stride(r.surface);
        unsigned char* data = cairo_image_surface_get_data(r.surface);
        bool opaqueInside = true;
        for (int y = 0; y < ph && opaqueInside; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < pw; ++x)
                if ((row[x] >> 24) != 255) {
                    // The band of the nearest edge (of each, on a tie) takes it in.
                    const int edge = std::min({x, y, pw - 1 - x, ph - 1 - y});
                    if (edge >= 4) {
                        opaqueInside = false;
                        break;
                    }
                    auto& in = r.inside;
                    if (x == edge) in.left = std::max(in.left, edge + 1);
                    if (y == edge) in.top = std::max(in.top, edge + 1);
                    if (pw - 1 - x == edge) in.right = std::max(in.right, edge + 1);
                    if (ph - 1 - y == edge) in.bottom = std::max(in.bottom, edge + 1);
                }
        }
        if (opaqueInside) r.view = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, pw, ph, stride);
        return r;
    }

    // Keeps `r` as the most recent copy (the lock held), dropping the oldest beyond two.
    void keepResampled(const Resampled& r) {
        if (!r.surface) return;
        if (resampled.size() >= 2) {
            release(resampled.front());
            resampled.erase(resampled.begin());
        }
        resampled.push_back(r);
    }

    static Resampled referenced(const Resampled& r) {
        cairo_surface_reference(r.surface);
        if (r.view) cairo_surface_reference(r.view);
        return r;
    }

    // The copy of the bitmap for `placement` (its surfaces referenced for the caller, who
    // releases them), or none: then drawImage filters the picture straight this time. A small
    // picture (a thumbnail arriving in a grid) is resampled off the main thread meanwhile, for
    // the frames after; a large one on the second draw in a row that asks for its placement, so
    // that a picture drawn differently every frame (zoomed, scrolled by fractions of a pixel) is
    // filtered straight rather than resampled in vain, and one that stays is copied from then on.
    std::optional<Resampled> resampledFor(const std::shared_ptr<Source>& self, const Placement& placement, int pw, int ph) {
        if (kind != Kind::bitmap || !bitmap || pw <= 0 || ph <= 0) return std::nullopt;
        std::unique_lock lock(mutex);
        for (auto& r : resampled)
            if (r.placement == placement) return referenced(r);
        if (placement.from == bitmap && static_cast<size_t>(pw) * ph <= (size_t{1} << 20)) {
            if (!making) {  // one at a time: a picture zoomed frame by frame asks for many
                making = placement;
                DispatchQueue::global(QoS::userInitiated).async([self, placement, pw, ph] {
                    cairo_surface_t* b = self->bitmap;
                    // A surface of its own over the same (immutable) pixels: Cairo's objects are
                    // not shared between threads.
                    cairo_surface_t* own = cairo_image_surface_create_for_data(
                        cairo_image_surface_get_data(b), CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(b),
                        cairo_image_surface_get_height(b), cairo_image_surface_get_stride(b));
                    Resampled r = make(own, placement, pw, ph);
                    cairo_surface_destroy(own);
                    std::lock_guard kept(self->mutex);
                    self->making.reset();
                    self->keepResampled(r);
                });
            }
            return std::nullopt;
        }
        if (declined != placement) {
            declined = placement;
            return std::nullopt;
        }
        declined.reset();
        lock.unlock();
        Resampled r = make(placement.from, placement, pw, ph);
        if (!r.surface) return std::nullopt;
        lock.lock();
        keepResampled(r);
        return referenced(r);
    }

    // Adds `r` as the most recent of `list`, dropping the oldest beyond `limit`.
    static cairo_surface_t* keep(std::vector<Raster>& list, Raster r, size_t limit) {
        if (list.size() >= limit) {
            cairo_surface_destroy(list.front().surface);
            list.erase(list.begin());
        }
        list.push_back(r);
        return r.surface;
    }

    // A surface to draw at `pw` × `ph` device pixels. Bitmaps return themselves (scaled when
    // drawn), except when drawn at half their size or less: then a copy halved until it is less
    // than twice the target, made once and kept, so that a large photograph drawn small (every
    // frame of an animation) is filtered from a few pixels per target pixel, not from millions.
    cairo_surface_t* surfaceFor(int pw, int ph) {
        if (kind == Kind::bitmap) return reducedBitmap(pw, ph);
        pw = std::max(1, pw);
        ph = std::max(1, ph);
        std::lock_guard lock(mutex);
        for (auto it = rasters.begin(); it != rasters.end(); ++it)
            if (it->width == pw && it->height == ph) return it->surface;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_t* cr = cairo_create(s);
        if (kind == Kind::svg) {
            // Like any image, a vector one fills the pixels it is drawn into: stretched when their
            // shape differs from its own (a scale-to-fill view), never letterboxed inside them.
            cairo_scale(cr, pw / size.width, ph / size.height);
            RsvgRectangle viewport{0, 0, size.width, size.height};
            rsvg_handle_render_document(svg, cr, &viewport, nullptr);
        } else {
            cairo_scale(cr, pw / 24.0, ph / 24.0);
            cairo_set_source_rgb(cr, 0, 0, 0);
            drawSymbol(cr, name);
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return keep(rasters, {pw, ph, s}, 4);
    }

    cairo_surface_t* reducedBitmap(int pw, int ph) {
        if (!bitmap) return bitmap;
        int w = cairo_image_surface_get_width(bitmap), h = cairo_image_surface_get_height(bitmap);
        int lw = w, lh = h;
        while (pw > 0 && ph > 0 && lw / 2 >= pw && lh / 2 >= ph) {
            lw /= 2;
            lh /= 2;
        }
        if (lw == w) return bitmap;
        std::unique_lock lock(mutex);
        for (;;) {
            for (auto& r : rasters)
                if (r.width == lw && r.height == lh) return r.surface;
            // Being made off the main thread: waiting costs no more than making it here.
            if (std::find(reducing.begin(), reducing.end(), std::pair{lw, lh}) == reducing.end()) break;
            reduced.wait(lock);
        }
        return keep(rasters, {lw, lh, reduce(bitmap, lw, lh)}, 4);
    }

    // The bitmap reduced to `lw` × `lh` pixels (filtered from the whole bitmap, whatever the size).
    static cairo_surface_t* reduce(cairo_surface_t* from, int lw, int lh) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lw, lh);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, double(lw) / cairo_image_surface_get_width(from), double(lh) / cairo_image_surface_get_height(from));
        cairo_set_source_surface(cr, from, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    }

    // Makes the first halvings reducedBitmap hands out (both sides at least `smallest` pixels, at
    // most three, which the raster cache keeps), on the calling thread, without holding the lock
    // while it works: a draw that needs one of them meanwhile waits for it instead.
    void prepareReductions(int smallest) {
        if (kind != Kind::bitmap || !bitmap) return;
        const int w = cairo_image_surface_get_width(bitmap), h = cairo_image_surface_get_height(bitmap);
        // A surface of its own over the same (immutable) pixels: Cairo's objects are not shared
        // between threads.
        cairo_surface_t* own = cairo_image_surface_create_for_data(cairo_image_surface_get_data(bitmap), CAIRO_FORMAT_ARGB32, w, h,
                                                                   cairo_image_surface_get_stride(bitmap));
        int lw = w / 2, lh = h / 2;
        for (int made = 0; made < 3 && lw >= smallest && lh >= smallest; ++made, lw /= 2, lh /= 2) {
            const std::pair level{lw, lh};
            {
                std::lock_guard lock(mutex);
                bool there = std::any_of(rasters.begin(), rasters.end(), [&](const Raster& r) { return r.width == lw && r.height == lh; });
                if (there || std::find(reducing.begin(), reducing.end(), level) != reducing.end()) continue;
                reducing.push_back(level);
            }
            cairo_surface_t* s = reduce(own, lw, lh);
            {
                std::lock_guard lock(mutex);
                std::erase(reducing, level);
                keep(rasters, {lw, lh, s}, 4);
            }
            reduced.notify_all();
        }
        cairo_surface_destroy(own);
    }
};

namespace {
std::mutex cacheMutex;

// Whether every pixel of an ARGB32 surface has full alpha.
bool allOpaque(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return false;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < w; ++x) all &= row[x];
        if (all < 0xFF000000u) return false;
    }
    return true;
}
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

std::shared_ptr<Image::Source> loadSource(const std::filesystem::path& path, double scale) {
    auto src = std::make_shared<Image::Source>();
    auto ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".svg") {
        GError* error = nullptr;
        RsvgHandle* h = rsvg_handle_new_from_file(path.c_str(), &error);
        if (!h) {
            if (error) g_error_free(error);
            return nullptr;
        }
        gdouble w = 0, hgt = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt) || w <= 0 || hgt <= 0) {
            RsvgRectangle ink, logical;
            if (rsvg_handle_get_geometry_for_element(h, nullptr, &ink, &logical, nullptr)) {
                w = logical.width;
                hgt = logical.height;
            }
        }
        if (w <= 0 || hgt <= 0) {
            g_object_unref(h);
            return nullptr;
        }
        src->kind = Image::Source::Kind::svg;
        src->svg = h;
        src->size = Size{w, hgt};
        return src;
    }
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        // RGB24 and the rest: convert so every bitmap is ARGB32.
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(c);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = c;
    }
    src->kind = Image::Source::Kind::bitmap;
    src->bitmap = s;
    src->opaque = allOpaque(s);
    src->scale = scale;
    src->size = Size{cairo_image_surface_get_width(s) / scale, cairo_image_surface_get_height(s) / scale};
    return src;
}
}  // namespace

Image::Image(std::shared_ptr<Source> source) : source_(std::move(source)) {}

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    {
        std::lock_guard lock(cacheMutex);
        auto it = namedCache().find(name);
        if (it != namedCache().end()) return it->second;
    }
    auto dir = Bundle::main().resourcePath() / "Assets";
    std::shared_ptr<Source> src;
    struct Candidate {
        const char* suffix;
        double scale;
    };
    for (auto c : {Candidate{".svg", 1}, Candidate{"@3x.png", 3}, Candidate{"@2x.png", 2}, Candidate{".png", 1}}) {
        auto path = dir / (name + c.suffix);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        src = loadSource(path, c.scale);
        if (src) break;
    }
    if (!src) return nullptr;
    src->name = name;
    auto image = std::make_shared<Image>(src);
    std::lock_guard lock(cacheMutex);
    namedCache()[name] = image;
    return image;
}

std::shared_ptr<Image> Image::systemNamed(const std::string& name) {
    if (!hasSymbol(name)) return nullptr;
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<Source>> sources;
    std::lock_guard lock(m);
    auto& src = sources[name];
    if (!src) {
        src = std::make_shared<Source>();
        src->kind = Source::Kind::symbol;
        src->name = name;
        src->size = Size{24, 24};
    }
    return std::make_shared<Image>(src);
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    auto src = loadSource(path, scale);
    return src ? std::make_shared<Image>(src) : nullptr;
}

std::shared_ptr<Image> Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale) {
    if (!bitmap || bitmap->empty()) return nullptr;
    auto src = std::make_shared<Source>();
    src->kind = Source::Kind::bitmap;
    src->bitmap = surfaceFromBitmap(*bitmap);
    src->opaque = allOpaque(src->bitmap);
    src->scale = scale > 0 ? scale : 1;
    src->size = Size{bitmap->width / src->scale, bitmap->height / src->scale};
    return std::make_shared<Image>(src);
}

void Image::clearCache() {
    std::lock_guard lock(cacheMutex);
    namedCache().clear();
}

Size Image::size() const { return size_.value_or(source_->size); }

void Image::prepareReducedCopies() const { source_->prepareReductions(256); }
double Image::scale() const { return source_->scale; }
bool Image::isSymbol() const { return source_->kind == Source::Kind::symbol; }
bool Image::isOpaque() const { return source_->kind == Source::Kind::bitmap && source_->opaque; }
const std::string& Image::name() const { return source_->name; }

bool Image::isTemplate() const {
    if (renderingMode_ == ImageRenderingMode::alwaysTemplate) return true;
    if (renderingMode_ == ImageRenderingMode::alwaysOriginal) return false;
    return isSymbol() && !tint_;
}

std::shared_ptr<Image> Image::systemNamed(const std::string& name, SymbolConfiguration configuration) {
    auto image = systemNamed(name);
    return image ? image->withSymbolConfiguration(configuration) : nullptr;
}

std::shared_ptr<Image> Image::withSymbolConfiguration(SymbolConfiguration configuration) const {
    auto copy = std::make_shared<Image>(*this);
    if (isSymbol()) {
        double side = 1.2 * std::max(1.0, configuration.pointSize);
        copy->size_ = Size{side, side};
    }
    return copy;
}

std::shared_ptr<Image> Image::withTintColor(Color color, ImageRenderingMode mode) const {
    auto copy = std::make_shared<Image>(source_);
    copy->size_ = size_;
    copy->tint_ = color;
    copy->renderingMode_ = mode;
    return copy;
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    auto copy = std::make_shared<Image>(source_);
    copy->size_ = size_;
    copy->tint_ = tint_;
    copy->renderingMode_ = mode;
    return copy;
}

Bitmap Image::rasterize(double pixelsPerPoint, std::optional<Color> tint) const {
    int w = std::max(1, static_cast<int>(std::lround(size().width * pixelsPerPoint)));
    int h = std::max(1, static_cast<int>(std::lround(size().height * pixelsPerPoint)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    GraphicsContext ctx(cr, pixelsPerPoint);
    cairo_scale(cr, pixelsPerPoint, pixelsPerPoint);
    drawImage(ctx, *this, Rect(0, 0, size().width, size().height), tint);
    cairo_destroy(cr);
    Bitmap b = bitmapFromSurface(s);
    cairo_surface_destroy(s);
    return b;
}

// --- Drawing helpers ---

cairo_surface_t* surfaceFromBitmap(const Bitmap& bm) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bm.width, bm.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bm.height; ++y) {
        const uint8_t* src = bm.row(y);
        uint32_t* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < bm.width; ++x, src += 4) {
            uint32_t a = src[3];
            if (a == 255) {  // opaque (camera frames): no premultiplication
                dst[x] = 0xFF000000u | (uint32_t(src[0]) << 16) | (uint32_t(src[1]) << 8) | src[2];
                continue;
            }
            uint32_t r = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255, b = (src[2] * a + 127) / 255;
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

Bitmap bitmapFromSurface(cairo_surface_t* s) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    Bitmap bm(w, h);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* dst = bm.row(y);
        for (int x = 0; x < w; ++x, dst += 4) {
            uint32_t p = src[x];
            uint32_t a = p >> 24;
            auto un = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
            dst[0] = un((p >> 16) & 255);
            dst[1] = un((p >> 8) & 255);
            dst[2] = un(p & 255);
            dst[3] = static_cast<uint8_t>(a);
        }
    }
    return bm;
}

bool clipPixelBoxes(cairo_t* cr, const PixelBox& within, std::vector<PixelBox>& boxes) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool sharp = clips->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; sharp && i < clips->num_rectangles; ++i) {
        const auto& r = clips->rectangles[i];
        sharp = onPixelBoundaries(Rect(r.x, r.y, r.width, r.height));
        const PixelBox b{std::max(static_cast<int>(std::lround(r.x)), within.x0), std::max(static_cast<int>(std::lround(r.y)), within.y0),
                         std::min(static_cast<int>(std::lround(r.x + r.width)), within.x1),
                         std::min(static_cast<int>(std::lround(r.y + r.height)), within.y1)};
        if (b.x1 > b.x0 && b.y1 > b.y0) boxes.push_back(b);
    }
    cairo_rectangle_list_destroy(clips);
    return sharp;
}

void inRowParts(int rows, long pixels, const std::function<void(int, int)>& body) {
    const int parts = static_cast<int>(std::min<long>({4, rows, pixels / (64 * 1024)}));
    if (parts < 2) body(0, rows);
    else parallelChunks(rows, parts, body);
}

namespace {

// Copies the pixels of `from` (ARGB32, its top-left pixel at device pixel (x, y)) that lie in
// the device box [x0, x1) x [y0, y1) onto the target of `cr`, row by row, as an unblended paint
// of opaque pixels gives them, where the clip lets them through. Only where the target is an
// ARGB32 image and the clip is whole-pixel rectangles (in device space, the current matrix the
// identity); false, having copied nothing, otherwise.
bool copyOpaqueRows(cairo_t* cr, cairo_surface_t* from, int x, int y, int x0, int y0, int x1, int y1) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    const cairo_operator_t op = cairo_get_operator(cr);
    if ((op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double offX = 0, offY = 0;
    cairo_surface_get_device_offset(target, &offX, &offY);
    if (!onPixelBoundary(offX) || !onPixelBoundary(offY)) return false;
    const int ox = static_cast<int>(std::lround(offX)), oy = static_cast<int>(std::lround(offY));
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    // The clip within the box and the surface, then in the target's pixels.
    std::vector<PixelBox> boxes;
    if (!clipPixelBoxes(cr, {std::max(x0, -ox), std::max(y0, -oy), std::min(x1, tw - ox), std::min(y1, th - oy)}, boxes))
        return false;
    for (PixelBox& b : boxes) b = {b.x0 + ox, b.y0 + oy, b.x1 + ox, b.y1 + oy};
    cairo_surface_flush(target);
    uint8_t* to = cairo_image_surface_get_data(target);
    const uint8_t* src = cairo_image_surface_get_data(from);
    if (!to || !src) return false;
    const int toStride = cairo_image_surface_get_stride(target), fromStride = cairo_image_surface_get_stride(from);
    for (const PixelBox& b : boxes) {
        // Device pixel (b.x0 - ox, row - oy) is pixel (b.x0 - ox - x, row - oy - y) of `from`.
        auto copyRows = [&](int begin, int end) {
            for (int row = b.y0 + begin; row < b.y0 + end; ++row)
                std::memcpy(to + static_cast<size_t>(row) * toStride + static_cast<size_t>(b.x0) * 4,
                            src + static_cast<size_t>(row - oy - y) * fromStride + static_cast<size_t>(b.x0 - ox - x) * 4,
                            static_cast<size_t>(b.x1 - b.x0) * 4);
        };
        inRowParts(b.y1 - b.y0, b.area(), copyRows);
        cairo_surface_mark_dirty_rectangle(target, b.x0 - ox, b.y0 - oy, b.x1 - b.x0, b.y1 - b.y0);
    }
    return true;
}

// Draws a bitmap placed axis-aligned from its copy resampled for that placement, where this gives
// the pixels that filtering it straight gives: on whole device pixels at a whole-pixel size, or
// anywhere when everything the clip lets through lies inside the picture (a photograph
// aspect-filling its clipped cell, its sides between pixels), so that the pixels beyond its edges,
// which a filter may touch, never show. False when it drew nothing.
bool drawResampled(GraphicsContext& ctx, const std::shared_ptr<Image::Source>& self, cairo_surface_t* from, const Rect& dest) {
    Image::Source& source = *self;
    const int sw = cairo_image_surface_get_width(from), sh = cairo_image_surface_get_height(from);
    cairo_t* cr = ctx.cr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    // Bitmap pixels to device pixels, as the straight draw sets them.
    cairo_save(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    cairo_scale(cr, dest.width() / sw, dest.height() / sh);
    cairo_matrix_t p;
    cairo_get_matrix(cr, &p);
    cairo_identity_matrix(cr);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    const double left = p.x0, top = p.y0, right = p.x0 + p.xx * sw, bottom = p.y0 + p.yy * sh;
    const bool onWholePixels = onPixelBoundaries(Rect(left, top, right - left, bottom - top), 1e-6);
    constexpr double e = 1e-6;
    if (!onWholePixels && !(cx0 >= left - e && cy0 >= top - e && cx1 <= right + e && cy1 <= bottom + e)) return false;
    // The copy's first pixel, on a whole device pixel at or before the picture's edge.
    const double x = onWholePixels ? std::round(left) : std::floor(left), y = onWholePixels ? std::round(top) : std::floor(top);
    const Image::Source::Placement placement{from, p.xx, p.yy, onWholePixels ? 0 : left - x, onWholePixels ? 0 : top - y};
    const int pw = static_cast<int>(std::ceil(right - x - e)), ph = static_cast<int>(std::ceil(bottom - y - e));
    auto copy = source.resampledFor(self, placement, pw, ph);
    if (!copy) return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Its opaque inside, where a thumbnail filling its clipped cell shows nearly all of it, is
    // copied without blending; only the soft bands along its sides are blended.
    const auto& in = copy->inside;
    const double ix0 = x + in.left, iy0 = y + in.top, ix1 = x + pw - in.right, iy1 = y + ph - in.bottom;
    bool rest = true;
    if (ctx.opacity >= 1 && copy->view && ix1 > ix0 && iy1 > iy0) {
        // Copied row by row where it can be (its pixels are opaque there: a copy is what a paint
        // gives), else painted from its view without alpha.
        if (!copyOpaqueRows(cr, copy->surface, static_cast<int>(x), static_cast<int>(y), static_cast<int>(ix0),
                            static_cast<int>(iy0), static_cast<int>(ix1), static_cast<int>(iy1))) {
            cairo_save(cr);
            cairo_rectangle(cr, ix0, iy0, ix1 - ix0, iy1 - iy0);
            cairo_clip(cr);
            cairo_set_source_surface(cr, copy->view, x, y);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        rest = in.left > 0 || in.top > 0 || in.right > 0 || in.bottom > 0;
        if (rest) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_rectangle(cr, x, y, pw, ph);
            cairo_rectangle(cr, ix0, iy0, ix1 - ix0, iy1 - iy0);
            cairo_clip(cr);
        }
    }
    if (rest) {
        cairo_set_source_surface(cr, copy->surface, x, y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
        cairo_paint_with_alpha(cr, ctx.opacity);
    }
    cairo_restore(cr);
    Image::Source::release(*copy);
    return true;
}

}  // namespace

void drawImage(GraphicsContext& ctx, const Image& image, const Rect& dest, std::optional<Color> tint,
               bool treatAutomaticAsTemplate) {
    if (dest.width() <= 0 || dest.height() <= 0) return;
    // Device size of the destination, from the current transform.
    double dx = dest.width(), dy = dest.height();
    cairo_user_to_device_distance(ctx.cr, &dx, &dy);
    double ux = 0, uy = dest.height();
    cairo_user_to_device_distance(ctx.cr, &ux, &uy);
    double xpx = dest.width(), ypx = 0;
    cairo_user_to_device_distance(ctx.cr, &xpx, &ypx);
    int pw = static_cast<int>(std::lround(std::hypot(xpx, ypx)));
    int ph = static_cast<int>(std::lround(std::hypot(ux, uy)));
    cairo_surface_t* s = image.source()->surfaceFor(pw, ph);
    if (!s) return;
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    // An image's own tint wins (unless it was made a template again); templates take the view's.
    std::optional<Color> shapeColor;
    if (image.tintColor() && image.renderingMode() != ImageRenderingMode::alwaysTemplate) shapeColor = image.tintColor();
    else if (image.isTemplate() || (treatAutomaticAsTemplate && image.renderingMode() == ImageRenderingMode::automatic))
        shapeColor = tint.value_or(Color::black());
    bool exact = sw == pw && sh == ph;
    if (!exact && !shapeColor && image.source()->kind == Image::Source::Kind::bitmap &&
        drawResampled(ctx, image.source(), s, dest))
        return;
    cairo_save(ctx.cr);
    cairo_translate(ctx.cr, dest.minX(), dest.minY());
    cairo_scale(ctx.cr, dest.width() / sw, dest.height() / sh);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
    if (shapeColor) {
        ctx.setColor(*shapeColor);
        cairo_mask(ctx.cr, pattern);
    } else {
        cairo_set_source(ctx.cr, pattern);
        cairo_paint_with_alpha(ctx.cr, ctx.opacity);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(ctx.cr);
}

}  // namespace kit
