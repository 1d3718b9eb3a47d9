#include "kit/imageio/ImageCoding.h"
#include "kit/imageio/RawDecoding.h"

#include <png.h>
#include <turbojpeg.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Parallel.h"

namespace kit {
namespace {

struct TJHandle {
    tjhandle h;
    explicit TJHandle(tjhandle handle) : h(handle) {}
    ~TJHandle() {
        if (h) tjDestroy(h);
    }
    TJHandle(const TJHandle&) = delete;
    TJHandle& operator=(const TJHandle&) = delete;
};

std::string tjError(tjhandle h) { return h ? tjGetErrorStr2(h) : "could not start the JPEG codec"; }

// How many pieces a large picture is coded in at once.
unsigned codingThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

// Runs fn(begin, end) over [0, count) split across threads when the work is large enough.
void parallelRows(int count, size_t workPerRow, const std::function<void(int, int)>& fn) {
    const bool large = static_cast<size_t>(count) * workPerRow >= (1u << 20);
    parallelChunks(count, large ? static_cast<int>(codingThreads()) : 1, fn);
}

struct Taps {
    std::vector<int> first;       // first source index per output index
    std::vector<int> count;       // taps per output index
    std::vector<float> weights;   // `maxTaps` weights per output index
    int maxTaps = 0;
};

// Tent filter taps: bilinear when enlarging, widened to the source footprint when shrinking.
Taps makeTaps(int src, int dst) {
    Taps t;
    double scale = double(dst) / src;
    double support = std::max(1.0, 1.0 / scale);
    t.maxTaps = int(std::ceil(support)) * 2 + 2;
    t.first.resize(dst);
    t.count.resize(dst);
    t.weights.assign(size_t(dst) * t.maxTaps, 0.f);
    for (int i = 0; i < dst; ++i) {
        double center = (i + 0.5) / scale - 0.5;
        int lo = int(std::ceil(center - support));
        int hi = int(std::floor(center + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, src - 1);
        if (hi < lo) lo = hi = std::clamp(int(std::lround(center)), 0, src - 1);
        double total = 0;
        int n = 0;
        for (int s = lo; s <= hi && n < t.maxTaps; ++s, ++n) {
            double w = std::max(0.0, 1.0 - std::fabs(s - center) / support);
            t.weights[size_t(i) * t.maxTaps + n] = float(w);
            total += w;
        }
        if (total <= 0) {
            t.weights[size_t(i) * t.maxTaps] = 1.f;
            n = 1;
            total = 1;
        }
        for (int k = 0; k < n; ++k) t.weights[size_t(i) * t.maxTaps + k] = float(t.weights[size_t(i) * t.maxTaps + k] / total);
        t.first[i] = lo;
        t.count[i] = n;
    }
    return t;
}

// Decodes a sequential JPEG with restart markers on several threads: the scan is cut at restart
// markers that fall on whole block rows into a few standalone JPEGs (the same tables, the strip's
// height, its markers renumbered from zero), each decoded at `factor` straight into its rows of
// `out`. Only where no colour is upsampled (full-resolution colour, or a reduction of at least a
// half, where the codec scales colour by its transform): upsampling smooths across rows, so
// strips would differ from one piece at their edges. False (with `out` left to be overwritten)
// for anything else: progressive or multi-scan files, restarts that do not fall on block rows,
// unexpected markers, or any strip the codec does not decode cleanly; the caller then decodes in
// one piece, with that path's errors and warnings.
bool decodeJPEGInStrips(const Bytes& j, int width, int height, int subsamp, tjscalingfactor factor, Bitmap& out) {
    const bool fullColour = subsamp == TJSAMP_444 || subsamp == TJSAMP_GRAY;
    if (!fullColour && !((subsamp == TJSAMP_420 || subsamp == TJSAMP_422) && factor.num * 2 <= factor.denom)) return false;
    const unsigned threads = codingThreads();
    if (threads < 2 || j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return false;
    size_t i = 2, sof = 0, sos = 0, data = 0;
    unsigned interval = 0;
    while (i + 4 <= j.size()) {
        if (j[i] != 0xFF) return false;
        const uint8_t marker = j[i + 1];
        const size_t length = (size_t(j[i + 2]) << 8) | j[i + 3];
        if (length < 2 || i + 2 + length > j.size()) return false;
        if (marker == 0xC0 || marker == 0xC1) sof = i;
        else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
        if (marker == 0xDD && length == 4) interval = (unsigned(j[i + 4]) << 8) | j[i + 5];
        if (marker == 0xDA) {
            sos = i;
            data = i + 2 + length;
            break;
        }
        i += 2 + length;
    }
    if (!sof || !sos || !interval || j[sof + 4] != 8) return false;
    const int components = j[sof + 9];
    if (components < 1 || components > 4 || sof + 10 + size_t(components) * 3 > sos || j[sos + 4] != components) return false;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < components; ++c) {
        const uint8_t sampling = j[sof + 10 + size_t(c) * 3 + 1];
        maxH = std::max(maxH, sampling >> 4);
        maxV = std::max(maxV, sampling & 15);
    }
    const int mcuW = components == 1 ? 8 : 8 * maxH, mcuH = components == 1 ? 8 : 8 * maxV;
    const int mcusPerRow = (width + mcuW - 1) / mcuW, mcuRows = (height + mcuH - 1) / mcuH;
    if (interval % unsigned(mcusPerRow) != 0) return false;
    const int rowsPerInterval = int(interval / unsigned(mcusPerRow));
    const int intervals = (mcuRows + rowsPerInterval - 1) / rowsPerInterval;
    if (intervals < 2) return false;
    // Where every interval's entropy-coded data starts and ends.
    std::vector<size_t> begins{data}, ends;
    size_t k = data;
    for (; k + 1 < j.size(); ++k) {
        if (j[k] != 0xFF) continue;
        const uint8_t m = j[k + 1];
        if (m == 0x00 || m == 0xFF) continue;
        if (m >= 0xD0 && m <= 0xD7) {
            if (m != 0xD0 + (ends.size() % 8)) return false;
            ends.push_back(k);
            begins.push_back(k + 2);
            ++k;
            continue;
        }
        if (m == 0xD9) break;
        return false;
    }
    if (k + 1 >= j.size()) return false;
    ends.push_back(k);
    if (int(ends.size()) != intervals) return false;

    const int parts = std::min(int(threads), intervals);
    const int perPart = (intervals + parts - 1) / parts;
    const int stripRows = perPart * rowsPerInterval * mcuH;  // pixels
    if ((stripRows * factor.num) % factor.denom != 0) return false;
    const int scaledStrip = stripRows * factor.num / factor.denom;
    std::vector<char> ok(size_t(parts), 0);
    auto decodePart = [&](int p) {
        const int first = p * perPart, last = std::min(intervals, first + perPart);
        if (first >= last) {
            ok[size_t(p)] = 1;
            return;
        }
        const int y0 = first * rowsPerInterval * mcuH;
        const int rows = std::min(height, last * rowsPerInterval * mcuH) - y0;
        Bytes strip;
        strip.reserve(sos + (ends[size_t(last - 1)] - begins[size_t(first)]) + 16);
        strip.insert(strip.end(), j.begin(), j.begin() + long(data));
        strip[sof + 5] = uint8_t(rows >> 8);
        strip[sof + 6] = uint8_t(rows & 0xFF);
        for (int n = first; n < last; ++n) {
            if (n > first) {
                strip.push_back(0xFF);
                strip.push_back(uint8_t(0xD0 + (n - first - 1) % 8));
            }
            strip.insert(strip.end(), j.begin() + long(begins[size_t(n)]), j.begin() + long(ends[size_t(n)]));
        }
        strip.push_back(0xFF);
        strip.push_back(0xD9);
        TJHandle tj(tjInitDecompress());
        const int scaledY0 = p * scaledStrip;
        if (!tj.h || TJSCALED(rows, factor) + scaledY0 > out.height) return;
        ok[size_t(p)] = tjDecompress2(tj.h, strip.data(), static_cast<unsigned long>(strip.size()), out.row(scaledY0),
                                      out.width, int(out.stride()), TJSCALED(rows, factor), TJPF_RGBA,
                                      TJFLAG_LIMITSCANS) == 0;
    };
    parallelChunks(parts, parts, [&](int begin, int end) {
        for (int p = begin; p < end; ++p) decodePart(p);
    });
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

DecodeResult decodeJPEG(const Bytes& data, int minWidth, int minHeight) {
    DecodeResult result;
    TJHandle tj(tjInitDecompress());
    if (!tj.h) {
        result.error = tjError(nullptr);
        return result;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsamp, &colorspace) != 0 ||
        w <= 0 || h <= 0) {
        result.error = std::string("unreadable JPEG: ") + tjError(tj.h);
        return result;
    }
    if (auto refusal = imageSizeRefusal(w, h)) {
        result.error = *refusal;
        return result;
    }
    int nFactors = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&nFactors);
    tjscalingfactor chosen{1, 1};
    double chosenScale = 1;
    if (minWidth > 0 || minHeight > 0) {
        for (int i = 0; i < nFactors; ++i) {
            double s = double(factors[i].num) / factors[i].denom;
            if (s > 1 || s >= chosenScale) continue;
            if (TJSCALED(w, factors[i]) >= minWidth && TJSCALED(h, factors[i]) >= minHeight) {
                chosen = factors[i];
                chosenScale = s;
            }
        }
    }
    int sw = TJSCALED(w, chosen), sh = TJSCALED(h, chosen);
    result.bitmap = Bitmap(sw, sh);
    // Large renditions of pictures with restart markers (those this system writes) decode in strips at once.
    if (size_t(sw) * size_t(sh) >= (size_t(1) << 20) && decodeJPEGInStrips(data, w, h, subsamp, chosen, result.bitmap)) return result;
    if (tjDecompress2(tj.h, data.data(), static_cast<unsigned long>(data.size()), result.bitmap.pixels.data(), sw,
                      int(result.bitmap.stride()), sh, TJPF_RGBA, TJFLAG_LIMITSCANS) != 0) {
        if (tjGetErrorCode(tj.h) == TJERR_WARNING) {
            result.warning = tjError(tj.h);
        } else {
            result.error = std::string("unreadable JPEG: ") + tjError(tj.h);
            result.bitmap = Bitmap();
        }
    }
    return result;
}

DecodeResult decodePNG(const Bytes& data) {
    DecodeResult result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        result.error = std::string("unreadable PNG: ") + image.message;
        return result;
    }
    if (auto refusal = imageSizeRefusal(image.width, image.height)) {
        png_image_free(&image);
        result.error = *refusal;
        return result;
    }
    image.format = PNG_FORMAT_RGBA;
    result.bitmap = Bitmap(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, result.bitmap.pixels.data(), int(result.bitmap.stride()), nullptr)) {
        result.error = std::string("unreadable PNG: ") + image.message;
        result.bitmap = Bitmap();
    }
    png_image_free(&image);
    return result;
}

