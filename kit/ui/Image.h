#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/graphics/Bitmap.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/Font.h"

namespace kit {

// Template images draw only their shape, in the tint of the view that shows them; original images
// draw their own colours. `automatic` means template for system symbols, original otherwise.
// An image made with withTintColor draws its shape in that colour wherever it is shown (unless it
// is turned into an `alwaysTemplate` image again).
enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

// The size of a system symbol: drawn in a square of 1.2 × pointSize (the default symbol is 24
// points, as at point size 20). The weight is kept for the record; the drawn line weight is fixed.
struct SymbolConfiguration {
    double pointSize = 20;
    FontWeight weight = FontWeight::regular;
};

// The image role: an immutable picture with a size in points. Sources: the app's named assets
// (SVG or PNG in <resources>/Assets, PNGs optionally as name@2x/@3x), system symbols drawn by kit,
// PNG files and bitmaps. Variants (tinted, other rendering mode) share the source and its
// rasterisation cache. Images may be created on any thread; drawing happens on the main thread.
class Image {
public:
    // The app's asset `name`, or nullptr when there is none (or it cannot be decoded). Cached.
    static std::shared_ptr<Image> named(const std::string& name);
    // A system symbol ("camera.rotate", "gearshape", "xmark", …), or nullptr for unknown names.
    static std::shared_ptr<Image> systemNamed(const std::string& name);
    static std::shared_ptr<Image> systemNamed(const std::string& name, SymbolConfiguration configuration);
    // Decodes a PNG or SVG file; nullptr on failure.
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path, double scale = 1);
    // Wraps a bitmap (RGBA, straight alpha); `scale` is pixels per point.
    static std::shared_ptr<Image> fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1);
    // Drops the named-asset cache (tests that change the resource folder).
    static void clearCache();

    Size size() const;
    // Makes now, on the calling thread (any thread), the reduced copies of a large bitmap that
    // drawing it at half its size or less uses (the first halvings, down to 256 pixels a side),
    // so that the first frames that draw it small (a photograph flying into its thumbnail) find
    // them made. What is drawn stays the same; other images are left as they are.
    void prepareReducedCopies() const;
    double scale() const;
    bool isSymbol() const;
    // Whether every pixel of the image is opaque (a bitmap without transparency; vector images
    // and symbols are not).
    bool isOpaque() const;
    const std::string& name() const;
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    // Set by withTintColor: the colour the image's shape draws in, whatever view shows it.
    std::optional<Color> tintColor() const { return tint_; }
    // Whether the image draws as a shape in the showing view's tint.
    bool isTemplate() const;

    // A copy whose shape draws in `color`.
    std::shared_ptr<Image> withTintColor(Color color, ImageRenderingMode mode = ImageRenderingMode::automatic) const;
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;
    // A symbol at the configuration's size (other images are returned unchanged).
    std::shared_ptr<Image> withSymbolConfiguration(SymbolConfiguration configuration) const;

    // The image as RGBA pixels at `pixelsPerPoint`, tinted when it is a template with a tint
    // (or `tint` is given and it is a template).
    Bitmap rasterize(double pixelsPerPoint, std::optional<Color> tint = std::nullopt) const;

    struct Source;
    explicit Image(std::shared_ptr<Source> source);
    const std::shared_ptr<Source>& source() const { return source_; }

private:
    std::shared_ptr<Source> source_;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
    std::optional<Color> tint_;
    std::optional<Size> size_;
};

}  // namespace kit
