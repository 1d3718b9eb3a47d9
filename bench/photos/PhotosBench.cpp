// Timings of the photo library's main paths on real files:
//   fetch        the model's fetch (predicate + newest-first sort) over a 10,000-asset library
//   open+fetch   opening that library from disk (index load, file check) and fetching
//   add          encoding a 3024 x 4032 photograph with metadata and adding it to the library
//   thumbnail    a 250 x 250 aspect-fill image of a 12-megapixel JPEG, no memory cache, with and
//                without the stored thumbnail
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "bench/GoogleBenchmarkMain.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/ImageManager.h"
#include "kit/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace {

// Computed once on the first call; every library folder these benchmarks create or reuse lives
// under this temporary directory.
fs::path benchRoot() {
    static fs::path root = fs::temp_directory_path() / "velmora-photos-bench";
    return root;
}

// A photograph-like picture: smooth gradients with fine noise, so that JPEG sizes are realistic.
kit::Bitmap photoLike(int w, int h) {
    kit::Bitmap b(w, h);
    // The fixed seed makes each call with the same size give the same pixels, so JPEG sizes and
    // timings stay comparable from run to run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-14, 14);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.pixel(x, y);
            // The sine-cosine product lies within plus or minus 40 and is added to red but
            // subtracted from green, giving crossing bands over the gradients.
            int texture = int(40 * std::sin(x * 0.07) * std::cos(y * 0.05));
            // Clamping is needed at the low end: at x = 0 the red base is 0, and a negative
            // texture plus noise down to -14 can reach -54.
            p[0] = uint8_t(std::clamp(x * 200 / w + texture + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(y * 200 / h - texture + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp((x + y) * 127 / (w + h) + 64 + noise(rng), 0, 255));
            p[3] = 255;
        }
    return b;
}

kit::ImageProperties stillMetadata() {
    // The same properties go into every 12-megapixel JPEG here, so the add, encode-only and
    // thumbnail figures carry the same metadata cost.
    return {{"Orientation", 6u},
            {"{Exif}", {{"ExposureTime", 12.0}, {"FNumber", 1.8}, {"ISOSpeedRatings", {50}}}},
            {"{TIFF}", {{"Make", "Velmora"}}},
            {"{GPS}", {{"LatitudeRef", "S"}, {"Latitude", 33.9}, {"LongitudeRef", "E"}, {"Longitude", 151.2},
                       {"AltitudeRef", 1}, {"Altitude", 5.0}}}};
}

kit::FetchOptions modelOptions() {
    kit::FetchOptions o;
    // This follows the model's fetch: it excludes two media types and sorts by creationDate,
    // newest first.
    o.predicate = kit::Predicate::format("mediaType != %d AND mediaType != %d", {2, 3});
    o.sortDescriptors = {{"creationDate", false}};
    return o;
}

// A library of 10,000 small photographs, made once and kept between runs.
fs::path bigLibrary() {
    fs::path folder = benchRoot() / "library-10k";
    {
        // The inner scope closes this library before the folder may be removed below. A folder
        // that already holds at least 10,000 assets is reused as it is.
        auto library = kit::PhotoLibrary::open(folder);
        if (library->allAssets().size() >= 10000) return folder;
    }
    // A folder holding fewer assets is rebuilt from nothing rather than topped up.
    fs::remove_all(folder);
    auto library = kit::PhotoLibrary::open(folder);
    // One tiny 32 × 24 JPEG is shared by all 10,000 assets so that building stays short. Only the
    // creation dates differ.
    kit::Bytes jpeg = kit::encodeJPEG(photoLike(32, 24)).data;
    // The fixed seed gives the same spread of dates on every rebuild, so the newest-first sort
    // does real work.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> when(1.5e9, 1.7e9);
    // Ten batches of 1,000 creation requests, with each batch committed by one
    // performChangesAndWait.
    for (int batch = 0; batch < 10; ++batch) {
        library->performChangesAndWait([&] {
            for (int i = 0; i < 1000; ++i) {
                auto r = kit::AssetCreationRequest::creationRequestForAsset();
                r->addResource(kit::AssetResourceType::photo, jpeg);
                r->creationDate = kit::Date{when(rng)};
            }
        });
    }
    return folder;
}

void BM_Fetch10000(benchmark::State& state) {
    auto library = kit::PhotoLibrary::open(bigLibrary());
    for (auto _ : state) {
        // Both the fetch and copying each asset out of the result are timed.
        auto result = library->fetchAssets(modelOptions());
        std::vector<kit::AssetPtr> list;
        result.enumerateObjects([&](const kit::AssetPtr& a, size_t, bool&) { list.push_back(a); });
        benchmark::DoNotOptimize(list.data());
        // The reuse check accepts 10,000 or more assets, so a larger library is caught here.
        if (list.size() != 10000) state.SkipWithError("library is not 10,000 assets");
    }
}
BENCHMARK(BM_Fetch10000)->Unit(benchmark::kMillisecond);

void BM_OpenAndFetch10000(benchmark::State& state) {
    fs::path folder = bigLibrary();
    for (auto _ : state) {
        // The library is opened inside the loop, so each iteration pays for loading the index and
        // checking the files.
        auto library = kit::PhotoLibrary::open(folder);
        auto result = library->fetchAssets(modelOptions());
        benchmark::DoNotOptimize(result.count());
    }
}
BENCHMARK(BM_OpenAndFetch10000)->Unit(benchmark::kMillisecond);

void BM_AddPhotograph3024x4032(benchmark::State& state) {
    // Each run starts from an empty library, but it grows by one photograph per iteration.
    fs::path folder = benchRoot() / "library-add";
    fs::remove_all(folder);
    auto library = kit::PhotoLibrary::open(folder);
    kit::Bitmap pixels = photoLike(3024, 4032);
    size_t bytes = 0;
    for (auto _ : state) {
        // Encoding sits inside the timed loop, so this figure is encoding plus storing.
        // BM_EncodeOnly3024x4032 times the encoding alone.
        auto jpeg = kit::encodeJPEG(pixels, std::nullopt, stillMetadata());
        auto error = library->performChangesAndWait([&] {
            kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, jpeg.data);
        });
        if (error) state.SkipWithError(error->localizedDescription.c_str());
        // Only the last iteration's JPEG size is reported, as jpeg_MB.
        bytes = jpeg.data.size();
    }
    state.counters["jpeg_MB"] = double(bytes) / 1e6;
    library.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_AddPhotograph3024x4032)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly3024x4032(benchmark::State& state) {
    kit::Bitmap pixels = photoLike(3024, 4032);
    for (auto _ : state) benchmark::DoNotOptimize(kit::encodeJPEG(pixels, std::nullopt, stillMetadata()).data.size());
}
BENCHMARK(BM_EncodeOnly3024x4032)->Unit(benchmark::kMillisecond);

