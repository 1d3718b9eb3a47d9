/*
 * Checks the still-photo export path: a synthetic red-over-blue picture is rendered to JPEG for
 * saving, then its size, orientation tag, metadata and pixels are read back. The JPEG is then
 * saved to the shared photo library, and the stored asset's dimensions are checked. A second
 * render without metadata checks that the pixels themselves are turned. A final render checks that
 * an empty image gives no result.
 */
#include <gtest/gtest.h>

#include "Velmora/Camera/PhotoMetadata.h"
#include "kit/foundation/Console.h"
#include "kit/gpu/MTLDevice.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/photos/PhotosTestSupport.h"

namespace {

class PhotoSavingTest : public testsupport::TempHomeTest {
protected:
    // A BGRA picture whose top half is red and bottom half blue.
    kit::CIImage picture(int w, int h) {
        // Rows may be padded, so each pixel is addressed through bytesPerRow() rather than w * 4;
        // the size_t casts keep the offset out of int arithmetic.
        auto buffer = kit::PixelBuffer::create(w, h, kit::PixelFormat::BGRA8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = buffer->baseAddress() + size_t(y) * buffer->bytesPerRow() + size_t(x) * 4;
                // With an odd height such as 5, rows 0 and 1 are red and rows 2 to 4 are blue.
                bool top = y < h / 2;
                // BGRA order: byte 0 is blue and byte 2 is red, so the top half gets B=0, R=255.
                p[0] = top ? 0 : 255;
                p[1] = 0;
                p[2] = top ? 255 : 0;
                p[3] = 255;
            }
        return kit::CIImage::imageWithCVPixelBuffer(buffer);
    }
};

}  // namespace

TEST_F(PhotoSavingTest, ScaledToSaveSizeWithMetadataOrTurned) {
    auto device = kit::MTLCreateSystemDefaultDevice();
    if (!device) GTEST_SKIP() << "no compute device";
    auto context = kit::CIContext::contextWithMTLDevice(device);
    ASSERT_TRUE(context);
    kit::SimulatedDevice::shared().set("orientation", 3);  // landscape left: 8

    kit::ImageProperties still = {{"{Exif}", {{"ExposureTime", 0.02}}}, {"{TIFF}", {{"Model", "Phone"}}}};
    // 696x928 and the expected 3024x4032 have the same 3:4 ratio, so the render scales the picture
    // up without cropping it.
    auto jpeg = velmora::renderPhotoForSaving(*context, picture(696, 928), still, 6.5f);
    ASSERT_TRUE(jpeg);
    auto props = kit::readImageProperties(*jpeg);
    EXPECT_EQ(props["PixelWidth"], 3024);
    EXPECT_EQ(props["PixelHeight"], 4032);
    EXPECT_EQ(props["Orientation"], 8u);
    EXPECT_DOUBLE_EQ(props["{Exif}"]["ExposureTime"].get<double>(), 7.0);
    EXPECT_EQ(props["{TIFF}"]["Model"], "Phone");
    // 378x504 is one eighth of the stored size. Decoded bitmaps are read with red in channel 0 and
    // blue in channel 2, the reverse of the BGRA source.
    auto decoded = kit::decodeImage(*jpeg, 378, 504);
    ASSERT_TRUE(decoded.ok());
    EXPECT_GT(decoded.bitmap.pixel(10, 10)[0], 200) << "top stays red";

    // The library shows it turned by its orientation.
    kit::ConsoleCapture console;
    velmora::savePhotoToLibrary(*jpeg);
    // Saving finishes on dispatch queues, so they are drained before the console and the library
    // are checked.
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Photo saved"}));
    auto asset = kit::PhotoLibrary::shared()->allAssets().at(0);
    // The asset reports 4032x3024, the stored 3024x4032 swapped by orientation 8.
    EXPECT_EQ(asset->pixelWidth, 4032);
    EXPECT_EQ(asset->pixelHeight, 3024);

    // A square 1000x1000 source comes out as 4032x3024 with no Orientation tag, so the turn must
    // be in the pixels.
    auto turned = velmora::renderPhotoForSaving(*context, picture(1000, 1000), std::nullopt, 3);
    ASSERT_TRUE(turned);
    auto plain = kit::readImageProperties(*turned);
    EXPECT_EQ(plain["PixelWidth"], 4032);
    EXPECT_EQ(plain["PixelHeight"], 3024);
    EXPECT_FALSE(plain.contains("Orientation"));
    auto upright = kit::decodeImage(*turned, 504, 378);
    ASSERT_TRUE(upright.ok());
    EXPECT_GT(upright.bitmap.pixel(10, 100)[0], 200) << "turned anticlockwise: the red top is now on the left";
    EXPECT_GT(upright.bitmap.pixel(upright.bitmap.width - 10, 100)[2], 200);

    // A default-constructed CIImage has no content, and rendering it must give an empty result.
    EXPECT_FALSE(velmora::renderPhotoForSaving(*context, kit::CIImage(), still, 1));
}
