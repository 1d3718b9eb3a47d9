/*
 * Tests for the gallery's asset model: fetching the photo library into a newest-first image list,
 * publishing snapshots and incremental changes through changes(), favourite toggling, deletion,
 * and the filter option titles. The fixture subscribes to a model and records each published
 * AssetChange together with whether it was sent on the main queue. Work the model queues runs only
 * when DispatchQueue::drainAll is called, so each test can check state before and after the
 * asynchronous steps. Console output is read through ConsoleCapture to check the model's printed
 * messages.
 */
#include <gtest/gtest.h>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/FilterOption.h"
#include "kit/foundation/Console.h"
#include "kit/photos/PhotosTestSupport.h"

using testsupport::addPhoto;
using testsupport::makeJPEG;
using velmora::AssetChange;
using velmora::AssetManagerViewModel;

namespace {

class LibraryModelTest : public testsupport::TempHomeTest {
protected:
    // The base setup runs first, and only then is the shared library handle taken for the test to
    // add photos to.
    void SetUp() override {
        TempHomeTest::SetUp();
        library = kit::PhotoLibrary::shared();
    }

    // Subscribes and records every value with whether it was sent from a main-queue block.
    void record(AssetManagerViewModel& model) {
        // The cancellable is stored in the fixture so the sink stays attached for the rest of the
        // test, not just this call.
        subscription = model.changes().sink([this](const AssetChange& c) {
            received.push_back(c);
            // True only when the current queue's label equals the main queue's label.
            sentOnMain.push_back(kit::DispatchQueue::currentLabel() == kit::DispatchQueue::main().label());
        });
    }

    std::shared_ptr<kit::PhotoLibrary> library;
    kit::AnyCancellable subscription;
    std::vector<AssetChange> received;
    std::vector<bool> sentOnMain;
};

// Builds an image asset outside any library, so tests can hand the model fetch results directly; a
// higher revision with the same id stands for the same asset in a newer state.
std::shared_ptr<kit::Asset> fakeAsset(const std::string& id, double created, int64_t revision = 1) {
    auto a = std::make_shared<kit::Asset>();
    a->localIdentifier = id;
    a->mediaType = kit::AssetMediaType::image;
    a->creationDate = kit::Date{created};
    a->revision = revision;
    return a;
}

// Reduces assets to their identifiers, in order, so lists compare as plain strings.
std::vector<std::string> idsOf(const std::vector<kit::AssetPtr>& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) out.push_back(a->localIdentifier);
    return out;
}

// A change whose details are given directly, as the framework would report them.
kit::PhotoLibraryChange changeWith(std::function<std::optional<kit::FetchResultChangeDetails>(const kit::FetchResult&)> f) {
    // The function gets the model's current fetch result and returns the details for it, or
    // nullopt when the change does not concern that result.
    return kit::PhotoLibraryChange(std::move(f));
}

}  // namespace

// Checks the three options in order, that each title maps back to its option, and that an option
// hashes like its title.
TEST(FilterOption, RawValuesAndCases) {
    using velmora::FilterOption;
    EXPECT_EQ(velmora::allFilterOptions().size(), 3u);
    const char* titles[] = {"All items", "Favourites", "Screenshots"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(velmora::rawValue(velmora::allFilterOptions()[i]), titles[i]);
        EXPECT_EQ(velmora::filterOptionFromRawValue(titles[i]), velmora::allFilterOptions()[i]);
    }
    // A spelling that is not one of the titles yields no option.
    EXPECT_FALSE(velmora::filterOptionFromRawValue("Favorites"));
    EXPECT_EQ(std::hash<FilterOption>()(FilterOption::all), std::hash<std::string>()("All items"));
}

TEST_F(LibraryModelTest, EmptyLibraryPublishesOneEmptySnapshot) {
    // The library holds only a video, which the fetch leaves out, so the fetched list is empty.
    addPhoto(*library, kit::Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p'}, 10, kit::AssetResourceType::video);
    auto model = AssetManagerViewModel::make();
    // A new model starts with only the "all" filter active.
    EXPECT_EQ(model->activeFilter(), (std::unordered_set<velmora::FilterOption>{velmora::FilterOption::all}));
    record(*model);
    kit::ConsoleCapture console;
    int completions = 0;
    // With no images the completion is never called, as the count of 0 below shows.
    model->fetchAssets([&](const kit::AssetPtr&) { ++completions; });
    EXPECT_TRUE(received.empty()) << "fetchAssets returns before fetching";
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(completions, 0);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].isSnapshot());
    EXPECT_TRUE(received[0].asSnapshot()->assets.empty());
    EXPECT_TRUE(model->internalAssets().empty());
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Fetched and published initial snapshot of 0 assets."}));
}

