#pragma once
// Fixtures shared by the photo library, image I/O and library model tests: a temporary home
// folder with deterministic queues, and small real image files made on the fly.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/foundation/Clock.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/PhotoLibrary.h"

namespace testsupport {

// A fresh home folder, the default simulated device, manual queues and a manual clock.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::initializeImageMetadata();
        // The standard user defaults keep the file of the first home they saw: give them one
        // folder for the whole test process, removed at exit.
        static const std::filesystem::path defaultsHome = [] {
            auto p = std::filesystem::temp_directory_path() / ("velmora-photos-defaults-" + std::to_string(::getpid()));
            std::filesystem::create_directories(p);
            kit::AppHome::set(p);
            kit::UserDefaults::standard();
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(
                    std::filesystem::temp_directory_path() / ("velmora-photos-defaults-" + std::to_string(::getpid())), ec);
            });
            return p;
        }();
        static int counter = 0;
        home = std::filesystem::temp_directory_path() /
               ("velmora-photos-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        kit::AppHome::set(home);
        kit::SimulatedDevice::shared().reset();
        kit::SimulatedDevice::shared().load(home);
        kit::PhotoLibrary::resetShared();
        kit::DispatchQueue::setManualMode(true);
        kit::RunLoop::main().reset();
        kit::RunLoop::main().adoptCurrentThread();
        clock = std::make_shared<kit::ManualClock>();
        kit::RunLoop::main().setClock(clock);
        kit::UserDefaults::standard().removeObject("locationOn2");
    }
    void TearDown() override {
        kit::DispatchQueue::drainAll();
        kit::PhotoLibrary::resetShared();
        kit::RunLoop::main().reset();
        std::filesystem::remove_all(home);
    }
    std::filesystem::path libraryFolder() const { return home / "Library"; }

    std::filesystem::path home;
    std::shared_ptr<kit::ManualClock> clock;
};

// A w x h image whose quadrants differ (red top-left, green top-right, blue bottom-left, white
// bottom-right), so that orientation and scaling faults show.
inline kit::Bitmap quadrants(int w, int h) {
    kit::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.pixel(x, y);
            bool right = x >= w / 2, bottom = y >= h / 2;
            p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
            p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
            p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
            p[3] = 255;
        }
    return b;
}

inline kit::Bytes makeJPEG(int w, int h, const kit::ImageProperties& props = kit::ImageProperties::object()) {
    auto r = kit::encodeJPEG(quadrants(w, h), 0.9, props);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.data;
}

inline kit::Bytes makePNG(int w, int h) {
    kit::Bitmap b = quadrants(w, h);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(w);
    image.height = unsigned(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, b.pixels.data(), 0, nullptr);
    kit::Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, b.pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A minimal DNG: a TIFF whose first directory is a reduced-resolution JPEG preview.
inline kit::Bytes makeDNG(const kit::Bytes& preview, int w, int h) {
    kit::Bytes out;
    out.reserve(256 + preview.size());
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint8_t b : {uint8_t('I'), uint8_t('I'), uint8_t(42), uint8_t(0)}) out.push_back(b);
    u32(8);
    const uint16_t entries = 8;
    const uint32_t jpegOffset = 8 + 2 + entries * 12 + 4;
    u16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    entry(0x00FE, 4, 1, 1);                            // NewSubfileType: reduced resolution
    entry(0x0100, 4, 1, uint32_t(w));                  // ImageWidth
    entry(0x0101, 4, 1, uint32_t(h));                  // ImageLength
    entry(0x0103, 3, 1, 6);                            // Compression: JPEG
    entry(0x0106, 3, 1, 6);                            // PhotometricInterpretation: YCbCr
    entry(0x0201, 4, 1, jpegOffset);                   // JPEGInterchangeFormat
    entry(0x0202, 4, 1, uint32_t(preview.size()));     // JPEGInterchangeFormatLength
    entry(0xC612, 1, 4, 0x00000401);                   // DNGVersion 1.4.0.0
    u32(0);
    out.insert(out.end(), preview.begin(), preview.end());
    return out;
}

// A PNG whose header claims `w` x `h` pixels but whose data holds only a few bytes: what a
// hostile file looks like to a decoder that trusts the header.
inline kit::Bytes makeClaimingPNG(uint32_t w, uint32_t h) {
    kit::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto u32 = [](kit::Bytes& b, uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto chunk = [&](const char* type, const kit::Bytes& body) {
        kit::Bytes typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        u32(out, uint32_t(body.size()));
        out.insert(out.end(), typed.begin(), typed.end());
        u32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
    };
    kit::Bytes ihdr;
    u32(ihdr, w);
    u32(ihdr, h);
    for (uint8_t b : {8, 2, 0, 0, 0}) ihdr.push_back(b);
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    return out;
}

// A real JPEG whose frame header is rewritten to claim `w` x `h` pixels.
inline kit::Bytes withClaimedJPEGSize(kit::Bytes jpeg, uint16_t w, uint16_t h) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            break;
        }
    }
    return jpeg;
}

inline void writeBytes(const std::filesystem::path& p, const kit::Bytes& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Adds one photo asset synchronously; returns its identifier.
inline std::string addPhoto(kit::PhotoLibrary& library, const kit::Bytes& jpeg, double created,
                            kit::AssetResourceType type = kit::AssetResourceType::photo, unsigned subtypes = 0) {
    std::string id;
    auto error = library.performChangesAndWait([&] {
        auto r = kit::AssetCreationRequest::creationRequestForAsset();
        r->addResource(type, jpeg);
        r->creationDate = kit::Date{created};
        r->mediaSubtypes = subtypes;
        id = r->placeholderLocalIdentifier();
    });
    EXPECT_FALSE(error) << (error ? error->localizedDescription : "");
    return id;
}

}  // namespace testsupport