// The largest JPEG preview embedded in a RAW file, or an error text.
Bytes rawPreview(const Bytes& data, std::string& error) {
    initializeImageMetadata();
    if (data.size() >= 8 && std::memcmp(data.data() + 4, "ftyp", 4) == 0) {
        // See readImageProperties: exiv2 is not trusted with ISO media files.
        error = "CR3 RAW files cannot be read by this system";
        return {};
    }
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), static_cast<long>(data.size()));
        if (!image.get()) {
            error = "unknown image format";
            return {};
        }
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        const Exiv2::PreviewProperties* best = nullptr;
        for (const auto& p : list) {
            if (p.mimeType_ != "image/jpeg") continue;
            if (!best || uint64_t(p.width_) * p.height_ > uint64_t(best->width_) * best->height_) best = &p;
        }
        if (!best) {
            error = "the RAW file holds no preview this system can show";
            return {};
        }
        Exiv2::PreviewImage preview = previews.getPreviewImage(*best);
        return Bytes(preview.pData(), preview.pData() + preview.size());
    } catch (const Exiv2::AnyError& e) {
        error = std::string("unreadable RAW file: ") + e.what();
        return {};
    } catch (const std::exception& e) {
        error = std::string("unreadable RAW file: ") + e.what();
        return {};
    }
}

