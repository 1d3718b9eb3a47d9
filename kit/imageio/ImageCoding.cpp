#include "kit/imageio/ImageCoding.h"

#include <png.h>
#include <turbojpeg.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"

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

// Runs fn(begin, end) over [0, count) split across threads when the work is large enough.
template <class Fn>
void parallelRows(int count, size_t workPerRow, Fn fn) {
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (threads == 1 || static_cast<size_t>(count) * workPerRow < (1u << 20)) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> pool;
    int chunk = (count + int(threads) - 1) / int(threads);
    for (int begin = 0; begin < count; begin += chunk) pool.emplace_back(fn, begin, std::min(count, begin + chunk));
    for (auto& t : pool) t.join();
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
        if (!info.ok()) return info;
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
        if (!result.ok()) return result;
        return decodeJPEG(preview, minWidth, minHeight);
    }
    case ImageFormat::unknown: break;
    }
    DecodeResult result;
    result.error = data.empty() ? "the image data is empty" : "not an image this system can read";
    return result;
}

EncodeResult encodeJPEG(const uint8_t* rgba, int width, int height, size_t stride, std::optional<double> quality,
                        const ImageProperties& properties) {
    EncodeResult result;
    if (!rgba || width <= 0 || height <= 0 || stride < size_t(width) * 4) {
        result.error = "no pixels to encode";
        return result;
    }
    double q = std::clamp(quality.value_or(kDefaultJPEGQuality), 0.0, 1.0);
    int tjQuality = std::clamp(int(std::lround(q * 100)), 1, 100);
    TJHandle tj(tjInitCompress());
    if (!tj.h) {
        result.error = tjError(nullptr);
        return result;
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.h, rgba, width, int(stride), height, TJPF_RGBA, &out, &size, TJSAMP_420, tjQuality, 0) != 0) {
        result.error = std::string("could not encode the JPEG: ") + tjError(tj.h);
        if (out) tjFree(out);
        return result;
    }
    Bytes jpeg(out, out + size);
    tjFree(out);
    if (properties.is_object() && !properties.empty()) {
        MetadataResult withMetadata = writeImageProperties(jpeg, properties);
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

}  // namespace kit
