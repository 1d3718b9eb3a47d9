#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/graphics/Bitmap.h"
#include "kit/imageio/ImageProperties.h"

namespace kit {

// The platform's JPEG quality when the caller gives none (0.8 on a 0-1 scale).
inline constexpr double kDefaultJPEGQuality = 0.8;

struct EncodeResult {
    Bytes data;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Encodes 8-bit RGBA pixels (rows top to bottom, `stride` bytes apart; alpha ignored) as a
// baseline JPEG in device RGB (no colour profile, 4:2:0), quality on a 0-1 scale (default 0.8),
// with `properties` written as its EXIF/TIFF/GPS metadata. The pixels are not turned by the
// orientation property: it only tells viewers how to show them.
EncodeResult encodeJPEG(const uint8_t* rgba, int width, int height, size_t stride,
                        std::optional<double> quality = std::nullopt,
                        const ImageProperties& properties = ImageProperties::object());
inline EncodeResult encodeJPEG(const Bitmap& bitmap, std::optional<double> quality = std::nullopt,
                               const ImageProperties& properties = ImageProperties::object()) {
    return encodeJPEG(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride(), quality, properties);
}

// Some rows of a picture being encoded: `rgba` points at the first of them, rows `stride` bytes
// apart; `keep` holds whatever owns the pixels until the encoder has read them.
struct JPEGRows {
    const uint8_t* rgba = nullptr;
    size_t stride = 0;
    std::shared_ptr<const void> keep;
};
// Gives rows y0 .. y0 + rows − 1 of a picture (no pixels on failure).
using JPEGRowSource = std::function<JPEGRows(int y0, int rows)>;

// The same JPEG, byte for byte, as encodeJPEG of the whole picture, from pixels that exist only a
// strip at a time: `source` is asked, on the calling thread and top first, for each strip that the
// encoder's threads take, and at most `stripsAtOnce` strips are held at once (each let go as soon
// as it is encoded). A picture encoded in one piece is asked for whole. Fails ("no pixels to
// encode") when the source gives no pixels.
EncodeResult encodeJPEG(int width, int height, const JPEGRowSource& source, unsigned stripsAtOnce,
                        std::optional<double> quality = std::nullopt,
                        const ImageProperties& properties = ImageProperties::object());

// Encodes straight-alpha RGBA pixels as a PNG, favouring speed over size (a screenshot of the
// whole screen takes a fraction of a second). Opaque bitmaps are stored without an alpha channel.
EncodeResult encodePNG(const Bitmap& bitmap);

enum class ImageFormat { unknown, jpeg, png, raw };

// What a file's header tells without decoding its pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::unknown;
    int width = 0;   // stored pixels (for RAW: the largest embedded preview)
    int height = 0;
    unsigned orientation = 1;  // EXIF orientation, 1 when absent
    std::string error;         // empty when the header was readable
    bool ok() const { return error.empty(); }
};

ImageFormat sniffImageFormat(const uint8_t* data, size_t size);
// Whether the first bytes of a file are those of a movie container this system can keep
// (ISO base media / QuickTime, Matroska / WebM, AVI, MPEG transport or program stream).
bool looksLikeMovie(const uint8_t* data, size_t size);
// Whether the first bytes are those of a sound file (MP3 with or without ID3, AAC/M4A, WAVE,
// AIFF, FLAC, Ogg, CAF).
bool looksLikeAudio(const uint8_t* data, size_t size);
ImageInfo readImageInfo(const Bytes& data);

struct DecodeResult {
    Bitmap bitmap;
    std::string error;    // empty on success
    std::string warning;  // a recoverable defect (for example a JPEG cut short), else empty
    bool ok() const { return error.empty(); }
};

// Decodes a JPEG, PNG or RAW file (RAW through its largest embedded JPEG preview) into RGBA8
// as stored (not turned by the orientation). When `minWidth`/`minHeight` are given, a JPEG is
// decoded at the smallest DCT scale (1/8 .. 1) that still covers that size, which is much
// faster for thumbnails; other formats decode at full size.
DecodeResult decodeImage(const Bytes& data, int minWidth = 0, int minHeight = 0);

// The bitmap as shown under an EXIF orientation (1-8): 6 turns it a quarter clockwise, 8 a
// quarter anticlockwise, 3 half a turn, 2/4/5/7 mirror.
Bitmap orientedBitmap(const Bitmap& bitmap, unsigned orientation);

// Resamples to exactly width x height (area average when shrinking, bilinear when enlarging).
Bitmap resizedBitmap(const Bitmap& bitmap, int width, int height);

}  // namespace kit
