/*
 * Tests for the image layer: EXIF metadata written and read through a nested properties
 * dictionary, JPEG and PNG encoding, and decoding of JPEG, PNG and DNG data with scaling. They
 * also cover orienting and resizing bitmaps, and refusing damaged or oversized input. Pictures
 * come from test-support builders such as makeJPEG, makePNG, makeDNG and quadrants. Results are
 * checked through the kit API and, independently, through exiv2 and TurboJPEG, which serve as
 * references for EXIF tag types and for exact decoded pixels. Several tests call
 * initializeImageMetadata before touching metadata.
 */
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <random>

#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/PhotosTestSupport.h"

using testsupport::makeDNG;
using testsupport::makeJPEG;
using testsupport::makePNG;
using testsupport::quadrants;

namespace {

// One set of camera properties in dictionary form, grouped under {Exif}, {TIFF} and {GPS}. Values
// are plain numbers and strings, so the writer must choose each EXIF tag's type and encoding,
// which the exiv2 test below checks.
kit::ImageProperties cameraMetadata() {
    return {
        {"Orientation", 6u},
        {"{Exif}", {{"ExposureTime", 3.0}, {"FNumber", 1.8}, {"ISOSpeedRatings", {100}}, {"DateTimeOriginal", "2024:05:06 07:08:09"},
                    {"ExposureBiasValue", -0.5}, {"LensModel", "back camera 4.2mm f/1.8"}}},
        {"{TIFF}", {{"Make", "Velmora"}, {"Model", "Phone"}}},
        {"{GPS}", {{"LatitudeRef", "S"}, {"Latitude", 33.9}, {"LongitudeRef", "E"}, {"Longitude", 151.2},
                   {"AltitudeRef", 1}, {"Altitude", 5.0}, {"DOP", 12.5}, {"DateStamp", "2024:05:06"},
                   {"TimeStamp", "07:08:09"}, {"ImgDirectionRef", "T"}, {"ImgDirection", 271.25}}},
    };
}

// Opens the bytes in memory with exiv2 and reads their metadata before returning. The factory's
// pointer is released into a std::unique_ptr owned by the caller.
std::unique_ptr<Exiv2::Image> openWithExiv2(const kit::Bytes& data) {
    auto image = Exiv2::ImageFactory::open(data.data(), static_cast<long>(data.size()));
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

}  // namespace

// The EXIF as exiv2 sees it: each tag with its own type and value.
TEST(ImageMetadata, JPEGCarriesTypedExifTags) {
    kit::initializeImageMetadata();
    kit::Bytes jpeg = makeJPEG(64, 48, cameraMetadata());
    auto image = openWithExiv2(jpeg);
    const auto& exif = image->exifData();
    // Looks a tag up by its exiv2 key and records a failure naming the key when the tag is absent.
    auto tag = [&](const char* key) -> const Exiv2::Exifdatum& {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        EXPECT_NE(it, exif.end()) << key;
        return *it;
    };
    EXPECT_EQ(tag("Exif.Image.Orientation").typeId(), Exiv2::unsignedShort);
    EXPECT_EQ(tag("Exif.Image.Orientation").toLong(), 6);
    EXPECT_EQ(tag("Exif.Photo.ExposureTime").typeId(), Exiv2::unsignedRational);
    EXPECT_EQ(tag("Exif.Photo.ExposureTime").toRational(), Exiv2::Rational(3, 1));
    EXPECT_EQ(tag("Exif.Photo.ExposureBiasValue").typeId(), Exiv2::signedRational);
    EXPECT_EQ(tag("Exif.Photo.ISOSpeedRatings").toLong(), 100);
    EXPECT_EQ(tag("Exif.Image.Make").toString(), "Velmora");

    // Latitude 33.9 is stored as three unsigned rationals for degrees, minutes and seconds: 33
    // degrees, then 0.9 × 60 = 54 minutes, leaving about 0 seconds. The hemisphere goes into the
    // separate Ref tag ("S").
    const auto& lat = tag("Exif.GPSInfo.GPSLatitude");
    EXPECT_EQ(lat.typeId(), Exiv2::unsignedRational);
    ASSERT_EQ(lat.count(), 3);
    EXPECT_EQ(lat.toRational(0), Exiv2::Rational(33, 1));
    EXPECT_EQ(lat.toRational(1), Exiv2::Rational(54, 1));
    EXPECT_NEAR(lat.toFloat(2), 0.0, 1e-3);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSLatitudeRef").typeId(), Exiv2::asciiString);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSLatitudeRef").toString(), "S");
    EXPECT_EQ(tag("Exif.GPSInfo.GPSLongitudeRef").toString(), "E");
    EXPECT_EQ(tag("Exif.GPSInfo.GPSAltitudeRef").typeId(), Exiv2::unsignedByte);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSAltitudeRef").toLong(), 1);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSAltitude").toRational(), Exiv2::Rational(5, 1));
    EXPECT_EQ(tag("Exif.GPSInfo.GPSTimeStamp").count(), 3);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSDateStamp").toString(), "2024:05:06");
    // GPSVersionID is not among the input properties, so the writer adds it on its own.
    EXPECT_EQ(tag("Exif.GPSInfo.GPSVersionID").typeId(), Exiv2::unsignedByte);
}

