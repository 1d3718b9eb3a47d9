#include "kit/imageio/ExifMetadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace kit {
namespace {

enum class Kind { ascii, byte, ushort, ulong, urational, srational, degrees, time };

struct TagMap {
    const char* group;  // "" for top level, else the nested dictionary key
    const char* key;    // property key inside the group
    const char* exif;   // exiv2 key
    Kind kind;
};

// The properties that have an EXIF form. The top-level orientation and "{TIFF}" orientation
// share one tag; the top-level value wins when both are given.
const TagMap kTags[] = {
    {"", "Orientation", "Exif.Image.Orientation", Kind::ushort},
    {"{TIFF}", "Orientation", "Exif.Image.Orientation", Kind::ushort},
    {"{TIFF}", "Make", "Exif.Image.Make", Kind::ascii},
    {"{TIFF}", "Model", "Exif.Image.Model", Kind::ascii},
    {"{TIFF}", "Software", "Exif.Image.Software", Kind::ascii},
    {"{TIFF}", "DateTime", "Exif.Image.DateTime", Kind::ascii},
    {"{TIFF}", "HostComputer", "Exif.Image.HostComputer", Kind::ascii},
    {"{TIFF}", "XResolution", "Exif.Image.XResolution", Kind::urational},
    {"{TIFF}", "YResolution", "Exif.Image.YResolution", Kind::urational},
    {"{TIFF}", "ResolutionUnit", "Exif.Image.ResolutionUnit", Kind::ushort},
    {"{Exif}", "ExposureTime", "Exif.Photo.ExposureTime", Kind::urational},
    {"{Exif}", "FNumber", "Exif.Photo.FNumber", Kind::urational},
    {"{Exif}", "ExposureProgram", "Exif.Photo.ExposureProgram", Kind::ushort},
    {"{Exif}", "ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings", Kind::ushort},
    {"{Exif}", "DateTimeOriginal", "Exif.Photo.DateTimeOriginal", Kind::ascii},
    {"{Exif}", "DateTimeDigitized", "Exif.Photo.DateTimeDigitized", Kind::ascii},
    {"{Exif}", "OffsetTime", "Exif.Photo.OffsetTime", Kind::ascii},
    {"{Exif}", "OffsetTimeOriginal", "Exif.Photo.OffsetTimeOriginal", Kind::ascii},
    {"{Exif}", "OffsetTimeDigitized", "Exif.Photo.OffsetTimeDigitized", Kind::ascii},
    {"{Exif}", "SubsecTimeOriginal", "Exif.Photo.SubSecTimeOriginal", Kind::ascii},
    {"{Exif}", "SubsecTimeDigitized", "Exif.Photo.SubSecTimeDigitized", Kind::ascii},
    {"{Exif}", "ShutterSpeedValue", "Exif.Photo.ShutterSpeedValue", Kind::srational},
    {"{Exif}", "ApertureValue", "Exif.Photo.ApertureValue", Kind::urational},
    {"{Exif}", "BrightnessValue", "Exif.Photo.BrightnessValue", Kind::srational},
    {"{Exif}", "ExposureBiasValue", "Exif.Photo.ExposureBiasValue", Kind::srational},
    {"{Exif}", "MeteringMode", "Exif.Photo.MeteringMode", Kind::ushort},
    {"{Exif}", "Flash", "Exif.Photo.Flash", Kind::ushort},
    {"{Exif}", "FocalLength", "Exif.Photo.FocalLength", Kind::urational},
    {"{Exif}", "SubjectArea", "Exif.Photo.SubjectArea", Kind::ushort},
    {"{Exif}", "ColorSpace", "Exif.Photo.ColorSpace", Kind::ushort},
    {"{Exif}", "PixelXDimension", "Exif.Photo.PixelXDimension", Kind::ulong},
    {"{Exif}", "PixelYDimension", "Exif.Photo.PixelYDimension", Kind::ulong},
    {"{Exif}", "SensingMethod", "Exif.Photo.SensingMethod", Kind::ushort},
    {"{Exif}", "ExposureMode", "Exif.Photo.ExposureMode", Kind::ushort},
    {"{Exif}", "WhiteBalance", "Exif.Photo.WhiteBalance", Kind::ushort},
    {"{Exif}", "DigitalZoomRatio", "Exif.Photo.DigitalZoomRatio", Kind::urational},
    {"{Exif}", "FocalLenIn35mmFilm", "Exif.Photo.FocalLengthIn35mmFilm", Kind::ushort},
    {"{Exif}", "SceneCaptureType", "Exif.Photo.SceneCaptureType", Kind::ushort},
    {"{Exif}", "LensSpecification", "Exif.Photo.LensSpecification", Kind::urational},
    {"{Exif}", "LensMake", "Exif.Photo.LensMake", Kind::ascii},
    {"{Exif}", "LensModel", "Exif.Photo.LensModel", Kind::ascii},
    {"{GPS}", "LatitudeRef", "Exif.GPSInfo.GPSLatitudeRef", Kind::ascii},
    {"{GPS}", "Latitude", "Exif.GPSInfo.GPSLatitude", Kind::degrees},
    {"{GPS}", "LongitudeRef", "Exif.GPSInfo.GPSLongitudeRef", Kind::ascii},
    {"{GPS}", "Longitude", "Exif.GPSInfo.GPSLongitude", Kind::degrees},
    {"{GPS}", "AltitudeRef", "Exif.GPSInfo.GPSAltitudeRef", Kind::byte},
    {"{GPS}", "Altitude", "Exif.GPSInfo.GPSAltitude", Kind::urational},
    {"{GPS}", "TimeStamp", "Exif.GPSInfo.GPSTimeStamp", Kind::time},
    {"{GPS}", "DateStamp", "Exif.GPSInfo.GPSDateStamp", Kind::ascii},
    {"{GPS}", "DOP", "Exif.GPSInfo.GPSDOP", Kind::urational},
    {"{GPS}", "ImgDirectionRef", "Exif.GPSInfo.GPSImgDirectionRef", Kind::ascii},
    {"{GPS}", "ImgDirection", "Exif.GPSInfo.GPSImgDirection", Kind::urational},
    {"{GPS}", "SpeedRef", "Exif.GPSInfo.GPSSpeedRef", Kind::ascii},
    {"{GPS}", "Speed", "Exif.GPSInfo.GPSSpeed", Kind::urational},
    {"{GPS}", "DestBearingRef", "Exif.GPSInfo.GPSDestBearingRef", Kind::ascii},
    {"{GPS}", "DestBearing", "Exif.GPSInfo.GPSDestBearing", Kind::urational},
};

std::once_flag initOnce;

// A non-negative double as an unsigned rational: whole numbers over 1, exact reciprocals
// (exposure times such as 1/120) as 1/n, anything else to four decimal places.
std::string unsignedRationalText(double v) {
    if (!std::isfinite(v) || v < 0) v = 0;
    char buf[64];
    if (v == std::floor(v) && v < 4e9) {
        std::snprintf(buf, sizeof buf, "%.0f/1", v);
    } else if (v < 1 && v > 0 && std::fabs(1 / v - std::round(1 / v)) < 1e-9) {
        std::snprintf(buf, sizeof buf, "1/%.0f", std::round(1 / v));
    } else {
        double den = 10000;
        while (v * den > 4e9 && den > 1) den /= 10;
        std::snprintf(buf, sizeof buf, "%.0f/%.0f", std::round(v * den), den);
    }
    return buf;
}

std::string signedRationalText(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f/10000", std::round(std::clamp(v, -2e5, 2e5) * 10000));
    return buf;
}

// Degrees as degrees, minutes and seconds, each an unsigned rational; seconds keep 1/10000.
std::string degreesText(double v) {
    v = std::fabs(v);
    double deg = std::floor(v);
    double minutesTotal = (v - deg) * 60;
    double minutes = std::floor(minutesTotal + 1e-9);
    double seconds = std::max(0.0, (minutesTotal - minutes) * 60);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.0f/1 %.0f/1 %.0f/10000", deg, minutes, std::round(seconds * 10000));
    return buf;
}

// "HH:mm:ss" or "HH:mm:ss.SS" as three rationals.
std::string timeText(const std::string& t) {
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(t.c_str(), "%d:%d:%lf", &h, &m, &s) < 2) return "";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d/1 %d/1 %.0f/100", h, m, std::round(s * 100));
    return buf;
}