TEST_F(LibraryModelTest, FetchIsNewestFirstWithoutVideosAndCompletesBeforePublishing) {
    // Creation dates 100, 300, 400, 500, 200: the video and audio are newest but are left out, so
    // the images come newest first as newest (300), middle (200), old (100).
    std::string old = addPhoto(*library, makeJPEG(8, 8), 100);
    std::string newest = addPhoto(*library, makeJPEG(8, 8), 300);
    addPhoto(*library, kit::Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p'}, 400, kit::AssetResourceType::video);
    addPhoto(*library, kit::Bytes{'I', 'D', '3'}, 500, kit::AssetResourceType::audio);
    std::string middle = addPhoto(*library, makeJPEG(8, 8), 200);

    auto model = AssetManagerViewModel::make();
    record(*model);
    kit::ConsoleCapture console;
    std::vector<std::string> completed;
    // Any value but 0 would show the completion ran after the snapshot was published; 0 shows it
    // ran before.
    size_t publishedAtCompletion = 99;
    std::string completionQueue;
    model->fetchAssets([&](const kit::AssetPtr& a) {
        completed.push_back(a->localIdentifier);
        publishedAtCompletion = received.size();
        completionQueue = kit::DispatchQueue::currentLabel();
    });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(completed, (std::vector<std::string>{newest}));
    EXPECT_EQ(publishedAtCompletion, 0u);
    // The completion runs on the user-initiated global queue, not on main.
    EXPECT_EQ(completionQueue, kit::DispatchQueue::global(kit::QoS::userInitiated).label());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(idsOf(received[0].asSnapshot()->assets), (std::vector<std::string>{newest, middle, old}));
    EXPECT_EQ(idsOf(model->internalAssets()), (std::vector<std::string>{newest, middle, old}));
    EXPECT_EQ(sentOnMain, (std::vector<bool>{true}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Fetched and published initial snapshot of 3 assets."}));

    // A model that is gone when its fetch would run does nothing.
    auto gone = AssetManagerViewModel::make();
    bool called = false;
    gone->fetchAssets([&](const kit::AssetPtr&) { called = true; });
    // The model is destroyed before its queued fetch work runs.
    gone.reset();
    kit::DispatchQueue::drainAll();
    EXPECT_FALSE(called);
}

// Deletions index the list before the change; insertions and changes the list after it.
TEST_F(LibraryModelTest, IncrementalChangeIndicesAndAssets) {
    // Dates 5 down to 2 give the newest-first order A, B, C, D.
    auto a = fakeAsset("A", 5), b = fakeAsset("B", 4), c = fakeAsset("C", 3), d = fakeAsset("D", 2);
    auto model = AssetManagerViewModel::make();
    kit::FetchResult before({a, b, c, d}, {});
    // Seeds the model's fetch result directly, with no library fetch.
    model->setFetchResult(before);
    record(*model);

    // N is newer than all others, so it goes first; c2 keeps C's id at revision 2, as C's new
    // state.
    auto n = fakeAsset("N", 6), c2 = fakeAsset("C", 3, 2);
    kit::FetchResult after({n, a, c2, d}, {});
    kit::ConsoleCapture console;
    // Worked example: before is A B C D and after is N A C D; removal index 1 is B in the old
    // list, insertion index 0 is N and change index 2 is C in the new list.
    model->photoLibraryDidChange(changeWith([&](const kit::FetchResult& r) -> std::optional<kit::FetchResultChangeDetails> {
        EXPECT_TRUE(r.isSameResult(before));
        kit::FetchResultChangeDetails details;
        details.fetchResultBeforeChanges = before;
        details.fetchResultAfterChanges = after;
        details.removedIndexes = kit::IndexSet{1};
        details.insertedIndexes = kit::IndexSet{0};
        details.changedIndexes = kit::IndexSet{2};
        return details;
    }));
    // The list is replaced synchronously inside photoLibraryDidChange, while publishing waits for
    // the queues to drain.
    EXPECT_EQ(idsOf(model->internalAssets()), (std::vector<std::string>{"N", "A", "C", "D"}))
        << "the list is replaced before the change is published";
    EXPECT_TRUE(model->fetchResult()->isSameResult(after));
    EXPECT_TRUE(received.empty());
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(received.size(), 1u);
    const auto* inc = received[0].asIncremental();
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->deletions.indices, (std::vector<int>{1}));
    // Deleted assets come from the list before the change, inserted ones from the list after it.
    EXPECT_EQ(inc->deletions.assets[0].get(), b.get());
    EXPECT_EQ(inc->insertions.indices, (std::vector<int>{0}));
    EXPECT_EQ(inc->insertions.assets[0].get(), n.get());
    EXPECT_EQ(inc->changes.indices, (std::vector<int>{2}));
    EXPECT_EQ(inc->changes.assets[0].get(), c2.get()) << "changed assets in their new state";
    EXPECT_EQ(sentOnMain, (std::vector<bool>{true}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Published incremental changes."}));

    // Only insertions: the other parts are empty, not absent; a change that does not concern
    // the result is dropped.
    kit::FetchResult third({fakeAsset("Z", 9), n, a, c2, d}, {});
    model->photoLibraryDidChange(changeWith([&](const kit::FetchResult&) {
        kit::FetchResultChangeDetails details;
        details.fetchResultBeforeChanges = after;
        details.fetchResultAfterChanges = third;
        details.insertedIndexes = kit::IndexSet{0};
        return std::optional(details);
    }));
    // A nullopt change publishes nothing, so only two values arrive in all.
    model->photoLibraryDidChange(changeWith([](const kit::FetchResult&) { return std::nullopt; }));
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].asIncremental()->deletions.indices.empty());
    EXPECT_TRUE(received[1].asIncremental()->changes.assets.empty());
    EXPECT_EQ(model->internalAssets().size(), 5u);
}

// With hasIncrementalChanges false the inserted index is ignored and the whole new list is
// published as one snapshot.
TEST_F(LibraryModelTest, NonIncrementalChangeIsOneSnapshot) {
    auto model = AssetManagerViewModel::make();
    model->setFetchResult(kit::FetchResult({fakeAsset("A", 1)}, {}));
    record(*model);
    kit::FetchResult after({fakeAsset("B", 2), fakeAsset("A", 1)}, {});
    kit::ConsoleCapture console;
    model->photoLibraryDidChange(changeWith([&](const kit::FetchResult& r) {
        kit::FetchResultChangeDetails details;
        details.fetchResultBeforeChanges = r;
        details.fetchResultAfterChanges = after;
        details.hasIncrementalChanges = false;
        details.insertedIndexes = kit::IndexSet{0};
        return std::optional(details);
    }));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Published full snapshot after major change."}))
        << "printed at once, before the snapshot is delivered";
    EXPECT_TRUE(received.empty());
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].isSnapshot());
    EXPECT_EQ(idsOf(received[0].asSnapshot()->assets), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(sentOnMain, (std::vector<bool>{true}));
}

TEST_F(LibraryModelTest, ChangeBeforeFirstFetchIsDropped) {
    auto model = AssetManagerViewModel::make();
    record(*model);
    std::string early = addPhoto(*library, makeJPEG(8, 8), 1);
    // The model has no fetch result yet, so this change publishes nothing and is not applied.
    kit::DispatchQueue::drainAll();  // the library's change reaches the model: no fetch result yet
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(model->internalAssets().empty());
    // A null completion is accepted.
    model->fetchAssets(nullptr);
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(received.size(), 1u);
    // The first fetch reads the library as it is now, so the earlier photo still appears.
    EXPECT_EQ(idsOf(received[0].asSnapshot()->assets), (std::vector<std::string>{early}));
}

// A library change that reaches the model while its first fetch runs (before the fetch has stored
// a result to apply it to) is not lost: the fetch runs again and publishes the newer list.
TEST_F(LibraryModelTest, ChangeDuringTheFirstFetchIsNotLost) {
    std::string first = addPhoto(*library, makeJPEG(8, 8), 1);
    auto model = AssetManagerViewModel::make();
    record(*model);
    std::string second;
    std::vector<std::string> newest;
    // performFetch calls the completion inside the fetch; when the fetch runs again the completion
    // is called again.
    model->performFetch([&](const kit::AssetPtr& asset) {
        newest.push_back(asset->localIdentifier);
        // Only the first call adds a photo, so the repeated fetch does not keep adding photos.
        if (!second.empty()) return;
        // The completion runs inside the fetch, before its result is stored.
        second = addPhoto(*library, makeJPEG(8, 8), 2);
        // A sync on the library's queue delivers its pending change to the model while the fetch
        // is still running.
        library->queue().sync([] {});  // the change reaches the model now
    });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(idsOf(model->internalAssets()), (std::vector<std::string>{second, first}));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(idsOf(received.back().asSnapshot()->assets), (std::vector<std::string>{second, first}));
    EXPECT_EQ(newest.back(), second) << "the completion hears the newest asset of the result kept";
}

// A library change that lands between the fetch and its main-queue update keeps the newer list.
TEST_F(LibraryModelTest, LateFetchUpdateDoesNotOverwriteNewerList) {
    std::string first = addPhoto(*library, makeJPEG(8, 8), 1);
    auto model = AssetManagerViewModel::make();
    record(*model);
    // The fetch has run, but its update of the model's list is still queued for the main queue.
    model->performFetch(nullptr);  // main-queue update still pending
    std::string second = addPhoto(*library, makeJPEG(8, 8), 2);
    // Delivering the change before draining makes it land ahead of the fetch's pending update.
    library->queue().sync([] {});  // deliver the change on the library's queue...
    kit::DispatchQueue::drainAll();  // ...then everything else
    EXPECT_EQ(idsOf(model->internalAssets()), (std::vector<std::string>{second, first}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].isSnapshot());
    // The newer photo appears as an insertion at index 0 after the first snapshot, and the list
    // keeps it.
    EXPECT_EQ(received[1].asIncremental()->insertions.indices, (std::vector<int>{0}));
}

TEST_F(LibraryModelTest, FavouriteConsoleLines) {
    addPhoto(*library, makeJPEG(8, 8), 1);
    auto model = AssetManagerViewModel::make();
    model->fetchAssets(nullptr);
    kit::DispatchQueue::drainAll();
    record(*model);
    // This object is kept after the toggle, so it later shows the asset's state from before the
    // toggle.
    kit::AssetPtr asset = model->internalAssets()[0];
    kit::ConsoleCapture console;
    // Sets the flag to true and publishes one incremental change at index 0.
    model->toggleFavorite(asset);
    kit::DispatchQueue::drainAll();
    EXPECT_TRUE(model->internalAssets()[0]->isFavorite);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].asIncremental()->changes.indices, (std::vector<int>{0}));
    // The same, now stale, object: sets the flag to true again and says so.
    model->toggleFavorite(asset);
    kit::DispatchQueue::drainAll();
    // The current object is already a favourite, so this toggle clears the flag.
    model->toggleFavorite(model->internalAssets()[0]);
    kit::DispatchQueue::drainAll();
    EXPECT_FALSE(model->internalAssets()[0]->isFavorite);
    auto lines = console.lines();
    // Removes the publication lines so only the favourite messages are compared.
    std::erase(lines, "Published incremental changes.");
    EXPECT_EQ(lines, (std::vector<std::string>{"✅ Successfully favorited asset.", "✅ Successfully favorited asset.",
                                                "✅ Successfully unfavorited asset."}));

    // This simulated photos status makes the favourite change fail and print an error line.
    kit::SimulatedDevice::shared().set("photosStatus", 2);
    console.clear();
    model->toggleFavorite(asset);
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(console.lines().size(), 1u);
    // rfind with position 0 checks that the line starts with the error prefix.
    EXPECT_EQ(console.lines()[0].rfind("❌ Error updating favorite status: ", 0), 0u);
}