// Written and read back through the dictionary form: the same keys and values.
TEST(ImageMetadata, RoundTripThroughDictionary) {
    kit::Bytes jpeg = makeJPEG(64, 48, cameraMetadata());
    std::string error;
    // readImageProperties returns a null value and fills error when the data cannot be read, so
    // is_object is the success check here.
    kit::ImageProperties back = kit::readImageProperties(jpeg, &error);
    ASSERT_TRUE(back.is_object()) << error;
    // PixelWidth was never written; it comes from the encoded image itself (64).
    EXPECT_EQ(back["Orientation"], 6u);
    EXPECT_EQ(back["PixelWidth"], 64);
    EXPECT_DOUBLE_EQ(back["{Exif}"]["ExposureTime"].get<double>(), 3.0);
    EXPECT_NEAR(back["{Exif}"]["FNumber"].get<double>(), 1.8, 1e-9);
    EXPECT_NEAR(back["{Exif}"]["ExposureBiasValue"].get<double>(), -0.5, 1e-9);
    EXPECT_EQ(back["{Exif}"]["DateTimeOriginal"], "2024:05:06 07:08:09");
    EXPECT_EQ(back["{GPS}"]["LatitudeRef"], "S");
    // Latitude and longitude come back as decimal degrees rebuilt from the stored rationals, hence
    // a tolerance rather than exact equality.
    EXPECT_NEAR(back["{GPS}"]["Latitude"].get<double>(), 33.9, 1e-6);
    EXPECT_NEAR(back["{GPS}"]["Longitude"].get<double>(), 151.2, 1e-6);
    EXPECT_EQ(back["{GPS}"]["AltitudeRef"], 1);
    EXPECT_DOUBLE_EQ(back["{GPS}"]["Altitude"].get<double>(), 5.0);
    EXPECT_NEAR(back["{GPS}"]["ImgDirection"].get<double>(), 271.25, 1e-4);
    EXPECT_EQ(back["{GPS}"]["TimeStamp"], "07:08:09");
    EXPECT_EQ(back["{TIFF}"]["Model"], "Phone");
}

TEST(ImageMetadata, ReplacesExistingExifAndRejectsNonJPEG) {
    kit::Bytes first = makeJPEG(32, 32, {{"Orientation", 8u}, {"{Exif}", {{"ExposureTime", 1.0}}}});
    // Writing replaces the EXIF rather than merging it: the old orientation 8 and the whole {Exif}
    // group are gone, and only orientation 1 remains.
    auto rewritten = kit::writeImageProperties(first, {{"Orientation", 1u}});
    ASSERT_TRUE(rewritten.ok()) << rewritten.error;
    auto back = kit::readImageProperties(rewritten.data);
    EXPECT_EQ(back["Orientation"], 1u);
    EXPECT_FALSE(back.contains("{Exif}"));

    // Only JPEG data can take written properties, so PNG bytes give a failed result.
    EXPECT_FALSE(kit::writeImageProperties(makePNG(8, 8), {{"Orientation", 1u}}).ok());
    std::string error;
    EXPECT_TRUE(kit::readImageProperties(kit::Bytes{1, 2, 3, 4}, &error).is_null());
    EXPECT_FALSE(error.empty());
}

TEST(JPEGCodec, DefaultQualityIsPointEight) {
    kit::Bitmap b = quadrants(96, 64);
    // No quality must produce the same bytes as an explicit 0.8, which also shows encoding is
    // repeatable, while quality 1.0 must differ.
    auto byDefault = kit::encodeJPEG(b);
    auto explicitQuality = kit::encodeJPEG(b, 0.8);
    auto best = kit::encodeJPEG(b, 1.0);
    ASSERT_TRUE(byDefault.ok());
    EXPECT_EQ(byDefault.data, explicitQuality.data);
    EXPECT_NE(byDefault.data, best.data);
    // The pointer overload returns a failed result for a null pixel buffer.
    EXPECT_FALSE(kit::encodeJPEG(nullptr, 10, 10, 40).ok());
}

