// Reading pictures: what a file is (sniffing), its size and orientation, and its pixels.
#include "kit/imageio/ImageCoding.h"

#include <png.h>
#include <turbojpeg.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/imageio/CodingSupport.h"
#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/RawDecoding.h"

namespace kit {

using namespace imageio_detail;

namespace {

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

}  // namespace kit
