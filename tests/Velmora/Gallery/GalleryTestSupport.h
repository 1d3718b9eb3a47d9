#pragma once
// Fixtures of the gallery screens: a temporary home with a real photo library of flat-colour
// photographs, the app's library model over it, and a visible window on a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DngWriter.h"
#include "TestSupport.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/ChangeRequest.h"
#include "kit/photos/ImageManager.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace gallerytest {

inline kit::Bytes solidJPEG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    kit::Bitmap bitmap(w, h);
    for (size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = r, bitmap.pixels[i + 1] = g, bitmap.pixels[i + 2] = b, bitmap.pixels[i + 3] = 255;
    }
    return kit::encodeJPEG(bitmap, 0.9).data;
}

// An asset object as the library hands it out, without files; a change to an asset comes as a new
// object with the same identifier.
inline kit::AssetPtr fakeAsset(const std::string& id, bool favourite = false, unsigned subtypes = 0) {
    auto a = std::make_shared<kit::Asset>();
    a->localIdentifier = id;
    a->mediaType = kit::AssetMediaType::image;
    a->isFavorite = favourite;
    a->mediaSubtypes = subtypes;
    return a;
}

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::initializeImageMetadata();
        kit::PhotoLibrary::resetShared();
        kit::ImageManager::defaultManager().clearCache();
        library = kit::PhotoLibrary::shared();
        window = kit::Window::make();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setRootViewController(nullptr);
        env.drain();
        kit::Application::shared().setDelegate(nullptr);
        kit::PhotoLibrary::resetShared();
        kit::ImageManager::defaultManager().clearCache();
    }

    // Adds a flat-colour photograph created `created` seconds into the epoch; returns its id.
    std::string addSolid(uint8_t r, uint8_t g, uint8_t b, double created, int w = 120, int h = 160) {
        std::string id;
        auto error = library->performChangesAndWait([&] {
            auto req = kit::AssetCreationRequest::creationRequestForAsset();
            req->addResource(kit::AssetResourceType::photo, solidJPEG(w, h, r, g, b));
            req->creationDate = kit::Date{created};
            id = req->placeholderLocalIdentifier();
        });
        EXPECT_FALSE(error);
        return id;
    }
    // A photograph with a JPEG and a RAW resource of different colours.
    std::string addRawPair(double created, uint8_t r, uint8_t g, uint8_t b, uint16_t rawR, uint16_t rawG, uint16_t rawB) {
        auto dngPath = env.home.path() / "pair.dng";
        EXPECT_TRUE(testsupport::writeFlatDNG(dngPath, 96, 128, rawR, rawG, rawB));
        auto text = kit::readFile(dngPath);
        kit::Bytes dng(text->begin(), text->end());
        std::string id;
        auto error = library->performChangesAndWait([&] {
            auto req = kit::AssetCreationRequest::creationRequestForAsset();
            kit::AssetResourceCreationOptions o;
            o.originalFilename = "IMG_0001.JPG";
            req->addResource(kit::AssetResourceType::photo, solidJPEG(96, 128, r, g, b), o);
            o.originalFilename = "IMG_0001.DNG";
            req->addResource(kit::AssetResourceType::alternatePhoto, dng, o);
            req->creationDate = kit::Date{created};
            id = req->placeholderLocalIdentifier();
        });
        EXPECT_FALSE(error);
        return id;
    }
    // The model after its first fetch.
    std::shared_ptr<velmora::AssetManagerViewModel> fetchedModel() {
        auto model = velmora::AssetManagerViewModel::make();
        model->fetchAssets([](const kit::AssetPtr&) {});
        env.drain();
        return model;
    }
    // Everything due in `seconds` runs (animations, queues, image results).
    void settle(double seconds = 1) {
        for (int i = 0; i < 4; ++i) env.advance(seconds / 4);
    }
    // The colour at a point of the window (points), as rendered at scale 1.
    std::array<int, 3> colourAt(kit::Point p) {
        kit::Bitmap b = kit::renderWindow(*window, 1);
        const uint8_t* px = b.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
        return {px[0], px[1], px[2]};
    }

    testing_support::AppEnvironment env;
    std::shared_ptr<kit::PhotoLibrary> library;
    std::shared_ptr<kit::Window> window;
};

}  // namespace gallerytest