bool looksLikeTIFF(const uint8_t* d, size_t n) {
    if (n < 8) return false;
    return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 0x55 || d[2] == 0x52) && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42);
}

}  // namespace

ImageFormat sniffImageFormat(const uint8_t* d, size_t n) {
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::jpeg;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::png;
    if (looksLikeTIFF(d, n)) return ImageFormat::raw;  // DNG, CR2, NEF, ARW, ... are TIFF based
    if (n >= 12 && std::memcmp(d + 4, "ftypcrx", 7) == 0) return ImageFormat::raw;  // CR3
    if (n >= 16 && std::memcmp(d, "FUJIFILMCCD-RAW", 15) == 0) return ImageFormat::raw;
    return ImageFormat::unknown;
}

namespace {
bool isoMediaBox(const uint8_t* d, size_t n) {
    if (n < 8) return false;
    for (const char* box : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
        if (std::memcmp(d + 4, box, 4) == 0) return true;
    return false;
}
}  // namespace

bool looksLikeMovie(const uint8_t* d, size_t n) {
    if (isoMediaBox(d, n)) return true;
    if (n >= 4 && d[0] == 0x1A && d[1] == 0x45 && d[2] == 0xDF && d[3] == 0xA3) return true;      // Matroska, WebM
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "AVI ", 4) == 0) return true;
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] == 0xBA || d[3] == 0xB3)) return true;  // MPEG PS / ES
    if (n >= 189 && d[0] == 0x47 && d[188] == 0x47) return true;                                  // MPEG TS
    return false;
}