// A large picture is encoded in strips on several threads and joined with restart markers: it
// decodes to exactly the pixels of the same picture encoded in one piece, and its pixel-dimension
// tags describe it whatever the metadata handed in says.
TEST(JPEGCodec, StripEncodingDecodesLikeOnePiece) {
    const int width = 1032, height = 1100;  // over a megapixel; neither side a multiple of 16
    kit::Bitmap picture(width, height);
    std::mt19937 rng(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red ramps across, green ramps down, and blue carries seeded noise limited to 0–63.
            // Every strip therefore has distinct content, and each run is repeatable.
            uint8_t* p = picture.pixels.data() + size_t(y) * picture.stride() + size_t(x) * 4;
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t(rng() & 0x3F);
            p[3] = 255;
        }
    // These dimensions disagree with the picture. The check at the end expects the real 1032 x
    // 1100 in the output's EXIF.
    kit::ImageProperties still = {{"{Exif}", {{"PixelXDimension", 1920}, {"PixelYDimension", 1080}}}};
    auto encoded = kit::encodeJPEG(picture, std::nullopt, still);
    ASSERT_TRUE(encoded.ok()) << encoded.error;

    // The reference is TurboJPEG compressing the whole RGBA picture at once, with 4:2:0
    // subsampling at quality 80.
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, picture.pixels.data(), width, int(picture.stride()), height, TJPF_RGBA, &out, &size,
                          TJSAMP_420, 80, 0),
              0);
    kit::Bytes onePiece(out, out + size);
    tjFree(out);
    tjDestroy(tj);

    auto a = kit::decodeImage(encoded.data), b = kit::decodeImage(onePiece);
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_TRUE(a.warning.empty()) << a.warning;
    ASSERT_EQ(a.bitmap.width, width);
    ASSERT_EQ(a.bitmap.height, height);
    // Exact equality of decoded pixels, with no tolerance, so any difference in how the strips are
    // coded or joined shows here.
    EXPECT_EQ(a.bitmap.pixels, b.bitmap.pixels);

    auto properties = kit::readImageProperties(encoded.data);
    EXPECT_EQ(properties["{Exif}"].value("PixelXDimension", 0), width);
    EXPECT_EQ(properties["{Exif}"].value("PixelYDimension", 0), height);
}

// A large JPEG with restart markers is decoded in strips on several threads where that is exact:
// at every scale the pixels are the codec's own one-piece decode, and a damaged file still gets
// the codec's verdict.
TEST(JPEGCodec, StripDecodingGivesTheOnePieceDecodeAtEveryScale) {
    const int width = 2610, height = 1905;  // neither side a multiple of 16; over a megapixel at half size
    kit::Bitmap picture(width, height);
    std::mt19937 rng(9);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            p[0] = uint8_t(x * 255 / width), p[1] = uint8_t(y * 255 / height), p[2] = uint8_t(rng() & 0x7F), p[3] = 255;
        }
    auto encoded = kit::encodeJPEG(picture);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    // Reference decode by TurboJPEG at the factor num/denom, into a bitmap sized by TJSCALED. A
    // codec error string becomes the warning, and the bitmap is returned either way.
    auto reference = [](const kit::Bytes& jpeg, int num, int denom, std::string* warning) {
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = 0, cs = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs);
        tjscalingfactor f{num, denom};
        kit::Bitmap b(TJSCALED(w, f), TJSCALED(h, f));
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), b.pixels.data(), b.width, int(b.stride()), b.height, TJPF_RGBA, 0) != 0)
            *warning = tjGetErrorStr2(tj);
        tjDestroy(tj);
        return b;
    };
    struct Case {
        int minW, minH, num, denom;
    } cases[] = {{0, 0, 1, 1}, {1900, 1400, 3, 4}, {1300, 950, 1, 2}, {1305, 953, 1, 2}, {600, 400, 1, 4}};
    for (const auto& c : cases) {
        std::string warning;
        kit::Bitmap expected = reference(encoded.data, c.num, c.denom, &warning);
        auto r = kit::decodeImage(encoded.data, c.minW, c.minH);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(warning.empty() && r.warning.empty()) << warning << r.warning;
        ASSERT_EQ(r.bitmap.width, expected.width) << c.num << "/" << c.denom;
        ASSERT_EQ(r.bitmap.height, expected.height);
        EXPECT_TRUE(r.bitmap.pixels == expected.pixels) << c.num << "/" << c.denom;
    }
    // Cut short, and with a restart marker out of sequence: the one-piece decode's result and warning.
    kit::Bytes cut(encoded.data.begin(), encoded.data.begin() + long(encoded.data.size() * 2 / 3));
    kit::Bytes misnumbered = encoded.data;
    // Renumbers the first RST1 marker (FF D1) found from byte 600 on as RST5 (FF D5), so the
    // restart sequence jumps.
    for (size_t i = 600; i + 1 < misnumbered.size(); ++i)
        if (misnumbered[i] == 0xFF && misnumbered[i + 1] == 0xD1) {
            misnumbered[i + 1] = 0xD5;
            break;
        }
    for (const kit::Bytes* damaged : {&cut, &misnumbered}) {
        std::string warning;
        kit::Bitmap expected = reference(*damaged, 1, 2, &warning);
        auto r = kit::decodeImage(*damaged, width / 2, height / 2);
        ASSERT_TRUE(r.ok()) << r.error;
        // Only the presence of a warning must agree, not its text, but the pixels must equal the
        // one-piece decode even for damaged data.
        EXPECT_EQ(r.warning.empty(), warning.empty()) << warning;
        EXPECT_TRUE(r.bitmap.pixels == expected.pixels);
    }
}