std::string numberText(const nlohmann::json& v) {
    if (v.is_number_float()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", std::round(v.get<double>()));
        return buf;
    }
    if (v.is_number()) return std::to_string(v.get<long long>());
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_string()) return v.get<std::string>();
    return "";
}

// The exiv2 value text for one property, or "" when the value has no form for that tag.
std::string valueText(const nlohmann::json& v, Kind kind) {
    auto each = [&](auto fn) -> std::string {
        if (!v.is_array()) return fn(v);
        std::string out;
        for (auto& e : v) {
            std::string part = fn(e);
            if (part.empty()) return "";
            if (!out.empty()) out += " ";
            out += part;
        }
        return out;
    };
    switch (kind) {
    case Kind::ascii:
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number()) return numberText(v);
        return "";
    case Kind::byte:
    case Kind::ushort:
    case Kind::ulong:
        return each([](const nlohmann::json& e) { return e.is_number() || e.is_boolean() ? numberText(e) : std::string(); });
    case Kind::urational:
        return each([](const nlohmann::json& e) { return e.is_number() ? unsignedRationalText(e.get<double>()) : std::string(); });
    case Kind::srational:
        return each([](const nlohmann::json& e) { return e.is_number() ? signedRationalText(e.get<double>()) : std::string(); });
    case Kind::degrees:
        return v.is_number() ? degreesText(v.get<double>()) : "";
    case Kind::time:
        return v.is_string() ? timeText(v.get<std::string>()) : "";
    }
    return "";
}

