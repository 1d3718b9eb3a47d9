/*
 * Exercises the photo library, its image and resource managers and uniform types on the fixture's
 * temporary home. Tests add bytes through addPhoto, whose third argument is the creation date in
 * seconds, or through performChanges, fetch with predicates and sort descriptors, and compare
 * observers' change details against earlier fetch results. Queued work mostly runs only when a
 * test calls drainAll. Many tests reopen the same folder after harming it: a forked child killed
 * mid-add through faultInjection, an index overwritten, locked or moved aside, a full tmpfs,
 * immutable folders, or files swapped for devices and pipes, then check recovery, console lines
 * and errors.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <set>

#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/Files.h"
#include "kit/photos/AssetResourceManager.h"
#include "kit/photos/ImageManager.h"
#include "kit/photos/UTType.h"
#include "DngWriter.h"
#include "kit/photos/PhotosTestSupport.h"

namespace fs = std::filesystem;
using testsupport::addPhoto;
using testsupport::makeJPEG;

namespace {

class PhotoLibraryTest : public testsupport::TempHomeTest {};

// Keeps a copy of each change so a test can later ask it for details against any fetch result
// taken before.
struct RecordingObserver : kit::PhotoLibraryChangeObserver {
    std::vector<kit::PhotoLibraryChange> changes;
    void photoLibraryDidChange(const kit::PhotoLibraryChange& change) override { changes.push_back(change); }
};

// Photo fetch used by most tests: mediaTypes 2 and 3 are left out, which drops the video and audio
// assets of the fetch test, and creationDate descending puts the newest first.
kit::FetchOptions modelOptions() {
    kit::FetchOptions o;
    o.predicate = kit::Predicate::format("mediaType != %d AND mediaType != %d", {2, 3});
    o.sortDescriptors = {{"creationDate", false}};
    return o;
}

// Identifiers of a result in its order, for whole-list comparisons.
std::vector<std::string> ids(const kit::FetchResult& r) {
    std::vector<std::string> out;
    for (const auto& a : r.assets()) out.push_back(a->localIdentifier);
    return out;
}

// Runs `body` in a child process (a second program working on the same library) and waits.
template <class Body>
int inChildProcess(Body body) {
    // The child runs body and leaves with _exit, so atexit handlers and static destructors of the
    // copied test process do not run in it.
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Normal exit gives its code, death by a signal gives 128 plus the signal (SIGKILL, 9, gives
    // 137), anything else gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A 1 MB file system for one test (mounting needs root); unmounted at the end.
struct SmallDisk {
    fs::path at;
    bool mounted = false;
    explicit SmallDisk(fs::path where) : at(std::move(where)) {
        fs::create_directories(at);
        // Mounting fails without root; mounted then stays false and the tests that use this skip.
        mounted = std::system(("mount -t tmpfs -o size=1m tmpfs " + at.string() + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        // The (void)! form discards the result of system without a warning; unmounting happens
        // only when the mount succeeded.
        if (mounted) (void)!std::system(("umount " + at.string()).c_str());
    }
};

// What inChildProcess gives for a child killed with SIGKILL.
constexpr int kKilled = 128 + SIGKILL;

// A second program adds `jpeg` and is killed (SIGKILL, as by kill -9: no exit handlers, its
// threads stopped wherever they are) at `stage` of the add.
int addKilledAt(const fs::path& folder, const std::string& stage, const kit::Bytes& jpeg) {
    // Returns kKilled when the child reaches stage, or 0 when the add finishes without reaching
    // it.
    return inChildProcess([&] {
        auto library = kit::PhotoLibrary::open(folder);
        // The hook is called with each stage name; returning true lets the add continue, and at
        // the named stage the child kills itself before returning.
        library->faultInjection = [stage](const std::string& at) {
            if (at == stage) ::kill(::getpid(), SIGKILL);
            return true;
        };
        addPhoto(*library, jpeg, 2);
    });
}

}  // namespace

// Reads the stored photos status at two access levels, then checks which stored statuses a request
// changes and that its answer is stored.
TEST_F(PhotoLibraryTest, AuthorizationStatusAndRequest) {
    auto& device = kit::SimulatedDevice::shared();
    // For s from 0 to 4 the readWrite level returns the stored value unchanged; only the default
    // level maps 4 to 3.
    for (int s = 0; s <= 4; ++s) {
        device.set("photosStatus", s);
        EXPECT_EQ(int(kit::PhotoLibrary::authorizationStatus(kit::PhotoAccessLevel::readWrite)), s);
        EXPECT_EQ(int(kit::PhotoLibrary::authorizationStatus()), s == 4 ? 3 : s) << "limited reads as authorised";
    }
    struct Case {
        int status, answer, expected;
    } cases[] = {{0, 4, 4}, {0, 2, 2}, {2, 3, 2}, {1, 3, 1}};
    for (const auto& c : cases) {
        device.set("photosStatus", c.status);
        device.set("photosAnswer", c.answer);
        std::optional<kit::PhotoAuthorizationStatus> answered;
        kit::PhotoLibrary::requestAuthorization(kit::PhotoAccessLevel::readWrite,
                                                [&](kit::PhotoAuthorizationStatus s) { answered = s; });
        // The completion is queued, not called from inside requestAuthorization.
        EXPECT_FALSE(answered);
        kit::DispatchQueue::drainAll();
        ASSERT_TRUE(answered);
        EXPECT_EQ(int(*answered), c.expected);
    }
    device.set("photosStatus", 0);
    device.set("photosAnswer", 4);
    std::optional<kit::PhotoAuthorizationStatus> legacy;
    // The call without a level reports authorized for answer 4, while the readWrite status read
    // after reloading is limited.
    kit::PhotoLibrary::requestAuthorization([&](kit::PhotoAuthorizationStatus s) { legacy = s; });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(legacy, kit::PhotoAuthorizationStatus::authorized);
    kit::SimulatedDevice::shared().load(home);
    EXPECT_EQ(kit::PhotoLibrary::authorizationStatus(kit::PhotoAccessLevel::readWrite), kit::PhotoAuthorizationStatus::limited)
        << "the answer is remembered";
}

// Fetches filter by media type and subtype and sort by creation date in either direction.
TEST_F(PhotoLibraryTest, FetchSortsNewestFirstAndFilters) {
    auto library = kit::PhotoLibrary::shared();
    // Three photos dated 1000, 3000 and 2000 seconds, then a video at 4000 and an audio asset at
    // 5000; modelOptions keeps the photos, newest first.
    kit::Bytes jpeg = makeJPEG(40, 30);
    std::string old = addPhoto(*library, jpeg, 1000);
    std::string newest = addPhoto(*library, jpeg, 3000);
    std::string middle = addPhoto(*library, jpeg, 2000, kit::AssetResourceType::photo, kit::AssetMediaSubtypePhotoScreenshot);
    addPhoto(*library, kit::Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p'}, 4000, kit::AssetResourceType::video);
    addPhoto(*library, kit::Bytes{'I', 'D', '3'}, 5000, kit::AssetResourceType::audio);

    auto result = library->fetchAssets(modelOptions());
    EXPECT_EQ(ids(result), (std::vector<std::string>{newest, middle, old}));
    // The subtype is a bit mask; masking with the screenshot bit gives 4 on the asset dated 2000.
    EXPECT_EQ(result.objectAtIndex(1)->mediaSubtypes & kit::AssetMediaSubtypePhotoScreenshot, 4u);
    EXPECT_EQ(result.objectAtIndex(0)->pixelWidth, 40);
    EXPECT_EQ(library->allAssets().size(), 5u);

    kit::FetchOptions videos;
    // Matches mediaType 2, the video, or photos (mediaType 1) whose subtypes equal 4, the
    // screenshot; ascending dates put middle (2000) before the video (4000).
    videos.predicate = kit::Predicate::format("mediaType == 2 OR (mediaType = %d AND NOT mediaSubtypes != 4)", {1});
    videos.sortDescriptors = {{"creationDate", true}};
    auto other = library->fetchAssets(videos);
    ASSERT_EQ(other.count(), 2u);
    EXPECT_EQ(other.objectAtIndex(0)->localIdentifier, middle);
    EXPECT_EQ(other.objectAtIndex(1)->mediaType, kit::AssetMediaType::video);

    kit::SimulatedDevice::shared().set("photosStatus", 2);
    // Status 2 hides every asset from fetches.
    EXPECT_EQ(library->fetchAssets(modelOptions()).count(), 0u) << "no access, no assets";
}

TEST_F(PhotoLibraryTest, PredicateFormatErrorsStopTheApp) {
    // FatalTrap turns a fatal stop into a thrown FatalError so the test process survives.
    kit::FatalTrap trap;
    // An unknown operator, an unknown key, a %d with no argument and an unclosed parenthesis.
    for (const char* bad : {"mediaType !! 2", "colour == 1", "mediaType == %d", "(mediaType == 1"})
        EXPECT_THROW(kit::Predicate::format(bad), kit::FatalError) << bad;
    // A creation request made outside a change block is fatal as well.
    EXPECT_THROW(kit::AssetCreationRequest::creationRequestForAsset(), kit::FatalError);
}

// Orientation applied to the reported sizes, an asynchronous favourite change and the details
// observers get for it.
TEST_F(PhotoLibraryTest, CreationFavouriteAndObserverDetails) {
    auto library = kit::PhotoLibrary::shared();
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    std::string a = addPhoto(*library, makeJPEG(40, 30), 1000);
    std::string b = addPhoto(*library, makeJPEG(40, 30, {{"Orientation", 6u}}), 2000);
    auto before = library->fetchAssets(modelOptions());
    ASSERT_EQ(ids(before), (std::vector<std::string>{b, a}));
    // Orientation 6 turns the stored 40 × 30 into a shown width of 30 and height of 40.
    EXPECT_EQ(before.objectAtIndex(0)->pixelWidth, 30) << "turned by its orientation";
    EXPECT_EQ(before.objectAtIndex(0)->pixelHeight, 40);
    // Delivers the notifications of the two adds first, so the favourite change is the only one
    // recorded.
    kit::DispatchQueue::drainAll();
    observer->changes.clear();

    // Asynchronous change: completion on the library's queue, after the observers.
    std::vector<std::string> events;
    kit::AssetPtr old = before.objectAtIndex(1);
    // The block only builds requests; they are applied on the library's queue when drainAll runs,
    // observers hear the change, and then the completion runs.
    library->performChanges([&] { kit::AssetChangeRequest::changeRequest(old)->setFavorite(true); },
                            [&](bool ok, std::optional<kit::PhotosError> error) {
                                EXPECT_TRUE(ok);
                                EXPECT_FALSE(error);
                                EXPECT_TRUE(library->queue().isCurrent());
                                events.push_back("completion");
                            });
    EXPECT_TRUE(events.empty());
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(observer->changes.size(), 1u);
    auto details = observer->changes[0].changeDetails(before);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->hasIncrementalChanges);
    EXPECT_FALSE(details->removedIndexes);
    EXPECT_FALSE(details->insertedIndexes);
    // before holds [b, a]; a sits at 1, so index 1 is the only changed one and nothing is inserted
    // or removed.
    EXPECT_EQ(details->changedIndexes, (kit::IndexSet{1}));
    EXPECT_TRUE(details->fetchResultAfterChanges.objectAtIndex(1)->isFavorite);
    EXPECT_FALSE(old->isFavorite) << "fetched objects keep their state";

    // A result the change does not touch gets no details.
    kit::FetchOptions onlyVideos;
    onlyVideos.predicate = kit::Predicate::format("mediaType == 2");
    // A video-only fetch holds none of the changed assets, so changeDetails returns nothing for
    // it.
    EXPECT_FALSE(observer->changes[0].changeDetails(library->fetchAssets(onlyVideos)));

    // The flag is stored: a fresh instance sees it.
    kit::PhotoLibrary::resetShared();
    auto reopened = kit::PhotoLibrary::shared()->fetchAssets(modelOptions());
    EXPECT_TRUE(reopened.objectAtIndex(1)->isFavorite);
}

// A deletion must be confirmed, by the device setting or by a host's callback, and its details use
// the indexes of the result taken before it.
TEST_F(PhotoLibraryTest, DeletionNeedsConfirmationAndReportsOldIndices) {
    auto library = kit::PhotoLibrary::shared();
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    std::vector<std::string> added;
    for (int i = 0; i < 4; ++i) added.push_back(addPhoto(*library, makeJPEG(16, 16), 1000 + i));
    auto before = library->fetchAssets(modelOptions());  // newest first: added[3], [2], [1], [0]
    kit::DispatchQueue::drainAll();
    observer->changes.clear();

    // With the device set to refuse, the deletion ends with userCancelled, removes nothing and
    // notifies no observer.
    kit::SimulatedDevice::shared().set("confirmDeletion", false);
    std::optional<kit::PhotosError> declined;
    library->performChanges([&] { kit::AssetChangeRequest::deleteAssets({before.objectAtIndex(0)}); },
                            [&](bool ok, std::optional<kit::PhotosError> e) {
                                EXPECT_FALSE(ok);
                                declined = e;
                            });
    kit::DispatchQueue::drainAll();
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->code, kit::PhotosError::userCancelled);
    EXPECT_EQ(library->allAssets().size(), 4u);
    EXPECT_TRUE(observer->changes.empty());

    // A window host replaces the confirmation; it may answer later.
    std::function<void(bool)> pending;
    size_t asked = 0;
    // The host gets the assets and an answer callback; keeping the callback leaves the change
    // waiting until pending is called.
    library->setDeletionConfirmation([&](const std::vector<kit::AssetPtr>& assets, std::function<void(bool)> answer) {
        asked = assets.size();
        pending = answer;
    });
    bool done = false;
    library->performChanges(
        [&] { kit::AssetChangeRequest::deleteAssets({before.objectAtIndex(1), before.objectAtIndex(3)}); },
        [&](bool ok, std::optional<kit::PhotosError>) { done = ok; });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(asked, 2u);
    EXPECT_FALSE(done);
    pending(true);
    kit::DispatchQueue::drainAll();
    EXPECT_TRUE(done);
    ASSERT_EQ(observer->changes.size(), 1u);
    auto details = observer->changes[0].changeDetails(before);
    ASSERT_TRUE(details);
    // Removed indexes are positions in before: 1 is added[2] and 3 is added[0], leaving added[3]
    // and added[1].
    EXPECT_EQ(details->removedIndexes, (kit::IndexSet{1, 3}));
    EXPECT_EQ(ids(details->fetchResultAfterChanges), (std::vector<std::string>{added[3], added[1]}));
    // An asset's originals folder is named by the part of its identifier before '/'; it is gone
    // with the asset.
    EXPECT_FALSE(fs::exists(library->folder() / "originals" / added[2].substr(0, added[2].find('/'))));
}

// An add that fails partway, or whose data cannot be decoded, leaves no files and no record.
TEST_F(PhotoLibraryTest, FailedAddLeavesNothingBehind) {
    auto library = kit::PhotoLibrary::shared();
    // Every stage but filesWritten returns true; returning false there makes the add fail after
    // its files were written.
    library->faultInjection = [](const std::string& stage) { return stage != "filesWritten"; };
    // Large enough for a thumbnail, which is written while the originals are: it goes too.
    auto error = library->performChangesAndWait([] {
        kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, makeJPEG(960, 720));
    });
    ASSERT_TRUE(error);
    // After the failure there is no asset, no original and no thumbnail.
    EXPECT_TRUE(library->allAssets().empty());
    EXPECT_TRUE(fs::is_empty(library->folder() / "originals"));
    const fs::path thumbnails = library->folder() / "thumbnails";
    EXPECT_TRUE(!fs::exists(thumbnails) || fs::is_empty(thumbnails));

    // Unreadable photographs are refused before anything is written; the library goes on.
    library->faultInjection = nullptr;
    kit::Bytes broken = makeJPEG(8, 8);
    broken.resize(3);
    // With the hook cleared, these adds fail only on their data: a JPEG cut to three bytes and two
    // short byte strings that do not decode; each must give invalidResource.
    for (const kit::Bytes& bad : {broken, kit::Bytes{'n', 'o', 'p', 'e'}, kit::Bytes{'I', 'I', 42, 0, 1, 0, 0, 0}}) {
        auto e = library->performChangesAndWait([&] {
            kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, bad);
        });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, kit::PhotosError::invalidResource) << e->localizedDescription;
    }
    EXPECT_TRUE(fs::is_empty(library->folder() / "originals"));
    // The library still accepts a valid add after the refusals.
    addPhoto(*library, makeJPEG(8, 8), 1);
    EXPECT_EQ(library->allAssets().size(), 1u);
}

// The program dies between placing the files and committing the index: on the next opening the
// library holds none of that asset, and its files are kept aside, with a console line.
TEST_F(PhotoLibraryTest, AddKilledBeforeCommitIsRecoveredOnOpen) {
    // One committed asset first, so the test can tell it apart from the killed add's files.
    addPhoto(*kit::PhotoLibrary::open(libraryFolder()), makeJPEG(8, 8), 1);
    ASSERT_EQ(addKilledAt(libraryFolder(), "filesWritten", makeJPEG(8, 8)), kKilled);
    kit::ConsoleCapture console;
    // After the reopen, the committed asset is the only one, Recovered holds one entry and
    // originals only the committed asset's folder.
    auto library = kit::PhotoLibrary::open(libraryFolder());
    EXPECT_EQ(library->allAssets().size(), 1u);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("Photo library: found the files of an add that was never recorded; moved them to"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(libraryFolder() / "Recovered"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(libraryFolder() / "originals"), fs::directory_iterator()), 1);
}

// A change made by another process is found by polling and reported like a local one.
TEST_F(PhotoLibraryTest, ChangeFromAnotherProcessReachesObservers) {
    auto library = kit::PhotoLibrary::shared();
    std::string first = addPhoto(*library, makeJPEG(8, 8), 1);
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    auto before = library->fetchAssets(modelOptions());
    kit::DispatchQueue::drainAll();
    observer->changes.clear();

    std::string second;
    // Created before the fork so the child inherits the write end and can send back the identifier
    // of the asset it added.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int code = inChildProcess([&] {
        auto other = kit::PhotoLibrary::open(libraryFolder());
        std::string id = addPhoto(*other, makeJPEG(8, 8), 5);
        // The child also favourites first, so the parent's observer sees both an insert and a
        // change.
        other->performChangesAndWait([&] {
            kit::AssetChangeRequest::changeRequest(other->fetchAssets(std::vector<std::string>{first}).firstObject())->setFavorite(true);
        });
        (void)!::write(pipeFds[1], id.data(), id.size());
    });
    ASSERT_EQ(code, 0);
    char buf[128] = {};
    // Reads once, up to 128 bytes; the child has exited by now, so all it wrote is already in the
    // pipe.
    ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // A failed read (n of -1) leaves second empty.
    second.assign(buf, size_t(std::max<ssize_t>(n, 0)));

    // Found by the periodic check on the main run loop's clock.
    kit::RunLoop::main().advance(1.0);
    // advance(1.0) above moved the main run loop's clock on by one second, which fires the
    // periodic check; draining delivers its notification.
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(observer->changes.size(), 1u);
    auto details = observer->changes[0].changeDetails(before);
    ASSERT_TRUE(details);
    // second (dated 5) goes before first (dated 1) at index 0; changedIndexes {1} is first's
    // position after the insert, not its old 0.
    EXPECT_EQ(details->insertedIndexes, (kit::IndexSet{0}));
    EXPECT_EQ(details->changedIndexes, (kit::IndexSet{1}));
    EXPECT_EQ(details->fetchResultAfterChanges.objectAtIndex(0)->localIdentifier, second);

    // A direct check with nothing new since the last one posts nothing.
    library->checkForExternalChanges();
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(observer->changes.size(), 1u) << "nothing new, nothing reported";
}

// An index that is no database is set aside and rebuilt from the originals, sizes included.
TEST_F(PhotoLibraryTest, DamagedIndexIsRebuiltFromOriginals) {
    std::string id;
    {
        auto library = kit::PhotoLibrary::open(libraryFolder());
        id = addPhoto(*library, makeJPEG(40, 30, {{"{Exif}", {{"DateTimeOriginal", "2021:03:04 05:06:07"}}}}), 1);
        addPhoto(*library, makeJPEG(8, 8), 2);
    }
    // Removing the write-ahead log and shared-memory files leaves only the overwritten main file
    // to open.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(libraryFolder() / (std::string("index.sqlite") + suffix));
    // 4096 'x' bytes are no SQLite database, so opening reports damage and rebuilds from the
    // originals.
    testsupport::writeBytes(libraryFolder() / "index.sqlite", kit::Bytes(4096, 'x'));

    kit::ConsoleCapture console;
    auto library = kit::PhotoLibrary::open(libraryFolder());
    auto all = library->fetchAssets(std::vector<std::string>{id});
    ASSERT_EQ(all.count(), 1u);
    // The rebuild reads the width back from the original file: 40.
    EXPECT_EQ(all.firstObject()->pixelWidth, 40);
    EXPECT_EQ(library->allAssets().size(), 2u);
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("is damaged"), std::string::npos);
    EXPECT_NE(lines[1].find("2 assets recovered"), std::string::npos);
    bool keptAside = false;
    for (auto& e : fs::directory_iterator(libraryFolder()))
        keptAside = keptAside || e.path().filename().string().rfind("index.sqlite.corrupt", 0) == 0;
    EXPECT_TRUE(keptAside);
    // The rebuilt index accepts new adds.
    addPhoto(*library, makeJPEG(8, 8), 3);
    EXPECT_EQ(library->allAssets().size(), 3u);
}

// Originals deleted or cut short after the add stay listed; each is reported at open, and the
// missing one again when its image is requested.
TEST_F(PhotoLibraryTest, MissingAndTruncatedOriginalsAreReportedNotDropped) {
    std::string missing, truncated;
    {
        auto library = kit::PhotoLibrary::open(libraryFolder());
        missing = addPhoto(*library, makeJPEG(64, 64), 1);
        truncated = addPhoto(*library, makeJPEG(64, 64), 2);
        addPhoto(*library, makeJPEG(64, 64), 3);
    }
    // First non-hidden file in the asset's originals folder, or an empty path when there is none.
    auto fileOf = [&](const std::string& id) {
        auto folder = libraryFolder() / "originals" / id.substr(0, id.find('/'));
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string()[0] != '.') return e.path();
        return fs::path();
    };
    // One original is deleted and another cut to 100 bytes; the third asset stays intact.
    fs::remove(fileOf(missing));
    fs::resize_file(fileOf(truncated), 100);

    kit::ConsoleCapture console;
    auto library = kit::PhotoLibrary::open(libraryFolder());
    // Both harmed assets stay listed: 3, not 1.
    EXPECT_EQ(library->allAssets().size(), 3u);
    kit::DispatchQueue::drainAll();  // the check runs on the library's queue
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    std::string all = lines[0] + lines[1];
    EXPECT_NE(all.find("of asset " + missing + " is missing"), std::string::npos);
    // The damage message gives the truncated size, 100, before the expected one.
    EXPECT_NE(all.find("of asset " + truncated + " is damaged (100 of"), std::string::npos);

    console.clear();
    auto asset = library->fetchAssets(std::vector<std::string>{missing}).firstObject();
    std::optional<kit::PhotosError> imageError;
    int results = 0;
    kit::ImageManager manager;
    // Exactly one callback, with no image and missingResource, plus one console line for the
    // request.
    manager.requestImage(asset, {100, 100}, kit::ImageContentMode::aspectFit, {},
                         [&](kit::ImagePtr image, const kit::ImageResultInfo& info) {
                             ++results;
                             EXPECT_FALSE(image);
                             imageError = info.error;
                         });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(results, 1);
    ASSERT_TRUE(imageError);
    EXPECT_EQ(imageError->code, kit::PhotosError::missingResource);
    EXPECT_EQ(console.lines().size(), 1u);

    std::optional<kit::PhotosError> dataError;
    auto damaged = library->fetchAssets(std::vector<std::string>{truncated}).firstObject();
    kit::AssetResourceManager resources;
    // Reading the truncated original ends with invalidResource.
    resources.requestData(damaged->resources[0], {}, [](const kit::Bytes&) {},
                          [&](std::optional<kit::PhotosError> e) { dataError = e; });
    kit::DispatchQueue::drainAll();
    ASSERT_TRUE(dataError);
    EXPECT_EQ(dataError->code, kit::PhotosError::invalidResource);
}

// A library folder that cannot be written: browsing works, changes fail with a clear error and
// leave nothing behind. (The immutable flag holds even for the superuser.)
TEST_F(PhotoLibraryTest, ReadOnlyFolderStaysBrowsable) {
    addPhoto(*kit::PhotoLibrary::open(libraryFolder()), makeJPEG(8, 8), 1);
    // chattr +i on the library folder and originals; the command's result says whether this file
    // system supports the flag.
    auto setImmutable = [&](bool on) {
        std::string cmd = std::string("chattr ") + (on ? "+i " : "-i ") + libraryFolder().string() + " " +
                          (libraryFolder() / "originals").string() + " 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    };
    if (!setImmutable(true)) GTEST_SKIP() << "this file system cannot make folders read-only";
    // Clears the flag when the test leaves, including through a failed ASSERT, so TearDown can
    // remove the folder.
    struct Restore {
        std::function<bool(bool)> set;
        ~Restore() { set(false); }
    } restore{setImmutable};

    kit::ConsoleCapture console;
    auto library = kit::PhotoLibrary::open(libraryFolder());
    // Opening still succeeds: read-only, one console line saying so, and fetches work.
    EXPECT_TRUE(library->isReadOnly());
    EXPECT_EQ(library->fetchAssets(modelOptions()).count(), 1u);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("can only be read"), std::string::npos);
    auto error = library->performChangesAndWait([] {
        kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, makeJPEG(8, 8));
    });
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("read-only"), std::string::npos);
    // The instance is released before the flag is cleared; the reopen then shows that the refused
    // add left only the first asset.
    library.reset();
    setImmutable(false);
    EXPECT_EQ(kit::PhotoLibrary::open(libraryFolder())->allAssets().size(), 1u);
}

// A full disk: the add fails with a clear error, nothing of it stays, the library goes on.
TEST_F(PhotoLibraryTest, FullDiskFailsCleanly) {
    // The library lives on the 1 MiB tmpfs, so one large original cannot fit.
    SmallDisk disk(home / "small-disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    const fs::path& mount = disk.at;

    auto library = kit::PhotoLibrary::open(mount / "Library");
    std::string kept = addPhoto(*library, makeJPEG(8, 8), 1);
    kit::Bitmap noise(1200, 1200);
    uint32_t x = 12345;
    // Pseudo-random pixel bytes keep the JPEG from compressing, so at quality 1.0 it exceeds 1
    // MiB, more than the whole file system.
    for (auto& byte : noise.pixels) byte = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    kit::Bytes big = kit::encodeJPEG(noise, 1.0).data;
    ASSERT_GT(big.size(), 1u << 20);

    auto error = library->performChangesAndWait([&] {
        kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, big);
    });
    ASSERT_TRUE(error);
    // The error carries both the notEnoughSpace code and the system's own message.
    EXPECT_EQ(error->code, kit::PhotosError::notEnoughSpace);
    EXPECT_NE(error->localizedDescription.find("No space left"), std::string::npos) << error->localizedDescription;
    // Only kept's folder remains in originals; the failed add's folder is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(mount / "Library" / "originals"), fs::directory_iterator()), 1);
    const fs::path thumbnails = mount / "Library" / "thumbnails";  // the failed add's was written meanwhile
    EXPECT_TRUE(!fs::exists(thumbnails) || fs::is_empty(thumbnails));
    EXPECT_EQ(ids(library->fetchAssets(modelOptions())), (std::vector<std::string>{kept}));
    // After the failure the library still takes a small add.
    addPhoto(*library, makeJPEG(8, 8), 2);
    EXPECT_EQ(library->allAssets().size(), 2u);
}

// Result sizes for each content mode, upright orientation, and the order of degraded, final,
// cached and cancelled deliveries.
TEST_F(PhotoLibraryTest, ImageManagerSizesOrientationAndDelivery) {
    auto library = kit::PhotoLibrary::shared();
    std::string id = addPhoto(*library, makeJPEG(400, 300, {{"Orientation", 6u}}), 1);
    auto asset = library->fetchAssets(std::vector<std::string>{id}).firstObject();  // shown 300 x 400
    kit::ImageManager manager;

    // {target, mode, expected width, height} for the shown 300 × 400. aspectFill scales by
    // max(250/300, 250/400) = 0.833 to 250 × 333; aspectFit by the min, 0.625, to 187.5, given as
    // 188, × 250; a 1000 target is not scaled up and stays 300 × 400, as does the maximum size.
    struct Case {
        kit::Size target;
        kit::ImageContentMode mode;
        int w, h;
    } cases[] = {{{250, 250}, kit::ImageContentMode::aspectFill, 250, 333},
                 {{250, 250}, kit::ImageContentMode::aspectFit, 188, 250},
                 {{1000, 1000}, kit::ImageContentMode::aspectFit, 300, 400},
                 {kit::ImageManagerMaximumSize, kit::ImageContentMode::aspectFit, 300, 400}};
    for (const auto& c : cases) {
        std::vector<std::pair<kit::ImagePtr, bool>> got;
        kit::ImageRequestOptions options;
        // High-quality delivery gives one final image and no degraded one.
        options.deliveryMode = kit::ImageRequestOptions::DeliveryMode::highQualityFormat;
        manager.requestImage(asset, c.target, c.mode, options,
                             [&](kit::ImagePtr img, const kit::ImageResultInfo& info) { got.push_back({img, info.isDegraded}); });
        kit::DispatchQueue::drainAll();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].first);
        EXPECT_EQ(got[0].first->width, c.w);
        EXPECT_EQ(got[0].first->height, c.h);
        // Turned upright: the red quadrant (stored top-left) is now top-right.
        const uint8_t* p = got[0].first->pixel(got[0].first->width - 2, 1);
        EXPECT_GT(p[0], 200);
        EXPECT_LT(p[1], 60);
    }

    // Opportunistic at full size: a degraded image first, then the final one.
    manager.clearCache();
    // The cache was emptied just above, so the full-size request cannot be served from the cases
    // before.
    std::vector<bool> degraded;
    std::vector<int> widths;
    // Default options deliver a smaller degraded image first, then the final one.
    manager.requestImage(asset, kit::ImageManagerMaximumSize, kit::ImageContentMode::aspectFit, {},
                         [&](kit::ImagePtr img, const kit::ImageResultInfo& info) {
                             degraded.push_back(info.isDegraded);
                             widths.push_back(img ? img->width : 0);
                         });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(degraded, (std::vector<bool>{true, false}));
    EXPECT_LT(widths[0], widths[1]);

    // A cached final image comes alone; a cancelled request delivers nothing.
    degraded.clear();
    manager.requestImage(asset, kit::ImageManagerMaximumSize, kit::ImageContentMode::aspectFit, {},
                         [&](kit::ImagePtr, const kit::ImageResultInfo& info) { degraded.push_back(info.isDegraded); });
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(degraded, (std::vector<bool>{false}));
    int late = 0;
    // Cancelled before drainAll, so its queued work never reaches the callback.
    auto requestID = manager.requestImage(asset, {64, 64}, kit::ImageContentMode::aspectFill, {},
                                          [&](kit::ImagePtr, const kit::ImageResultInfo&) { ++late; });
    manager.cancelImageRequest(requestID);
    kit::DispatchQueue::drainAll();
    EXPECT_EQ(late, 0);
}

// Requests at once on the worker pool, a third of them cancelled from this thread while they run,
// over a cache too small to keep every picture (so the workers evict what others look up): each
// request left alone ends in one final picture of its size, and the cache keeps to its budget.
// The thread-sanitised run checks the manager's shared state here.
TEST_F(PhotoLibraryTest, ImageManagerServesRequestsAtOnceWithCancellations) {
    auto library = kit::PhotoLibrary::shared();
    std::vector<kit::AssetPtr> assets;
    for (int i = 0; i < 3; ++i) {
        std::string id = addPhoto(*library, makeJPEG(320 + 32 * i, 240, {{"Orientation", i == 1 ? 6u : 1u}}), 1 + i);
        assets.push_back(library->fetchAssets(std::vector<std::string>{id}).firstObject());
    }
    kit::ImageManager manager;
    // Room for two pictures of the widest asset, 384 × 240 at four bytes a pixel: 737280 bytes,
    // less than the three assets need together.
    manager.cacheBudgetBytes = 2 * 384 * 240 * 4;

    struct Outcome {
        kit::ImageRequestID id = kit::InvalidImageRequestID;
        kit::Size expected;
        bool cancelled = false;
        int finals = 0;
        kit::Size finalSize;
    };
    const kit::Size targets[] = {{64, 64}, {200, 150}, kit::ImageManagerMaximumSize};
    // 36 requests: asset i % 3, target changing every three requests, fill on odd i, high quality
    // on every fourth, and cancellation when i % 3 == 2, which makes each cancelled request one
    // for assets[2].
    std::vector<Outcome> outcomes(36);
    std::mutex mutex;
    kit::DispatchQueue::drainAll();  // what the adds left waiting, before the queues get threads
    kit::DispatchQueue::setManualMode(false);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const auto& asset = assets[i % assets.size()];
        kit::Size target = targets[(i / assets.size()) % 3];
        auto mode = i % 2 ? kit::ImageContentMode::aspectFill : kit::ImageContentMode::aspectFit;
        kit::ImageRequestOptions options;
        options.deliveryMode = i % 4 == 0 ? kit::ImageRequestOptions::DeliveryMode::highQualityFormat
                                          : kit::ImageRequestOptions::DeliveryMode::opportunistic;
        {
            std::lock_guard lock(mutex);
            // The expected size is computed before the request and written under the mutex the
            // worker callbacks take.
            outcomes[i].expected = kit::ImageManager::resultSize(*asset, target, mode);
        }
        kit::ImageRequestID id = manager.requestImage(asset, target, mode, options,
                                                      [&, i](kit::ImagePtr image, const kit::ImageResultInfo& info) {
                                                          std::lock_guard lock(mutex);
                                                          // Degraded or empty deliveries are ignored; only
                                                          // final pictures are counted.
                                                          if (info.isDegraded || !image) return;
                                                          ++outcomes[i].finals;
                                                          outcomes[i].finalSize = kit::Size(image->width, image->height);
                                                      });
        // The id is stored under the lock because the callback can already be running; the cancel
        // can come after the request finished, so a cancelled request may have one final.
        std::lock_guard lock(mutex);
        outcomes[i].id = id;
        if (i % 3 == 2) {
            manager.cancelImageRequest(id);
            outcomes[i].cancelled = true;
        }
    }
    // Blocks until every queue is idle; manual mode then returns for TearDown's drain.
    kit::DispatchQueue::waitUntilIdle();
    kit::DispatchQueue::setManualMode(true);

    std::set<kit::ImageRequestID> ids;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        // Every request id must be distinct, cancelled ones included.
        EXPECT_TRUE(ids.insert(o.id).second) << "request " << i << " got the id of another";
        if (o.cancelled) {
            EXPECT_LE(o.finals, 1) << "request " << i;
            continue;
        }
        EXPECT_EQ(o.finals, 1) << "request " << i;
        EXPECT_EQ(o.finalSize, o.expected) << "request " << i;
    }
    EXPECT_LE(manager.cachedBytes(), manager.cacheBudgetBytes);
}

// Large photographs get a stored thumbnail: it serves small requests on its own, and deleting
// the asset removes it.
TEST_F(PhotoLibraryTest, StoredThumbnailServesSmallRequests) {
    auto library = kit::PhotoLibrary::shared();
    std::string id = addPhoto(*library, makeJPEG(1600, 1200, {{"Orientation", 8u}}), 1);
    auto asset = library->fetchAssets(std::vector<std::string>{id}).firstObject();
    // A 1600 × 1200 original is large enough to get a stored thumbnail file.
    ASSERT_TRUE(fs::exists(asset->thumbnailFile));
    fs::remove(asset->resources[0].file);  // only the thumbnail is left to draw from

    kit::ImageManager manager;
    kit::ImagePtr image;
    kit::ImageRequestOptions sync;
    // A synchronous request calls back before requestImage returns, with no drainAll.
    sync.isSynchronous = true;
    manager.requestImage(asset, {250, 250}, kit::ImageContentMode::aspectFill, sync,
                         [&](kit::ImagePtr i, const kit::ImageResultInfo&) { image = i; });
    ASSERT_TRUE(image);
    // Orientation 8 shows 1200 × 1600; filling 250 × 250 scales by 250/1200 to 250 × 333, all
    // drawn from the thumbnail.
    EXPECT_EQ(image->width, 250);
    EXPECT_EQ(image->height, 333);
    const uint8_t* p = image->pixel(2, image->height - 2);  // orientation 8: red lands bottom-left
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[2], 60);

    std::optional<kit::PhotosError> error;
    manager.requestImage(asset, kit::ImageManagerMaximumSize, kit::ImageContentMode::aspectFit, sync,
                         [&](kit::ImagePtr, const kit::ImageResultInfo& info) { error = info.error; });
    ASSERT_TRUE(error) << "full size needs the original";

    library->performChangesAndWait([&] { kit::AssetChangeRequest::deleteAssets({asset}); });
    EXPECT_FALSE(fs::exists(asset->thumbnailFile));
}

// An asset with a JPEG and a DNG: the types and names of both, and the DNG's bytes read back in
// chunks.
TEST_F(PhotoLibraryTest, ResourcesAndTheirDataInChunks) {
    auto library = kit::PhotoLibrary::shared();
    kit::Bytes jpeg = makeJPEG(300, 200);
    kit::Bytes dng = testsupport::makeDNG(makeJPEG(120, 80), 120, 80);
    std::string id;
    // performChangesAndWait returns an error only on failure, so ASSERT_FALSE means both resources
    // were added.
    ASSERT_FALSE(library->performChangesAndWait([&] {
        auto r = kit::AssetCreationRequest::creationRequestForAsset();
        kit::AssetResourceCreationOptions o;
        o.originalFilename = "IMG_0001.JPG";
        r->addResource(kit::AssetResourceType::photo, jpeg, o);
        o.originalFilename = "IMG_0001.DNG";
        r->addResource(kit::AssetResourceType::alternatePhoto, dng, o);
        // The placeholder identifier is known inside the block and names the committed asset
        // afterwards.
        id = r->placeholderLocalIdentifier();
    }));
    auto asset = library->fetchAssets(std::vector<std::string>{id}).firstObject();
    auto resources = kit::AssetResource::assetResources(*asset);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].uniformTypeIdentifier, "public.jpeg");
    EXPECT_EQ(resources[1].uniformTypeIdentifier, "com.adobe.raw-digital-negative");
    EXPECT_EQ(resources[1].originalFilename, "IMG_0001.DNG");
    EXPECT_EQ(asset->pixelWidth, 300) << "the JPEG is the primary photo";

    kit::AssetResourceManager manager;
    // With 1000-byte chunks the DNG arrives in ceil(size / 1000) pieces; 2500 bytes would come as
    // three.
    manager.chunkSize = 1000;
    kit::Bytes received;
    int chunks = 0;
    bool completed = false;
    manager.requestData(resources[1], {}, [&](const kit::Bytes& c) {
        ++chunks;
        received.insert(received.end(), c.begin(), c.end());
    }, [&](std::optional<kit::PhotosError> e) { completed = !e; });
    kit::DispatchQueue::drainAll();
    EXPECT_TRUE(completed);
    EXPECT_EQ(received, dng);
    EXPECT_EQ(chunks, int((dng.size() + 999) / 1000));
}

// Conformance of the library's file types to the raw, JPEG, image and movie types, and lookup by
// identifier and by extension.
TEST(UTType, ConformanceOfLibraryTypes) {
    // {identifier, conforms to raw, to jpeg, to image, to movie}: both raw formats are also
    // images, PNG is an image only, and the movie identifier is a movie only.
    struct Case {
        const char* identifier;
        bool raw, jpeg, image, movie;
    } cases[] = {{"public.jpeg", false, true, true, false},
                 {"com.adobe.raw-digital-negative", true, false, true, false},
                 {"com.sony.arw-raw-image", true, false, true, false},
                 {"public.png", false, false, true, false},
                 {"com.apple.quicktime-movie", false, false, false, true}};
    for (const auto& c : cases) {
        auto t = kit::UTType::fromIdentifier(c.identifier);
        ASSERT_TRUE(t) << c.identifier;
        EXPECT_EQ(t->conforms(kit::UTType::rawImage()), c.raw) << c.identifier;
        EXPECT_EQ(t->conforms(kit::UTType::jpeg()), c.jpeg) << c.identifier;
        EXPECT_EQ(t->conforms(kit::UTType::image()), c.image) << c.identifier;
        EXPECT_EQ(t->conforms(kit::UTType::movie()), c.movie) << c.identifier;
    }
    // An unknown identifier gives no type.
    EXPECT_FALSE(kit::UTType::fromIdentifier("public.nonsense"));
    // Extensions are looked up regardless of case and with or without a leading dot.
    EXPECT_EQ(kit::UTType::fromFilenameExtension("DNG")->identifier(), "com.adobe.raw-digital-negative");
    EXPECT_EQ(kit::UTType::fromFilenameExtension(".jpg")->identifier(), "public.jpeg");
}

// The index's rows may be stored in any order (rows rewritten, another program's edits): every
// resource still reaches its own asset, in the order it was added, and no asset is lost.
TEST_F(PhotoLibraryTest, ResourcesReachTheirAssetsInOrderHoweverTheIndexStoresThem) {
    using Listing = std::map<std::string, std::vector<std::string>>;  // asset -> "type file name size"
    // Maps each asset to its resources as "type file name size" strings in listed order, and
    // checks on the way that every resource names its own asset.
    auto listing = [](const kit::PhotoLibrary& library) {
        Listing out;
        for (const auto& a : library.allAssets())
            for (const auto& r : a->resources) {
                EXPECT_EQ(r.assetLocalIdentifier, a->localIdentifier);
                out[a->localIdentifier].push_back(std::to_string(int(r.type)) + " " + r.file.string() + " " +
                                                  r.originalFilename + " " + std::to_string(r.size));
            }
        return out;
    };
    Listing before;
    {
        auto library = kit::PhotoLibrary::open(libraryFolder());
        kit::Bytes dng = testsupport::makeDNG(makeJPEG(120, 80), 120, 80);
        // Three assets with a JPEG each; the middle one gets no DNG, so the assets differ in
        // resource count.
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(library->performChangesAndWait([&] {
                auto r = kit::AssetCreationRequest::creationRequestForAsset();
                kit::AssetResourceCreationOptions o;
                o.originalFilename = "IMG_000" + std::to_string(i) + ".JPG";
                r->addResource(kit::AssetResourceType::photo, makeJPEG(30 + i, 20), o);
                o.originalFilename = "IMG_000" + std::to_string(i) + ".DNG";
                if (i != 1) r->addResource(kit::AssetResourceType::alternatePhoto, dng, o);
            }));
        before = listing(*library);
    }
    ASSERT_EQ(before.size(), 3u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((libraryFolder() / "index.sqlite").c_str(), &db), SQLITE_OK);
    for (const char* table : {"resources", "assets"}) {
        // Copies the table to a temporary one, empties it and reinserts the rows in reverse rowid
        // order, so the stored order is the opposite of insertion; both tables get this.
        const std::string sql = std::string("CREATE TEMP TABLE copy AS SELECT * FROM ") + table + "; DELETE FROM " +
                                table + "; INSERT INTO " + table + " SELECT * FROM copy ORDER BY rowid DESC; DROP TABLE copy;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);

    auto library = kit::PhotoLibrary::open(libraryFolder());
    // Reopening must give the same listing, resource order included.
    EXPECT_EQ(listing(*library), before);
}

TEST_F(PhotoLibraryTest, FullSizeRequestsShowAScreenSizedPictureFirstAndDevelopRawWithoutPreview) {
    auto library = kit::PhotoLibrary::shared();
    // A 12-megapixel photograph: the degraded image covers the 390 × 844-point screen at scale 3
    // (aspect fit: 1170 pixels wide), the final one is the original size.
    kit::Bitmap flat(3024, 4032);
    // Sets red to 200 and alpha to 255 in every four-byte pixel, giving a flat picture.
    for (size_t i = 0; i < flat.pixels.size(); i += 4) flat.pixels[i] = 200, flat.pixels[i + 3] = 255;
    std::string big = addPhoto(*library, kit::encodeJPEG(flat, 0.5).data, 1);
    kit::ImageManager manager;
    std::vector<std::pair<int, bool>> got;
    manager.requestImage(library->fetchAssets(std::vector<std::string>{big}).firstObject(), kit::ImageManagerMaximumSize,
                         kit::ImageContentMode::aspectFit, {}, [&](kit::ImagePtr img, const kit::ImageResultInfo& info) {
                             got.push_back({img ? img->width : 0, info.isDegraded});
                         });
    kit::DispatchQueue::drainAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].second);
    // The degraded width lies between the screen's 1170 pixels and the full 3024.
    EXPECT_GE(got[0].first, 1170);
    EXPECT_LT(got[0].first, 3024);
    EXPECT_EQ(got[1], (std::pair<int, bool>{3024, false}));

    // A RAW with no embedded preview is developed by LibRaw; a damaged one is an error result.
    auto dngPath = home / "flat.dng";
    ASSERT_TRUE(testsupport::writeFlatDNG(dngPath, 600, 400, 4000, 8000, 40000));
    auto text = kit::readFile(dngPath);
    ASSERT_TRUE(text);
    kit::Bytes dng(text->begin(), text->end());
    // The first 300 bytes of the DNG, kept for the refusal below.
    kit::Bytes damaged(dng.begin(), dng.begin() + 300);
    std::string rawId = addPhoto(*library, dng, 2);
    auto raw = library->fetchAssets(std::vector<std::string>{rawId}).firstObject();
    // The asset takes its size, 600 × 400, from the DNG.
    EXPECT_EQ(raw->pixelWidth, 600);
    EXPECT_EQ(raw->pixelHeight, 400);
    kit::ImagePtr developed;
    manager.requestImage(raw, {300, 300}, kit::ImageContentMode::aspectFit, {},
                         [&](kit::ImagePtr img, const kit::ImageResultInfo& info) { if (!info.isDegraded) developed = img; });
    kit::DispatchQueue::drainAll();
    ASSERT_TRUE(developed);
    // Fitting 600 × 400 into 300 × 300 scales by 0.5 to 300 wide; the sample is the centre pixel
    // (150, 100).
    EXPECT_EQ(developed->width, 300);
    const uint8_t* p = developed->pixel(150, 100);
    EXPECT_GT(p[2], p[0] + 60) << "blue dominates";

    // The library refuses RAW data it cannot read when it is added.
    EXPECT_TRUE(library->performChangesAndWait([&] {
        // The cut DNG's add must fail: performChangesAndWait returns an error, which EXPECT_TRUE
        // checks.
        kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, damaged);
    }));
}

// A stored thumbnail or an original replaced by a device (/dev/zero) or a pipe is never read from
// it: the thumbnail is passed over for the original, the original is refused with what it is.
// Nothing waits on the pipe or reads the endless device.
TEST_F(PhotoLibraryTest, ThumbnailsAndOriginalsReplacedByDevicesOrPipesAreRefused) {
    auto library = kit::PhotoLibrary::open(libraryFolder());
    auto asset = library->fetchAssets(std::vector<std::string>{addPhoto(*library, makeJPEG(1600, 1200), 1)}).firstObject();
    ASSERT_TRUE(asset);
    const auto original = kit::AssetResource::assetResources(*asset).at(0);
    // Puts a FIFO, or a symlink to the named device, where the file was; ASSERT is allowed here
    // because the lambda returns void.
    auto replace = [](const fs::path& file, const std::string& with) {
        fs::remove(file);
        if (with == "pipe") ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        else fs::create_symlink(with, file);
    };
    auto bytesOf = [](const fs::path& file) {
        auto text = kit::readFile(file, 64 << 20);
        return text ? kit::Bytes(text->begin(), text->end()) : kit::Bytes();
    };
    const fs::path thumbnail = asset->thumbnailFile;
    // Saved once before the loop so each round can put the real thumbnail back.
    const kit::Bytes thumbnailBytes = bytesOf(thumbnail);
    for (const std::string with : {"/dev/zero", "pipe"}) {
        SCOPED_TRACE(with);
        replace(thumbnail, with);
        {
            // A new manager per block, so nothing cached by an earlier request can answer.
            kit::ImageManager manager;
            kit::ImagePtr image;
            manager.requestImage(asset, {250, 250}, kit::ImageContentMode::aspectFill, {},
                                 [&](kit::ImagePtr i, const kit::ImageResultInfo&) { image = i; });
            kit::DispatchQueue::drainAll();
            ASSERT_TRUE(image) << "the original serves";
        }
        // The original's bytes are saved before it too is replaced, for restoring at the end of
        // the round.
        const kit::Bytes originalBytes = bytesOf(original.file);
        replace(original.file, with);
        // The wording each kind of file must produce in the error.
        const std::string kind = with == "pipe" ? "a pipe (FIFO), not a regular file" : "a device, not a regular file";
        {
            kit::ImageManager manager;
            std::optional<kit::PhotosError> error;
            manager.requestImage(asset, {250, 250}, kit::ImageContentMode::aspectFill, {},
                                 [&](kit::ImagePtr, const kit::ImageResultInfo& info) { error = info.error; });
            kit::DispatchQueue::drainAll();
            ASSERT_TRUE(error);
            EXPECT_NE(error->localizedDescription.find("cannot be read: " + kind), std::string::npos) << error->localizedDescription;
        }
        {
            // The raw data path refuses the same file and names the same kind.
            kit::ConsoleCapture console;
            kit::AssetResourceManager manager;
            std::optional<kit::PhotosError> error;
            size_t received = 0;
            manager.requestData(original, {}, [&](const kit::Bytes& c) { received += c.size(); },
                                [&](std::optional<kit::PhotosError> e) { error = e; });
            kit::DispatchQueue::drainAll();
            ASSERT_TRUE(error);
            // No chunk is delivered before the refusal.
            EXPECT_EQ(received, 0u);
            EXPECT_NE(error->localizedDescription.find(kind), std::string::npos) << error->localizedDescription;
        }
        // Both files are restored so the next round starts from real files.
        fs::remove(original.file);
        testsupport::writeBytes(original.file, originalBytes);
        fs::remove(thumbnail);
        testsupport::writeBytes(thumbnail, thumbnailBytes);
    }
}

// A file whose header claims an enormous size is refused at the add with the limit named; one
// that is already in a library (put there by an older version) shows as unreadable, and a stored
// thumbnail claiming such a size is passed over for the original. Nothing allocates the claim.
TEST_F(PhotoLibraryTest, OversizedImagesAreRefusedAndShowAsUnreadable) {
    auto library = kit::PhotoLibrary::open(libraryFolder());
    // A PNG whose header claims 1,000,000 × 1,000,000 pixels.
    kit::Bytes huge = testsupport::makeClaimingPNG(1'000'000, 1'000'000);
    auto error = library->performChangesAndWait([&] {
        kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, huge);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kit::PhotosError::invalidResource);
    EXPECT_NE(error->localizedDescription.find("over the limit"), std::string::npos) << error->localizedDescription;
    EXPECT_TRUE(library->allAssets().empty());

    std::string normal = addPhoto(*library, makeJPEG(1600, 1200), 1);
    library.reset();
    // With the library closed, an asset folder is planted directly in originals and the index is
    // overwritten, so the rebuild must take the oversized file in.
    fs::create_directories(libraryFolder() / "originals" / "OLD-HUGE");
    testsupport::writeBytes(libraryFolder() / "originals" / "OLD-HUGE" / "1_huge.png", huge);
    testsupport::writeBytes(libraryFolder() / "index.sqlite", kit::Bytes(4096, 'x'));  // forces a rebuild
    // Removing the log files leaves the overwritten index as the only thing to open.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(libraryFolder() / (std::string("index.sqlite") + suffix));

    kit::ConsoleCapture console;
    library = kit::PhotoLibrary::open(libraryFolder());
    // The rebuild lists both the normal and the planted asset.
    ASSERT_EQ(library->allAssets().size(), 2u);
    // The planted file is looked up by the identifier the rebuild gives it.
    auto oversized = library->fetchAssets(std::vector<std::string>{"OLD-HUGE/L0/001"}).firstObject();
    ASSERT_TRUE(oversized);
    auto asset = library->fetchAssets(std::vector<std::string>{normal}).firstObject();
    // The normal asset's thumbnail is overwritten with the claiming PNG.
    testsupport::writeBytes(asset->thumbnailFile, huge);

    kit::ImageManager manager;
    // For both a small and the maximum size: one callback, no image, invalidResource.
    for (kit::Size target : {kit::Size{250, 250}, kit::ImageManagerMaximumSize}) {
        std::vector<std::pair<kit::ImagePtr, std::optional<kit::PhotosError>>> got;
        manager.requestImage(oversized, target, kit::ImageContentMode::aspectFill, {},
                             [&](kit::ImagePtr image, const kit::ImageResultInfo& info) { got.push_back({image, info.error}); });
        kit::DispatchQueue::drainAll();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].first);
        ASSERT_TRUE(got[0].second);
        EXPECT_EQ(got[0].second->code, kit::PhotosError::invalidResource);
    }
    kit::ImagePtr image;
    manager.requestImage(asset, {250, 250}, kit::ImageContentMode::aspectFill, {},
                         [&](kit::ImagePtr i, const kit::ImageResultInfo&) { image = i; });
    kit::DispatchQueue::drainAll();
    ASSERT_TRUE(image) << "the original serves when the stored thumbnail is unreadable";
    // 1600 × 1200 filled into 250 × 250 scales by 250/1200, so the width is 333.
    EXPECT_EQ(image->width, 333);
}

namespace {

// Shortens how long a busy library is waited for, for one test.
struct ShortBusyTimeout {
    // The value at construction is restored by the destructor, even when the test stops early.
    double saved = kit::PhotoLibrary::busyTimeoutSeconds;
    explicit ShortBusyTimeout(double s) { kit::PhotoLibrary::busyTimeoutSeconds = s; }
    ~ShortBusyTimeout() { kit::PhotoLibrary::busyTimeoutSeconds = saved; }
};

size_t countEntries(const fs::path& folder) {
    std::error_code ec;
    size_t n = 0;
    // The error_code form makes a missing folder count 0 instead of throwing.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// How many captured lines contain `text`.
size_t linesContaining(const kit::ConsoleCapture& console, const std::string& text) {
    size_t n = 0;
    // The bool adds 1 for each line that contains text.
    for (const auto& line : console.lines()) n += line.find(text) != std::string::npos;
    return n;
}

// True if any entry of the folder has .corrupt in its name.
bool anyCorruptIndexSetAside(const fs::path& library) {
    for (const auto& e : fs::directory_iterator(library))
        if (e.path().filename().string().find(".corrupt") != std::string::npos) return true;
    return false;
}

}  // namespace

// A full disk is an I/O error, not damage: the healthy index is never moved aside, the library
// opens read-only and says why with the OS's words, and once space is back everything is there.
TEST_F(PhotoLibraryTest, FullDiskNeverMovesAHealthyIndexAside) {
    SmallDisk disk(home / "small-disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    const fs::path& mount = disk.at;
    fs::path folder = mount / "Library";
    {
        auto library = kit::PhotoLibrary::open(folder);
        addPhoto(*library, makeJPEG(8, 8), 1);
        addPhoto(*library, makeJPEG(8, 8), 2);
    }
    // Size before the disk fills, to show later that opening left the index as it was.
    auto indexSize = fs::file_size(folder / "index.sqlite");
    {
        std::ofstream fill(mount / "fill", std::ios::binary);
        std::string block(4096, 'f');
        // Writes 4096-byte blocks until one fails, which leaves the tmpfs full; the stream closes
        // at the end of the block.
        while (fill.write(block.data(), std::streamsize(block.size()))) {}
    }
    {
        kit::ConsoleCapture console;
        auto library = kit::PhotoLibrary::open(folder);
        // Available and read-only at once: assets can be listed, adds fail.
        EXPECT_TRUE(library->isAvailable());
        EXPECT_TRUE(library->isReadOnly());
        EXPECT_EQ(library->allAssets().size(), 2u);
        ASSERT_FALSE(console.lines().empty());
        EXPECT_NE(console.lines()[0].find("No space left on device"), std::string::npos) << console.lines()[0];
        // No line calls the index damaged.
        EXPECT_EQ(linesContaining(console, "damaged"), 0u);
        auto error = library->performChangesAndWait([] {
            kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, makeJPEG(8, 8));
        });
        ASSERT_TRUE(error);
        EXPECT_NE(error->localizedDescription.find("read-only"), std::string::npos);
    }
    EXPECT_FALSE(anyCorruptIndexSetAside(folder));
    // The index keeps its size and no .corrupt file exists.
    EXPECT_EQ(fs::file_size(folder / "index.sqlite"), indexSize);
    // With space back, the library opens writable with both assets and nothing recovered.
    fs::remove(mount / "fill");
    auto library = kit::PhotoLibrary::open(folder);
    EXPECT_FALSE(library->isReadOnly());
    EXPECT_EQ(library->allAssets().size(), 2u);
    EXPECT_FALSE(fs::exists(folder / "Recovered"));
}

// Another process commits an add while this one opens: the opener holds the library while it
// reads the index and checks the files, so the add waits for it (and here, with a short wait,
// says the library is busy); it never finds a committed photograph's files and recovers them.
TEST_F(PhotoLibraryTest, AnOpenerNeverRecoversAnAddCommittedMeanwhile) {
    addPhoto(*kit::PhotoLibrary::open(libraryFolder()), makeJPEG(8, 8), 1);
    int childResult = -1;
    // The hook runs during this open; at indexLoaded it runs a whole second program's attempt
    // before letting the open go on.
    auto library = kit::PhotoLibrary::open(libraryFolder(), [&](const std::string& stage) {
        if (stage != "indexLoaded") return true;
        childResult = inChildProcess([&] {
            // Set in the child only, after the fork, so the parent keeps its own timeout.
            kit::PhotoLibrary::busyTimeoutSeconds = 0.2;
            auto other = kit::PhotoLibrary::open(libraryFolder());
            // Exit codes: 3 could not open, 0 added, 2 refused as busy, 1 failed for another
            // reason.
            if (!other->isAvailable()) ::_exit(3);
            auto error = other->performChangesAndWait([] {
                kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo,
                                                                                makeJPEG(8, 8));
            });
            ::_exit(!error ? 0 : error->localizedDescription.find("busy") != std::string::npos ? 2 : 1);
        });
        return true;
    });
    // 2 or 3 both show the child waited for this open instead of committing while it ran.
    EXPECT_TRUE(childResult == 2 || childResult == 3) << "the other process waited for the opener: " << childResult;
    EXPECT_FALSE(fs::exists(libraryFolder() / "Recovered"));
    EXPECT_EQ(countEntries(libraryFolder() / "originals"), 1u) << "the refused add left nothing behind";
    // After the open finishes, this instance adds normally and a fresh open sees two assets.
    addPhoto(*library, makeJPEG(8, 8), 2);
    EXPECT_EQ(kit::PhotoLibrary::open(libraryFolder())->allAssets().size(), 2u);
    EXPECT_FALSE(fs::exists(libraryFolder() / "Recovered"));
}

// Another program holds the index locked while this one opens a new library: the lock is waited
// for and then reported as busy; the index is never taken for damaged and moved aside.
TEST_F(PhotoLibraryTest, ABusyIndexIsReportedNeverTakenForDamage) {
    ShortBusyTimeout shortWait(0.3);
    fs::create_directories(libraryFolder());
    // ready tells the parent the lock is held; release tells the child to let go.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open((libraryFolder() / "index.sqlite").c_str(), &db);
        // The exclusive transaction with a write keeps the index locked until ROLLBACK.
        sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE other(x);", nullptr, nullptr, nullptr);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child holds the lock, so the open below meets it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    {
        kit::ConsoleCapture console;
        // Opening waits out the 0.3-second timeout, then reports busy with SQLite's own "database
        // is locked".
        auto library = kit::PhotoLibrary::open(libraryFolder());
        EXPECT_FALSE(library->isAvailable());
        EXPECT_NE(library->openError().find("busy"), std::string::npos) << library->openError();
        EXPECT_NE(library->openError().find("database is locked"), std::string::npos) << library->openError();
        EXPECT_EQ(linesContaining(console, "damaged"), 0u);
        // Changes on the unavailable library fail with a busy error as well.
        auto error = library->performChangesAndWait([] {
            kit::AssetCreationRequest::creationRequestForAsset()->addResource(kit::AssetResourceType::photo, makeJPEG(8, 8));
        });
        ASSERT_TRUE(error);
        EXPECT_NE(error->localizedDescription.find("busy"), std::string::npos) << error->localizedDescription;
    }
    // The locked index was not renamed to a .corrupt file.
    EXPECT_FALSE(anyCorruptIndexSetAside(libraryFolder()));
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // After the child rolls back and exits, a fresh open is available and takes adds.
    auto library = kit::PhotoLibrary::open(libraryFolder());
    EXPECT_TRUE(library->isAvailable());
    addPhoto(*library, makeJPEG(8, 8), 1);
    EXPECT_EQ(library->allAssets().size(), 1u);
}

// An index that is emptied, missing or damaged is rebuilt from the asset folders, and the
// rebuilt index keeps each asset's creation date, favourite mark and subtypes (so the library's
// order does not change); nothing goes to Recovered.
TEST_F(PhotoLibraryTest, ALostIndexIsRebuiltKeepingDatesFavouritesAndSubtypes) {
    // Three ways to lose the index: cut to zero bytes, deleted, or overwritten with 4096 'x'
    // bytes.
    struct Case {
        const char* name;
        std::function<void(const fs::path& index)> damage;
    } cases[] = {
        {"emptied", [](const fs::path& index) { fs::resize_file(index, 0); }},
        {"missing", [](const fs::path& index) { fs::remove(index); }},
        {"damaged", [](const fs::path& index) { testsupport::writeBytes(index, kit::Bytes(4096, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder.
        fs::remove_all(libraryFolder());
        std::vector<std::string> added;
        {
            auto library = kit::PhotoLibrary::open(libraryFolder());
            added.push_back(addPhoto(*library, makeJPEG(40, 30), 1000));
            // Dates 1000, 3000 (the screenshot) and 2000; the one dated 1000 is then made
            // favourite.
            added.push_back(addPhoto(*library, makeJPEG(8, 8), 3000, kit::AssetResourceType::photo,
                                     kit::AssetMediaSubtypePhotoScreenshot));
            added.push_back(addPhoto(*library, makeJPEG(8, 8), 2000));
            auto first = library->fetchAssets(std::vector<std::string>{added[0]}).firstObject();
            ASSERT_FALSE(library->performChangesAndWait([&] { kit::AssetChangeRequest::changeRequest(first)->setFavorite(true); }));
        }
        // Removing the log files leaves only the harmed main file to open.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(libraryFolder() / (std::string("index.sqlite") + suffix));
        c.damage(libraryFolder() / "index.sqlite");

        kit::ConsoleCapture console;
        auto library = kit::PhotoLibrary::open(libraryFolder());
        auto result = library->fetchAssets(modelOptions());
        // The rebuilt order follows the kept dates: 3000, 2000, 1000.
        EXPECT_EQ(ids(result), (std::vector<std::string>{added[1], added[2], added[0]})) << "newest first, as before";
        ASSERT_EQ(result.count(), 3u);
        EXPECT_EQ(result.objectAtIndex(0)->creationDate->secondsSince1970, 3000);
        EXPECT_EQ(result.objectAtIndex(0)->mediaSubtypes, unsigned(kit::AssetMediaSubtypePhotoScreenshot));
        EXPECT_EQ(result.objectAtIndex(2)->creationDate->secondsSince1970, 1000);
        EXPECT_TRUE(result.objectAtIndex(2)->isFavorite);
        EXPECT_FALSE(result.objectAtIndex(1)->isFavorite);
        EXPECT_EQ(result.objectAtIndex(2)->pixelWidth, 40);
        EXPECT_FALSE(fs::exists(libraryFolder() / "Recovered"));
        // One console line counting all three assets.
        EXPECT_EQ(linesContaining(console, "3 assets recovered"), 1u);
    }
}

// A process killed while writing an add: a complete set of files (with their record) is kept in
// Recovered, an incomplete one is removed, thumbnail files left half written and those of adds
// never recorded are removed, and the index and its assets' thumbnails are unchanged.
TEST_F(PhotoLibraryTest, InterruptedAddsAreRecoveredWhenCompleteAndLeftoversRemoved) {
    // 960 × 720 is large enough for a stored thumbnail, so thumbnails holds one valid file.
    std::string kept = addPhoto(*kit::PhotoLibrary::open(libraryFolder()), makeJPEG(960, 720), 1);
    // Killed at folderWritten, the child leaves a folder whose name starts with .tmp- in
    // originals, found below.
    ASSERT_EQ(addKilledAt(libraryFolder(), "folderWritten", makeJPEG(900, 800)), kKilled);
    fs::path complete;
    for (const auto& e : fs::directory_iterator(libraryFolder() / "originals"))
        if (e.path().filename().string().rfind(".tmp-", 0) == 0) complete = e.path();
    ASSERT_FALSE(complete.empty());
    // A second interrupted add whose photograph was cut off mid-write.
    fs::path partial = libraryFolder() / "originals" / ".tmp-PARTIAL";
    // A copy of that folder with each non-hidden file cut to 10 bytes stands for an add that died
    // mid-write.
    fs::create_directories(partial);
    for (const auto& e : fs::directory_iterator(complete)) fs::copy(e.path(), partial / e.path().filename());
    for (const auto& e : fs::directory_iterator(partial))
        if (e.path().filename().string()[0] != '.') fs::resize_file(e.path(), 10);
    fs::create_directories(libraryFolder() / "thumbnails");
    // A half-written thumbnail and one for an identifier not in the index; both must go.
    testsupport::writeBytes(libraryFolder() / "thumbnails" / "X.jpg.tmp-123-45", kit::Bytes(10, 1));
    testsupport::writeBytes(libraryFolder() / "thumbnails" / "NEVER-RECORDED.jpg", makeJPEG(8, 8));

    kit::ConsoleCapture console;
    auto library = kit::PhotoLibrary::open(libraryFolder());
    EXPECT_EQ(ids(library->fetchAssets(modelOptions())), (std::vector<std::string>{kept}));
    EXPECT_EQ(linesContaining(console, "found the complete files of an add that did not finish; moved them to"), 1u);
    EXPECT_EQ(linesContaining(console, "removed the partial files of an add that did not finish (.tmp-PARTIAL)"), 1u);
    // substr(5) drops the five characters of ".tmp-": the complete folder is moved under its name
    // without the prefix.
    fs::path recovered = libraryFolder() / "Recovered" / complete.filename().string().substr(5);
    ASSERT_TRUE(fs::exists(recovered));
    bool decodable = false;
    for (const auto& e : fs::directory_iterator(recovered))
        if (e.path().filename().string()[0] != '.') {
            auto text = kit::readFile(e.path());
            // Checks that the recovered photograph still decodes.
            decodable = kit::decodeImage(kit::Bytes(text->begin(), text->end())).ok();
        }
    EXPECT_TRUE(decodable);
    // Only kept's folder and its thumbnail remain.
    EXPECT_EQ(countEntries(libraryFolder() / "originals"), 1u);
    EXPECT_EQ(countEntries(libraryFolder() / "thumbnails"), 1u);
    EXPECT_TRUE(fs::exists(library->fetchAssets(std::vector<std::string>{kept}).firstObject()->thumbnailFile));
}

// Another program rebuilds the index while this one has it open (its copy was moved aside): the
// next change here goes into the new index, not into the file that was set aside.
TEST_F(PhotoLibraryTest, AChangeAfterAnotherProgramRebuiltTheIndexGoesIntoTheNewOne) {
    auto library = kit::PhotoLibrary::open(libraryFolder());
    std::string first = addPhoto(*library, makeJPEG(8, 8), 1);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path p = libraryFolder() / (std::string("index.sqlite") + suffix);
        // Moves the index and its log files aside, as another program's rebuild would.
        if (fs::exists(p)) kit::moveAside(p);
    }
    // A fresh open rebuilds the index from the originals.
    EXPECT_EQ(kit::PhotoLibrary::open(libraryFolder())->allAssets().size(), 1u) << "rebuilt by the other program";
    kit::ConsoleCapture console;
    // The old instance notices the new index and writes the add there, with one console line.
    std::string second = addPhoto(*library, makeJPEG(8, 8), 2);
    EXPECT_EQ(linesContaining(console, "was rebuilt by another program; reopened it"), 1u);
    auto reopened = kit::PhotoLibrary::open(libraryFolder());
    std::vector<std::string> all;
    for (const auto& a : reopened->allAssets()) all.push_back(a->localIdentifier);
    // Sorted, so only the set of identifiers is compared.
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = {first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_FALSE(fs::exists(libraryFolder() / "Recovered"));
}