TEST_F(LibraryModelTest, DeleteConsoleLinesAndIncrementalDeletion) {
    // Dates 0 to 4, so the newest-first list starts with the photo dated 4.
    for (int i = 0; i < 5; ++i) addPhoto(*library, makeJPEG(8, 8), i);
    auto model = AssetManagerViewModel::make();
    model->fetchAssets(nullptr);
    kit::DispatchQueue::drainAll();
    record(*model);
    auto assets = model->internalAssets();
    kit::ConsoleCapture console;

    // With the deletion not confirmed, only an error line is printed and nothing is published.
    kit::SimulatedDevice::shared().set("confirmDeletion", false);
    model->deleteAssets({assets[0]});
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("❌ Error deleting assets: ", 0), 0u);
    EXPECT_TRUE(received.empty());

    console.clear();
    kit::SimulatedDevice::shared().set("confirmDeletion", true);
    // One deletion of old indices 1, 2 and 4 gives a single incremental change listing all three,
    // leaving assets 0 and 3.
    model->deleteAssets({assets[1], assets[2], assets[4]});
    kit::DispatchQueue::drainAll();
    EXPECT_TRUE(console.contains("✅ Successfully deleted 3 assets."));
    EXPECT_TRUE(console.contains("Published incremental changes."));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].asIncremental()->deletions.indices, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(idsOf(model->internalAssets()), idsOf({assets[0], assets[3]}));
}
