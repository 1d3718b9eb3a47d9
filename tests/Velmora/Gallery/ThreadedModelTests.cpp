// The library model under real threads: library changes from two writer threads race with the
// first fetch; the values published on the main queue must rebuild exactly the model's list.
// Its own executable, because it runs the dispatch queues on real threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "kit/foundation/Console.h"
#include "kit/photos/PhotosTestSupport.h"

namespace {

// Reduces assets to identifier and favourite pairs, so lists built from different asset objects
// compare by value.
std::vector<std::pair<std::string, bool>> state(const std::vector<kit::AssetPtr>& assets) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& a : assets) out.emplace_back(a->localIdentifier, a->isFavorite);
    return out;
}

// Replays one published change onto a local copy: a snapshot replaces the whole list, and an
// incremental change is applied as deletions, then insertions, then in-place changes.
void apply(std::vector<kit::AssetPtr>& list, const velmora::AssetChange& change) {
    if (const auto* s = change.asSnapshot()) {
        list = s->assets;
        return;
    }
    const auto* inc = change.asIncremental();
    // Deletions run back to front so that, with ascending indices, each erase leaves the indices
    // still to come valid: deleting {1,3} from [a,b,c,d,e] erases d, then b, giving [a,c,e].
    for (auto i = inc->deletions.indices.rbegin(); i != inc->deletions.indices.rend(); ++i) list.erase(list.begin() + *i);
    // Insertions run front to back, each index being a position in the list as it grows.
    for (size_t k = 0; k < inc->insertions.indices.size(); ++k)
        list.insert(list.begin() + inc->insertions.indices[k], inc->insertions.assets[k]);
    // Change indices point into the list after deletions and insertions.
    for (size_t k = 0; k < inc->changes.indices.size(); ++k) list[size_t(inc->changes.indices[k])] = inc->changes.assets[k];
}

}  // namespace

TEST(LibraryModelThreads, PublishedValuesRebuildTheListUnderConcurrentChanges) {
    kit::initializeImageMetadata();
    // The process id keeps the temporary home apart from other runs of this executable.
    auto home = std::filesystem::temp_directory_path() / ("velmora-model-threads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    kit::AppHome::set(home);
    kit::SimulatedDevice::shared().reset();
    // Manual mode off: dispatch queues run on real worker threads, and the test thread becomes the
    // main run loop.
    kit::DispatchQueue::setManualMode(false);
    kit::RunLoop::main().adoptCurrentThread();
    kit::ConsoleCapture console;

    auto library = kit::PhotoLibrary::shared();
    kit::Bytes jpeg = testsupport::makeJPEG(8, 8);
    // Six photos with creation dates 100 to 105 exist before the first fetch.
    for (int i = 0; i < 6; ++i) testsupport::addPhoto(*library, jpeg, 100 + i);

    auto model = velmora::AssetManagerViewModel::make();
    std::vector<kit::AssetPtr> rebuilt;
    int values = 0;
    bool allOnMain = true;
    // Every value is checked for delivery on the main thread and replayed into rebuilt.
    auto subscription = model->changes().sink([&](const velmora::AssetChange& c) {
        allOnMain = allOnMain && kit::RunLoop::main().isMainThread();
        apply(rebuilt, c);
        ++values;
    });
    // The fetch starts before the writer threads, so their changes race it.
    model->fetchAssets(nullptr);

    // Twelve photos with creation dates 50, 60 … 160, added from a second thread.
    std::thread adder([&] {
        for (int i = 0; i < 12; ++i) {
            library->performChanges(
                [&, i] {
                    auto r = kit::AssetCreationRequest::creationRequestForAsset();
                    r->addResource(kit::AssetResourceType::photo, jpeg);
                    r->creationDate = kit::Date{double(50 + i * 10)};
                },
                nullptr);
        }
    });
    std::thread editor([&] {
        for (int i = 0; i < 8; ++i) {
            auto assets = library->allAssets();
            if (assets.empty()) continue;
            // Iterations 2 and 5 delete and the others toggle a favourite; the modulo keeps the
            // index inside a library whose size changes under it.
            if (i % 3 == 2) model->deleteAssets({assets[size_t(i) % assets.size()]});
            else model->toggleFavorite(assets[size_t(i) % assets.size()]);
            (void)model->internalAssets();
        }
    });
    adder.join();
    editor.join();
    // Done only when two passes in a row find the main run loop idle, because work run on main can
    // queue more background work. The round limit bounds a loop that never settles.
    for (int round = 0; round < 10000; ++round) {
        kit::DispatchQueue::waitUntilIdle();
        if (kit::RunLoop::main().runUntilIdle() == 0) {
            kit::DispatchQueue::waitUntilIdle();
            if (kit::RunLoop::main().runUntilIdle() == 0) break;
        }
    }

    kit::FetchOptions options;
    // The reference list excludes media types 2 and 3 and puts the newest creation date first, the
    // list the model is expected to hold.
    options.predicate = kit::Predicate::format("mediaType != %d AND mediaType != %d", {2, 3});
    options.sortDescriptors = {{"creationDate", false}};
    auto truth = library->fetchAssets(options).assets();
    // Values may coalesce (changes that come during the fetch are in its snapshot): only that at
    // least one came, and that together they rebuild the library, can be relied on.
    EXPECT_GE(values, 1);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(state(model->internalAssets()), state(truth));
    EXPECT_EQ(state(rebuilt), state(truth));

    // The subscription and the model go before the shared library is reset, so no value arrives
    // for a torn-down library.
    subscription.cancel();
    model.reset();
    kit::PhotoLibrary::resetShared();
    library.reset();
    std::filesystem::remove_all(home);
}
