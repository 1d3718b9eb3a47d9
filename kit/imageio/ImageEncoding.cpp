// Writing pictures: JPEG (large ones in strips on the global queues, joined with restart markers)
// with their metadata, and PNG.
#include "kit/imageio/ImageCoding.h"

#include <png.h>
#include <turbojpeg.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "kit/foundation/DispatchQueue.h"
#include "kit/imageio/CodingSupport.h"
#include "kit/imageio/ExifMetadata.h"

namespace kit {

using namespace imageio_detail;

namespace {

// One baseline JPEG (4:2:0) of `height` rows, or the codec's error.
std::optional<Bytes> compressRows(const uint8_t* rgba, int width, int height, size_t stride, int quality,
                                  std::string* error) {
    TJHandle tj(tjInitCompress());
    if (!tj.h) {
        *error = tjError(nullptr);
        return std::nullopt;
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.h, rgba, width, int(stride), height, TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0) != 0) {
        *error = std::string("could not encode the JPEG: ") + tjError(tj.h);
        if (out) tjFree(out);
        return std::nullopt;
    }
    Bytes jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

// Where a baseline JPEG's parts are: its header (everything before the scan's SOS marker), the
// SOS segment, the entropy-coded data (up to the final EOI) and the SOF0 segment's offset.
struct JPEGParts {
    size_t sos = 0, data = 0, end = 0, sof = 0;
};

std::optional<JPEGParts> splitJPEG(const Bytes& j) {
    JPEGParts parts;
    size_t i = 2;
    if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return std::nullopt;
    while (i + 4 <= j.size()) {
        if (j[i] != 0xFF) return std::nullopt;
        const uint8_t marker = j[i + 1];
        const size_t length = (size_t(j[i + 2]) << 8) | j[i + 3];
        if (marker == 0xC0) parts.sof = i;
        if (marker == 0xDA) {
            parts.sos = i;
            parts.data = i + 2 + length;
            break;
        }
        if (marker == 0xDD) return std::nullopt;  // a restart interval of its own: not expected
        i += 2 + length;
    }
    if (parts.sos == 0 || parts.sof == 0 || j.size() < parts.data + 2) return std::nullopt;
    if (j[j.size() - 2] != 0xFF || j[j.size() - 1] != 0xD9) return std::nullopt;
    parts.end = j.size() - 2;
    return parts;
}

// The strips a large picture is encoded in: their first rows, top first, each (but the last)
// `mcuRows` rows of 16 × 16 blocks high. None when the picture is encoded in one piece (one thread,
// or a strip would not fit the restart interval).
struct StripLayout {
    std::vector<int> starts;
    int mcuRows = 0, mcusPerRow = 0;
};

std::optional<StripLayout> stripLayout(int width, int height, unsigned threads) {
    constexpr int mcu = 16;  // 4:2:0 blocks are 16 × 16 pixels
    if (threads < 2 || size_t(width) * size_t(height) < (size_t(1) << 20)) return std::nullopt;
    StripLayout layout;
    const int mcuRows = (height + mcu - 1) / mcu;
    layout.mcusPerRow = (width + mcu - 1) / mcu;
    int rowsPerStrip = (mcuRows + int(threads) - 1) / int(threads);
    // The restart interval counts blocks and must fit in 16 bits.
    rowsPerStrip = std::min(rowsPerStrip, 65535 / layout.mcusPerRow);
    if (rowsPerStrip < 1) return std::nullopt;
    layout.mcuRows = rowsPerStrip;
    for (int r = 0; r < mcuRows; r += rowsPerStrip) layout.starts.push_back(r * mcu);
    if (layout.starts.size() < 2) return std::nullopt;
    return layout;
}

// Joins strips, each encoded on its own as a baseline JPEG, into one with restart markers: every
// strip starts its DC prediction afresh, exactly as a restart does, and the strips share the
// codec's standard tables, so the joined file decodes to the same pixels as one encoded in one
// piece. None when the strips cannot be joined (the caller then encodes in one piece).
std::optional<Bytes> joinStrips(const std::vector<std::optional<Bytes>>& strips, const StripLayout& layout, int height) {
    std::vector<JPEGParts> parts;
    for (const auto& strip : strips) {
        if (!strip) return std::nullopt;
        auto p = splitJPEG(*strip);
        if (!p) return std::nullopt;
        parts.push_back(*p);
    }
    // Every strip must carry the same tables and scan header as the first (height aside).
    const Bytes& first = *strips[0];
    for (size_t k = 1; k < strips.size(); ++k) {
        const Bytes& s = *strips[k];
        if (parts[k].data != parts[0].data || parts[k].sof != parts[0].sof) return std::nullopt;
        for (size_t i = 0; i < parts[0].data; ++i) {
            const bool heightByte = i == parts[0].sof + 5 || i == parts[0].sof + 6;
            if (!heightByte && s[i] != first[i]) return std::nullopt;
        }
    }

    Bytes out;
    size_t total = parts[0].data + 6 + 2;
    for (size_t k = 0; k < strips.size(); ++k) total += parts[k].end - parts[k].data + 2;
    out.reserve(total);
    out.insert(out.end(), first.begin(), first.begin() + long(parts[0].sos));
    out[parts[0].sof + 5] = uint8_t(height >> 8);
    out[parts[0].sof + 6] = uint8_t(height & 0xFF);
    const unsigned interval = unsigned(layout.mcuRows * layout.mcusPerRow);
    const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval & 0xFF)};
    out.insert(out.end(), std::begin(dri), std::end(dri));
    out.insert(out.end(), first.begin() + long(parts[0].sos), first.begin() + long(parts[0].data));
    for (size_t k = 0; k < strips.size(); ++k) {
        if (k > 0) {
            out.push_back(0xFF);
            out.push_back(uint8_t(0xD0 + (k - 1) % 8));
        }
        const Bytes& s = *strips[k];
        out.insert(out.end(), s.begin() + long(parts[k].data), s.begin() + long(parts[k].end));
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// Encodes the strips of `layout` as tasks on the global queue, asking `source` for each strip's
// rows in turn on this thread and holding at most `stripsAtOnce` strips' pixels at once (a strip's
// are let go as soon as it is encoded), then joins them. None when a strip's rows or its encoding
// failed or the strips cannot be joined.
std::optional<Bytes> compressInStrips(int width, int height, int quality, const StripLayout& layout,
                                      const JPEGRowSource& source, unsigned stripsAtOnce) {
    const size_t count = layout.starts.size();
    std::vector<std::optional<Bytes>> strips(count);
    std::vector<std::string> errors(count);
    auto& queue = DispatchQueue::global(currentQualityOfService());
    std::deque<DispatchTask<void>> encoding;
    bool failed = false;
    for (size_t k = 0; k < count && !failed; ++k) {
        // Strips finish in about the order they started: wait for the oldest to make room.
        while (encoding.size() >= std::max(1u, stripsAtOnce)) {
            encoding.front().wait();
            encoding.pop_front();
        }
        const int y0 = layout.starts[k];
        const int y1 = k + 1 < count ? layout.starts[k + 1] : height;
        JPEGRows rows = source(y0, y1 - y0);
        if (!rows.rgba) {
            failed = true;
            break;
        }
        encoding.push_back(queue.concurrentTask([&, k, y1, y0, rows = std::move(rows)]() mutable {
            strips[k] = compressRows(rows.rgba, width, y1 - y0, rows.stride, quality, &errors[k]);
            rows = {};
        }));
    }
    encoding.clear();  // waits for every strip
    if (failed) return std::nullopt;
    return joinStrips(strips, layout, height);
}

// The encoded pixels with `properties` written as their metadata (the pixel-dimension tags
// describe these pixels, whatever image the metadata came from).
EncodeResult withProperties(Bytes jpeg, int width, int height, const ImageProperties& properties) {
    EncodeResult result;
    if (properties.is_object() && !properties.empty()) {
        ImageProperties written = properties;
        if (auto exif = written.find(kCGImagePropertyExifDictionary); exif != written.end() && exif->is_object()) {
            (*exif)[kCGImagePropertyExifPixelXDimension] = width;
            (*exif)[kCGImagePropertyExifPixelYDimension] = height;
        }
        MetadataResult withMetadata = writeImageProperties(jpeg, written);
        if (!withMetadata.ok()) {
            result.error = withMetadata.error;
            return result;
        }
        result.data = std::move(withMetadata.data);
    } else {
        result.data = std::move(jpeg);
    }
    return result;
}

int tjQualityFor(std::optional<double> quality) {
    double q = std::clamp(quality.value_or(kDefaultJPEGQuality), 0.0, 1.0);
    return std::clamp(int(std::lround(q * 100)), 1, 100);
}

}  // namespace


EncodeResult encodeJPEG(const uint8_t* rgba, int width, int height, size_t stride, std::optional<double> quality,
                        const ImageProperties& properties) {
    if (!rgba || width <= 0 || height <= 0 || stride < size_t(width) * 4) {
        EncodeResult result;
        result.error = "no pixels to encode";
        return result;
    }
    // The whole picture is there: every strip at once.
    return encodeJPEG(
        width, height,
        [&](int y0, int) { return JPEGRows{rgba + size_t(y0) * stride, stride, nullptr}; },
        codingThreads(), quality, properties);
}

EncodeResult encodeJPEG(int width, int height, const JPEGRowSource& source, unsigned stripsAtOnce,
                        std::optional<double> quality, const ImageProperties& properties) {
    EncodeResult result;
    if (width <= 0 || height <= 0) {
        result.error = "no pixels to encode";
        return result;
    }
    const int tjQuality = tjQualityFor(quality);
    // Large pictures are encoded in strips on several threads; small ones in one piece.
    std::optional<Bytes> encoded;
    if (auto layout = stripLayout(width, height, codingThreads()))
        encoded = compressInStrips(width, height, tjQuality, *layout, source, stripsAtOnce);
    if (!encoded) {
        JPEGRows rows = source(0, height);
        if (!rows.rgba || rows.stride < size_t(width) * 4) {
            result.error = "no pixels to encode";
            return result;
        }
        encoded = compressRows(rows.rgba, width, height, rows.stride, tjQuality, &result.error);
    }
    if (!encoded) return result;
    return withProperties(std::move(*encoded), width, height, properties);
}

EncodeResult encodePNG(const Bitmap& bitmap) {
    EncodeResult result;
    if (bitmap.empty() || bitmap.pixels.size() < bitmap.stride() * static_cast<size_t>(bitmap.height)) {
        result.error = "no pixels to encode";
        return result;
    }
    bool opaque = true;
    for (size_t i = 3; i < bitmap.pixels.size() && opaque; i += 4) opaque = bitmap.pixels[i] == 255;
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = bitmap.pixels.data();
    size_t stride = bitmap.stride();
    if (opaque) {
        rgb.resize(static_cast<size_t>(bitmap.width) * bitmap.height * 3);
        for (size_t p = 0, q = 0; q < rgb.size(); p += 4, q += 3) std::copy_n(pixels + p, 3, rgb.data() + q);
        pixels = rgb.data();
        stride = static_cast<size_t>(bitmap.width) * 3;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, static_cast<png_int_32>(stride), nullptr)) {
        result.error = std::string("PNG encoding failed: ") + image.message;
        png_image_free(&image);
        return result;
    }
    result.data.resize(size);
    if (!png_image_write_to_memory(&image, result.data.data(), &size, 0, pixels, static_cast<png_int_32>(stride), nullptr)) {
        result.error = std::string("PNG encoding failed: ") + image.message;
        result.data.clear();
    } else {
        result.data.resize(size);
    }
    png_image_free(&image);
    return result;
}


}  // namespace kit