TEST(JPEGCodec, DecodesAtTheSmallestCoveringScale) {
    kit::Bytes jpeg = makeJPEG(800, 600);
    struct Case {
        int minW, minH, expectW, expectH;
    } cases[] = {{0, 0, 800, 600}, {100, 75, 100, 75}, {101, 75, 200, 150}, {250, 250, 400, 300}, {700, 10, 700, 525}, {701, 10, 800, 600}};
    for (const auto& c : cases) {
        auto r = kit::decodeImage(jpeg, c.minW, c.minH);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.bitmap.width, c.expectW) << c.minW << "x" << c.minH;
        EXPECT_EQ(r.bitmap.height, c.expectH);
    }
    auto full = kit::decodeImage(jpeg);
    // Expects a red area at the top left: a high first channel and a low second, with margins left
    // for JPEG loss.
    const uint8_t* topLeft = full.bitmap.pixel(10, 10);
    EXPECT_GT(topLeft[0], 230);
    EXPECT_LT(topLeft[1], 30);
}

TEST(ImageDecoding, PNGRawAndBadInput) {
    auto png = kit::decodeImage(makePNG(20, 10));
    ASSERT_TRUE(png.ok()) << png.error;
    EXPECT_EQ(png.bitmap.width, 20);
    // (19, 9) is the bottom-right pixel, which must carry full blue.
    EXPECT_EQ(png.bitmap.pixel(19, 9)[2], 255);

    // A DNG wrapping a 160 x 120 JPEG. readImageInfo must classify it as raw with its width, and
    // decodeImage must still produce its pixels.
    kit::Bytes dng = makeDNG(makeJPEG(160, 120), 160, 120);
    auto info = kit::readImageInfo(dng);
    ASSERT_TRUE(info.ok()) << info.error;
    EXPECT_EQ(info.format, kit::ImageFormat::raw);
    EXPECT_EQ(info.width, 160);
    auto raw = kit::decodeImage(dng);
    ASSERT_TRUE(raw.ok()) << raw.error;
    EXPECT_EQ(raw.bitmap.height, 120);

    kit::Bytes jpeg = makeJPEG(64, 64);
    kit::Bytes truncated(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3));
    auto cut = kit::decodeImage(truncated);
    // A truncated JPEG may either fail or decode with a warning; both outcomes are accepted.
    EXPECT_TRUE(!cut.ok() || !cut.warning.empty());
    kit::Bytes headerOnly(jpeg.begin(), jpeg.begin() + 4);
    EXPECT_FALSE(kit::decodeImage(headerOnly).ok());
    EXPECT_FALSE(kit::decodeImage(kit::Bytes{}).ok());
    // A bare TIFF header with nothing usable after it must fail rather than be taken for an image.
    EXPECT_FALSE(kit::decodeImage(kit::Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}).ok());
    EXPECT_FALSE(kit::readImageInfo(kit::Bytes{'h', 'e', 'l', 'l', 'o'}).ok());
}