bool looksLikeAudio(const uint8_t* d, size_t n) {
    if (n >= 3 && std::memcmp(d, "ID3", 3) == 0) return true;
    if (n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0) return true;  // MPEG audio / ADTS frame sync
    if (isoMediaBox(d, n)) return true;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0) return true;
    if (n >= 12 && std::memcmp(d, "FORM", 4) == 0 && (std::memcmp(d + 8, "AIFF", 4) == 0 || std::memcmp(d + 8, "AIFC", 4) == 0))
        return true;
    for (const char* magic : {"fLaC", "OggS", "caff"})
        if (n >= 4 && std::memcmp(d, magic, 4) == 0) return true;
    return false;
}

namespace {
// The EXIF orientation the file carries, or `fallback` when it has none (or an invalid one).
unsigned storedOrientation(const Bytes& data, unsigned fallback) {
    std::string ignored;
    ImageProperties props = readImageProperties(data, &ignored);
    if (props.is_object() && props.contains(kCGImagePropertyOrientation) &&
        props[kCGImagePropertyOrientation].is_number_integer()) {
        auto o = props[kCGImagePropertyOrientation].get<long long>();
        if (o >= 1 && o <= 8) return static_cast<unsigned>(o);
    }
    return fallback;
}
}  // namespace

ImageInfo readImageInfo(const Bytes& data) {
    ImageInfo info;
    info.format = sniffImageFormat(data.data(), data.size());
    if (auto refusal = fileSizeRefusal(data.size(), DecodeLimits::maxImageFileBytes)) {
        info.error = *refusal;
        return info;
    }
    switch (info.format) {
    case ImageFormat::jpeg: {
        TJHandle tj(tjInitDecompress());
        int subsamp = 0, colorspace = 0;
        if (!tj.h || tjDecompressHeader3(tj.h, data.data(), static_cast<unsigned long>(data.size()), &info.width,
                                         &info.height, &subsamp, &colorspace) != 0 ||
            info.width <= 0 || info.height <= 0) {
            info.error = std::string("unreadable JPEG: ") + tjError(tj.h);
            return info;
        }
        if (auto refusal = imageSizeRefusal(info.width, info.height)) {
            info.error = *refusal;
            return info;
        }
        info.orientation = storedOrientation(data, info.orientation);
        return info;
    }
    case ImageFormat::png: {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
            info.error = std::string("unreadable PNG: ") + image.message;
            return info;
        }
        png_image_free(&image);
        if (auto refusal = imageSizeRefusal(image.width, image.height)) {
            info.error = *refusal;
            return info;
        }
        info.width = int(image.width);
        info.height = int(image.height);
        return info;
    }
    case ImageFormat::raw: {
        Bytes preview = rawPreview(data, info.error);
        // Without an embedded preview the picture is the developed sensor data.
        if (!info.ok()) return readRAWInfo(data);
        ImageInfo inner = readImageInfo(preview);
        if (!inner.ok()) {
            info.error = "the RAW file's preview is unreadable: " + inner.error;
            return info;
        }
        info.width = inner.width;
        info.height = inner.height;
        info.orientation = storedOrientation(data, info.orientation);
        return info;
    }
    case ImageFormat::unknown:
        info.error = "not an image this system can read";
        return info;
    }
    return info;
}