Exiv2::TypeId typeId(Kind kind) {
    switch (kind) {
    case Kind::ascii: return Exiv2::asciiString;
    case Kind::byte: return Exiv2::unsignedByte;
    case Kind::ushort: return Exiv2::unsignedShort;
    case Kind::ulong: return Exiv2::unsignedLong;
    case Kind::srational: return Exiv2::signedRational;
    case Kind::urational:
    case Kind::degrees:
    case Kind::time: return Exiv2::unsignedRational;
    }
    return Exiv2::asciiString;
}

void setTag(Exiv2::ExifData& exif, const TagMap& tag, const nlohmann::json& value) {
    std::string text = valueText(value, tag.kind);
    if (text.empty()) return;
    auto v = Exiv2::Value::create(typeId(tag.kind));  // exiv2 0.27's owning pointer, a deprecated std::auto_ptr (not named here)
    if (v->read(text) != 0) return;
    Exiv2::ExifKey key(tag.exif);
    auto it = exif.findKey(key);
    if (it != exif.end()) exif.erase(it);
    exif.add(key, v.get());
}

Exiv2::ExifData exifFrom(const ImageProperties& properties) {
    Exiv2::ExifData exif;
    bool hasGPS = false;
    // Nested dictionaries first, so that the top-level orientation overrides the "{TIFF}" one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& tag : kTags) {
            bool topLevel = tag.group[0] == '\0';
            if ((pass == 1) != topLevel) continue;
            const nlohmann::json* container = &properties;
            if (!topLevel) {
                auto g = properties.find(tag.group);
                if (g == properties.end() || !g->is_object()) continue;
                container = &*g;
            }
            auto it = container->find(tag.key);
            if (it == container->end()) continue;
            setTag(exif, tag, *it);
            if (std::string(tag.group) == "{GPS}") hasGPS = true;
        }
    }
    if (hasGPS) {
        auto v = Exiv2::Value::create(Exiv2::unsignedByte);
        v->read("2 2 0 0");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), v.get());
    }
    return exif;
}

double rationalValue(const Exiv2::Rational& r) { return r.second == 0 ? 0.0 : double(r.first) / r.second; }