// Where the red (top-left) quadrant ends up under each orientation, and the output size.
TEST(ImageDecoding, OrientationTurnsAndMirrors) {
    kit::Bitmap src = quadrants(4, 2);
    struct Case {
        unsigned orientation;
        int w, h;
        int redX, redY;  // a pixel that must be red
    } cases[] = {{1, 4, 2, 0, 0}, {2, 4, 2, 3, 0}, {3, 4, 2, 3, 1}, {4, 4, 2, 0, 1},
                 {5, 2, 4, 0, 0}, {6, 2, 4, 1, 0}, {7, 2, 4, 1, 3}, {8, 2, 4, 0, 3}};
    // The cases follow the EXIF orientation values. 2 mirrors horizontally (red moves to x 3), and
    // 3 turns half a turn (to 3, 1). 6 turns a quarter clockwise into a 2 x 4 bitmap with red at
    // (1, 0). 5 to 8 all swap width and height.
    for (const auto& c : cases) {
        kit::Bitmap out = kit::orientedBitmap(src, c.orientation);
        ASSERT_EQ(out.width, c.w) << c.orientation;
        ASSERT_EQ(out.height, c.h) << c.orientation;
        const uint8_t* p = out.pixel(c.redX, c.redY);
        EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << "orientation " << c.orientation;
    }
}

TEST(ImageDecoding, ResizeKeepsRegionsAndExactSize) {
    kit::Bitmap src = quadrants(200, 100);
    // The sizes shrink, enlarge and distort the 2:1 source (300 x 400, 7 x 3). Each corner keeps
    // its quadrant colour at every size.
    for (auto [w, h] : {std::pair{50, 25}, std::pair{300, 400}, std::pair{7, 3}}) {
        kit::Bitmap out = kit::resizedBitmap(src, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.pixel(0, 0)[0], 255);
        EXPECT_EQ(out.pixel(w - 1, h - 1)[2], 255);
    }
    kit::Bitmap flat(64, 64);
    for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = 77;
    // A uniform 77 source enlarged to 3024 x 4032 must stay exactly 77 in the middle, so
    // interpolation over flat input adds no drift.
    kit::Bitmap big = kit::resizedBitmap(flat, 3024, 4032);
    EXPECT_EQ(big.pixel(1500, 2000)[1], 77);
}

TEST(PNGEncoding, RoundTripsOpaqueAndTranslucentPixelsExactly) {
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        kit::Bitmap b(37, 21);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                uint8_t* p = b.pixel(x, y);
                p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x ^ y), p[3] = 255;
                // In the translucent run, column 3 gets alpha y × 12 (0 to 240), so only that run
                // needs an alpha channel.
                if (translucent && x == 3) p[3] = uint8_t(y * 12);
            }
        auto png = kit::encodePNG(b);
        ASSERT_TRUE(png.ok()) << png.error;
        auto info = kit::readImageInfo(png.data);
        EXPECT_EQ(info.format, kit::ImageFormat::png);
        // An opaque picture is stored without its alpha channel (colour type 2, else 6).
        EXPECT_EQ(png.data[25], translucent ? 6 : 2);
        auto decoded = kit::decodeImage(png.data);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.bitmap.width, 37);
        EXPECT_EQ(decoded.bitmap.height, 21);
        EXPECT_EQ(decoded.bitmap.pixels, b.pixels);
    }
    // An empty bitmap cannot be encoded.
    EXPECT_FALSE(kit::encodePNG(kit::Bitmap{}).ok());
}