DecodeResult decodeImage(const Bytes& data, int minWidth, int minHeight) {
    if (auto refusal = fileSizeRefusal(data.size(), DecodeLimits::maxImageFileBytes)) {
        DecodeResult result;
        result.error = *refusal;
        return result;
    }
    switch (sniffImageFormat(data.data(), data.size())) {
    case ImageFormat::jpeg: return decodeJPEG(data, minWidth, minHeight);
    case ImageFormat::png: return decodePNG(data);
    case ImageFormat::raw: {
        DecodeResult result;
        Bytes preview = rawPreview(data, result.error);
        if (result.ok()) return decodeJPEG(preview, minWidth, minHeight);
        // No embedded preview: develop the sensor data, at half size when that covers the request.
        ImageInfo full = readRAWInfo(data);
        bool halfCovers = full.ok() && minWidth > 0 && minHeight > 0 && minWidth * 2 <= full.width &&
                          minHeight * 2 <= full.height;
        return developRAW(data, halfCovers ? RawDevelopSize::half : RawDevelopSize::full);
    }
    case ImageFormat::unknown: break;
    }
    DecodeResult result;
    result.error = data.empty() ? "the image data is empty" : "not an image this system can read";
    return result;
}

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

Bitmap orientedBitmap(const Bitmap& src, unsigned orientation) {
    if (orientation < 2 || orientation > 8 || src.empty()) return src;
    const int W = src.width, H = src.height;
    const bool swap = orientation >= 5;
    Bitmap out(swap ? H : W, swap ? W : H);
    const auto* s = reinterpret_cast<const uint32_t*>(src.pixels.data());
    auto* d = reinterpret_cast<uint32_t*>(out.pixels.data());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = W - 1 - x; sy = y; break;
            case 3: sx = W - 1 - x; sy = H - 1 - y; break;
            case 4: sx = x; sy = H - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = H - 1 - x; break;
            case 7: sx = W - 1 - y; sy = H - 1 - x; break;
            case 8: sx = W - 1 - y; sy = x; break;
            default: break;
            }
            d[size_t(y) * out.width + x] = s[size_t(sy) * W + sx];
        }
    }
    return out;
}

Bitmap resizedBitmap(const Bitmap& src, int width, int height) {
    if (src.empty() || width <= 0 || height <= 0) return Bitmap();
    if (width == src.width && height == src.height) return src;
    Taps tx = makeTaps(src.width, width);
    Taps ty = makeTaps(src.height, height);
    Bitmap out(width, height);
    parallelRows(height, size_t(src.width + width) * 8, [&](int begin, int end) {
        std::vector<float> row(size_t(src.width) * 4);
        for (int y = begin; y < end; ++y) {
            std::fill(row.begin(), row.end(), 0.f);
            const float* wy = &ty.weights[size_t(y) * ty.maxTaps];
            for (int k = 0; k < ty.count[y]; ++k) {
                const uint8_t* s = src.row(ty.first[y] + k);
                float w = wy[k];
                for (size_t i = 0; i < row.size(); ++i) row[i] += w * s[i];
            }
            uint8_t* d = out.row(y);
            for (int x = 0; x < width; ++x) {
                const float* wx = &tx.weights[size_t(x) * tx.maxTaps];
                const float* r = &row[size_t(tx.first[x]) * 4];
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < tx.count[x]; ++k, r += 4) {
                    acc[0] += wx[k] * r[0];
                    acc[1] += wx[k] * r[1];
                    acc[2] += wx[k] * r[2];
                    acc[3] += wx[k] * r[3];
                }
                for (int c = 0; c < 4; ++c) d[size_t(x) * 4 + c] = uint8_t(std::clamp(acc[c] + 0.5f, 0.f, 255.f));
            }
        }
    });
    return out;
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