nlohmann::json readTag(const Exiv2::Exifdatum& d, Kind kind) {
    long n = d.count();
    switch (kind) {
    case Kind::ascii: {
        std::string s = d.toString();
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    case Kind::byte:
    case Kind::ushort:
    case Kind::ulong:
        if (n == 1) return d.toLong(0);
        {
            nlohmann::json a = nlohmann::json::array();
            for (long i = 0; i < n; ++i) a.push_back(d.toLong(i));
            return a;
        }
    case Kind::urational:
    case Kind::srational:
        if (n == 1) return rationalValue(d.toRational(0));
        {
            nlohmann::json a = nlohmann::json::array();
            for (long i = 0; i < n; ++i) a.push_back(rationalValue(d.toRational(i)));
            return a;
        }
    case Kind::degrees: {
        double v = 0, scale = 1;
        for (long i = 0; i < n && i < 3; ++i, scale *= 60) v += rationalValue(d.toRational(i)) / scale;
        return v;
    }
    case Kind::time: {
        if (n < 3) return nullptr;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(rationalValue(d.toRational(0))),
                      int(rationalValue(d.toRational(1))), int(std::floor(rationalValue(d.toRational(2)))));
        return std::string(buf);
    }
    }
    return nullptr;
}

}  // namespace

void initializeImageMetadata() {
    std::call_once(initOnce, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

MetadataResult writeImageProperties(const Bytes& jpeg, const ImageProperties& properties) {
    initializeImageMetadata();
    MetadataResult result;
    if (!properties.is_object() || properties.empty()) {
        result.data = jpeg;
        return result;
    }
    try {
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg) {
            result.error = "not a JPEG image";
            return result;
        }
        image->readMetadata();
        image->setExifData(exifFrom(properties));
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        result.data.assign(buf.pData_, buf.pData_ + buf.size_);
    } catch (const Exiv2::AnyError& e) {
        result.error = std::string("could not write the image metadata: ") + e.what();
    } catch (const std::exception& e) {
        result.error = std::string("could not write the image metadata: ") + e.what();
    }
    return result;
}

ImageProperties readImageProperties(const Bytes& data, std::string* error) {
    initializeImageMetadata();
    // exiv2's reader of ISO media files (CR3, HEIF, AVIF) runs without bound on damaged boxes:
    // a 103-byte file found by fuzzing kept it busy for minutes and past 2 GB. Such files are
    // not handed to it.
    if (data.size() >= 8 && std::memcmp(data.data() + 4, "ftyp", 4) == 0) {
        if (error) *error = "the metadata of ISO media files (CR3, HEIF, AVIF) is not read";
        return nullptr;
    }
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), static_cast<long>(data.size()));
        if (!image.get()) {
            if (error) *error = "unknown image format";
            return nullptr;
        }
        image->readMetadata();
        ImageProperties props = ImageProperties::object();
        if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
            props[kCGImagePropertyPixelWidth] = image->pixelWidth();
            props[kCGImagePropertyPixelHeight] = image->pixelHeight();
        }
        const Exiv2::ExifData& exif = image->exifData();
        for (const auto& tag : kTags) {
            auto it = exif.findKey(Exiv2::ExifKey(tag.exif));
            if (it == exif.end()) continue;
            nlohmann::json value = readTag(*it, tag.kind);
            if (value.is_null()) continue;
            if (tag.group[0] == '\0') props[tag.key] = value;
            else props[tag.group][tag.key] = value;
        }
        // The orientation is one value from 1 to 8; a file may hold several values or any number
        // in the tag: the first value is taken when it is valid, else the tag is left out.
        if (props.contains(kCGImagePropertyOrientation)) {
            nlohmann::json o = props[kCGImagePropertyOrientation];
            if (o.is_array() && !o.empty()) o = o.front();
            if (o.is_number_integer() && o.get<long long>() >= 1 && o.get<long long>() <= 8)
                props[kCGImagePropertyOrientation] = static_cast<unsigned>(o.get<long long>());
            else
                props.erase(kCGImagePropertyOrientation);
        }
        return props;
    } catch (const Exiv2::AnyError& e) {
        if (error) *error = std::string("could not read the image metadata: ") + e.what();
        return nullptr;
    } catch (const std::exception& e) {
        // Anything else a damaged file makes the reader throw (out of memory for a claimed size,
        // a value of an unexpected type) is a refusal of that file, never the end of the program.
        if (error) *error = std::string("could not read the image metadata: ") + e.what();
        return nullptr;
    }
}

}  // namespace kit