// Headers that claim more pixels than any photograph has are refused before a pixel buffer is
// allocated, by the header reader and by every decoder, with the limit named.
TEST(ImageDecoding, ClaimedSizesOverTheLimitAreRefusedBeforeDecoding) {
    kit::initializeImageMetadata();
    struct Case {
        const char* name;
        kit::Bytes data;
    } cases[] = {
        {"PNG 1,000,000 x 1,000,000", testsupport::makeClaimingPNG(1'000'000, 1'000'000)},
        {"PNG 1 x 200,000", testsupport::makeClaimingPNG(1, 200'000)},
        {"JPEG 60,000 x 60,000", testsupport::withClaimedJPEGSize(makeJPEG(64, 64), 60000, 60000)},
        {"RAW preview 60,000 x 60,000",
         makeDNG(testsupport::withClaimedJPEGSize(makeJPEG(64, 64), 60000, 60000), 60000, 60000)},
    };
    // 1 x 200,000 is only 200,000 pixels yet is refused, while 2 x 9000 below decodes, so the
    // limit also bounds a single side.
    for (const auto& c : cases) {
        kit::ImageInfo info = kit::readImageInfo(c.data);
        EXPECT_FALSE(info.ok()) << c.name;
        EXPECT_NE(info.error.find("over the limit"), std::string::npos) << c.name << ": " << info.error;
        // Each decoder is tried with no minimum and with a minimum of 1, so the refusal holds
        // whether or not a scaled decode is asked for, and no pixels are left in the result.
        for (int min : {0, 1}) {
            kit::DecodeResult decoded = kit::decodeImage(c.data, min, min);
            EXPECT_FALSE(decoded.ok()) << c.name;
            EXPECT_NE(decoded.error.find("over the limit"), std::string::npos) << c.name << ": " << decoded.error;
            EXPECT_TRUE(decoded.bitmap.pixels.empty());
        }
    }
    // At the limit's edge a real image still decodes.
    EXPECT_TRUE(kit::decodeImage(makePNG(2, 9000)).ok());
}

// Found by fuzzing: an orientation tag holding several values (or one outside 1-8) made the
// metadata reader throw past every caller, ending the program on a hostile JPEG.
TEST(ImageMetadata, OddOrientationTagsAreReadNotFatal) {
    kit::initializeImageMetadata();
    struct Case {
        std::vector<uint16_t> values;
        std::optional<unsigned> expected;
    } cases[] = {{{6, 3}, 6u}, {{0}, std::nullopt}, {{9}, std::nullopt}, {{65535, 1}, std::nullopt}};
    for (const auto& c : cases) {
        kit::Bytes jpeg = makeJPEG(16, 16);
        // The odd tag is written through exiv2 directly, replacing all EXIF in a fresh JPEG. The
        // whole rewritten file is then read back from exiv2's in-memory io.
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        image->readMetadata();
        Exiv2::ExifData exif;
        Exiv2::UShortValue value;
        for (uint16_t v : c.values) value.value_.push_back(v);
        exif.add(Exiv2::ExifKey("Exif.Image.Orientation"), &value);
        image->setExifData(exif);
        image->writeMetadata();
        auto& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        kit::Bytes odd(buf.pData_, buf.pData_ + buf.size_);
        testsupport::keptForFuzzing(odd);

        std::string error;
        kit::ImageProperties props = kit::readImageProperties(odd, &error);
        ASSERT_TRUE(props.is_object()) << error;
        if (c.expected) EXPECT_EQ(props["Orientation"], *c.expected);
        else EXPECT_FALSE(props.contains("Orientation"));
        kit::ImageInfo info = kit::readImageInfo(odd);
        EXPECT_TRUE(info.ok()) << info.error;
        EXPECT_EQ(info.orientation, c.expected.value_or(1u));
    }
}

// Found by fuzzing: a 103-byte file that claims to be a CR3 RAW file kept the metadata library
// busy for minutes and past 2 GB of memory. It is refused at once.
TEST(ImageDecoding, DamagedISOMediaRawFilesAreRefusedAtOnce) {
    kit::initializeImageMetadata();
    const kit::Bytes hostile = {
        0xcf, 0x01, 0x6c, 0x4e, 0x66, 0x74, 0x79, 0x70, 0x63, 0x72, 0x78, 0xda, 0xda, 0xda, 0xda, 0xda, 0xda, 0xda,
        0xda, 0xda, 0xda, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1a, 0xeb, 0x08, 0x00, 0x00, 0x00, 0x05, 0x00,
        0x0f, 0x01, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x66, 0x66, 0x00, 0x40, 0x00, 0x0d,
        0x28, 0x03, 0x00, 0xa2, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0d, 0x0b, 0x0d, 0x14, 0x14,
        0x14, 0x14, 0x14, 0x14, 0xda, 0xda, 0xda, 0xda, 0xda, 0xda, 0xda, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0x1a, 0xeb, 0x08, 0x00, 0xda, 0xda, 0xda, 0xfd};
    // The bytes are classified as raw from their start, yet every reader must then refuse them.
    EXPECT_EQ(kit::sniffImageFormat(hostile.data(), hostile.size()), kit::ImageFormat::raw);
    EXPECT_FALSE(kit::readImageInfo(hostile).ok());
    EXPECT_FALSE(kit::decodeImage(hostile).ok());
    std::string error;
    EXPECT_TRUE(kit::readImageProperties(hostile, &error).is_null());
    EXPECT_FALSE(error.empty());
}