void BM_Thumbnail250Of12MP(benchmark::State& state) {
    fs::path folder = benchRoot() / "library-thumb";
    fs::remove_all(folder);
    auto library = kit::PhotoLibrary::open(folder);
    kit::Bytes jpeg = kit::encodeJPEG(photoLike(3024, 4032), std::nullopt, stillMetadata()).data;
    std::string id;
    library->performChangesAndWait([&] {
        auto r = kit::AssetCreationRequest::creationRequestForAsset();
        r->addResource(kit::AssetResourceType::photo, jpeg);
        // The placeholder identifier is captured inside the change block and is used below to
        // fetch the stored asset.
        id = r->placeholderLocalIdentifier();
    });
    auto asset = library->fetchAssets(std::vector<std::string>{id}).firstObject();
    // This only runs for argument 0, so the request has to decode the full 3024 × 4032 original.
    if (state.range(0) == 0) fs::remove(asset->thumbnailFile);  // decode the original itself
    kit::ImageManager manager;
    kit::ImageRequestOptions options;
    // With a synchronous request the handler has set image before requestImage returns, so the
    // check below sees this iteration's result.
    options.isSynchronous = true;
    for (auto _ : state) {
        // Emptying the cache each iteration keeps any memory-cached image from being counted.
        manager.clearCache();
        kit::ImagePtr image;
        manager.requestImage(asset, {250, 250}, kit::ImageContentMode::aspectFill, options,
                             [&](kit::ImagePtr i, const kit::ImageResultInfo&) { image = i; });
        if (!image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image.get());
    }
    library.reset();
    fs::remove_all(folder);
}
// Argument 1: with the stored thumbnail made when the photograph was added; 0: from the original.
BENCHMARK(BM_Thumbnail250Of12MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScaleToSaveSize(benchmark::State& state) {
    // A 2784 × 3712 crop is scaled up to 3024 × 4032. Both sizes are 3:4, so only the scale
    // changes.
    kit::Bitmap crop = photoLike(2784, 3712);
    for (auto _ : state) benchmark::DoNotOptimize(kit::resizedBitmap(crop, 3024, 4032).pixels.data());
}
BENCHMARK(BM_ScaleToSaveSize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kit::initializeImageMetadata();
    kit::ConsoleCapture quiet;  // the library's repair lines are not part of the timing output
    return bench::runBenchmarks(argc, argv);
}
