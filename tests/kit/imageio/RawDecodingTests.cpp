// RAW development with LibRaw, on DNGs the tests write themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DngWriter.h"
#include "kit/imageio/RawDecoding.h"

using namespace kit;

namespace {
// A per-process directory under the system temp folder, so concurrent test processes do not
// overwrite each other's files. It is created on demand and not removed here.
std::filesystem::path scratch(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-raw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}
Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Writes a uniform DNG with the given raw channel levels to disk and reads it back as bytes. A
// failed write is recorded, but the read still runs.
Bytes flatDNG(int w, int h, uint16_t r, uint16_t g, uint16_t b) {
    auto p = scratch("flat.dng");
    EXPECT_TRUE(testsupport::writeFlatDNG(p, w, h, r, g, b));
    return readAll(p);
}
}  // namespace

TEST(RawDecoding, HalfSizeForTheScreenAndFullSizeForZoomKeepTheColour) {
    Bytes dng = flatDNG(64, 48, 40000, 8000, 4000);  // a strong red
    // Half size halves each side (64 x 48 to 32 x 24). Both sizes must keep the centre pixel
    // red-dominated with opaque alpha.
    DecodeResult half = developRAW(dng, RawDevelopSize::half);
    ASSERT_TRUE(half.ok()) << half.error;
    EXPECT_EQ(half.bitmap.width, 32);
    EXPECT_EQ(half.bitmap.height, 24);
    DecodeResult full = developRAW(dng, RawDevelopSize::full);
    ASSERT_TRUE(full.ok()) << full.error;
    EXPECT_EQ(full.bitmap.width, 64);
    EXPECT_EQ(full.bitmap.height, 48);
    for (const Bitmap* b : {&half.bitmap, &full.bitmap}) {
        const uint8_t* p = b->pixel(b->width / 2, b->height / 2);
        EXPECT_GT(p[0], p[1] + 60) << "red dominates";
        EXPECT_GT(p[0], p[2] + 60);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(RawDecoding, UnreadableOrLyingDataIsAnErrorNeverACrash) {
    Bytes dng = flatDNG(64, 48, 20000, 20000, 20000);
    Bytes truncated(dng.begin(), dng.begin() + static_cast<long>(dng.size() / 3));
    Bytes garbage(5000, 0x5a);
    Bytes tiffHeaderOnly = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (const Bytes* data : {&truncated, &garbage, &tiffHeaderOnly}) {
        DecodeResult r = developRAW(*data, RawDevelopSize::half);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.empty());
    }
    // Empty input fails at full size too.
    EXPECT_FALSE(developRAW({}, RawDevelopSize::full).ok());
}

TEST(RawDecoding, HeaderClaimingAnEnormousSensorIsRefusedBeforeDeveloping) {
    // A real DNG whose width and height fields are rewritten to claim 60000 × 60000 pixels.
    auto p = scratch("huge.dng");
    ASSERT_TRUE(testsupport::writeFlatDNG(p, 64, 48, 20000, 20000, 20000));
    Bytes dng = readAll(p);
    // Walk the first IFD (little endian) and patch ImageWidth (256) and ImageLength (257).
    uint32_t ifd = dng[4] | dng[5] << 8 | dng[6] << 16 | static_cast<uint32_t>(dng[7]) << 24;
    uint16_t count = dng[ifd] | dng[ifd + 1] << 8;
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = ifd + 2 + i * 12u;
        uint16_t tag = dng[e] | dng[e + 1] << 8;
        uint16_t type = dng[e + 2] | dng[e + 3] << 8;
        if (tag != 256 && tag != 257) continue;
        uint32_t v = 60000;
        if (type == 3) dng[e + 8] = v & 0xff, dng[e + 9] = v >> 8 & 0xff;
        else dng[e + 8] = v & 0xff, dng[e + 9] = v >> 8 & 0xff, dng[e + 10] = 0, dng[e + 11] = 0;
    }
    DecodeResult r = developRAW(dng, RawDevelopSize::full);
    EXPECT_FALSE(r.ok());
}
