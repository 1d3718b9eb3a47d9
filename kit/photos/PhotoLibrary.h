#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/DispatchQueue.h"
#include "kit/photos/ChangeRequest.h"
#include "kit/photos/FetchResult.h"
#include "kit/photos/PhotosTypes.h"

struct sqlite3;

namespace kit {

// The photo library: the original files of every asset under <folder>/originals/<id>/ and an
// SQLite index (<folder>/index.sqlite, WAL) of the assets and their resources. One process-wide
// instance (`shared()`, in <home>/Library) serves the whole app; other processes (an import from
// the command line) may open the same folder at the same time.
//
// Durability: an asset's files are written to a temporary folder, flushed, and renamed into
// place before the index row is committed, so an add interrupted at any moment leaves the whole
// asset or none. Opening checks the index against the files: files of an add that never
// committed are moved to <folder>/Recovered, missing or truncated originals are reported, and a
// damaged index is moved aside and rebuilt from the files; each with a console line.
class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    using Completion = std::function<void(bool success, std::optional<PhotosError> error)>;
    // Asks the user to confirm a deletion and calls `answer(true)` to go ahead. May answer later
    // and on any thread.
    using DeletionConfirmation =
        std::function<void(const std::vector<AssetPtr>& assets, std::function<void(bool)> answer)>;

    // The app's library, opened on first use at AppHome::path()/"Library".
    static std::shared_ptr<PhotoLibrary> shared();
    // Forgets the shared library so that the next shared() opens it anew (tests; a new home).
    static void resetShared();
    // Opens a library folder directly (command-line tools, a second instance in tests). Such an
    // instance acts for the system and does not check the app's authorisation.
    static std::shared_ptr<PhotoLibrary> open(const std::filesystem::path& folder);

    // Authorisation, from the simulated device ("photosStatus"). Without an access level a
    // limited grant reads as authorised, as older callers expect.
    static PhotoAuthorizationStatus authorizationStatus();
    static PhotoAuthorizationStatus authorizationStatus(PhotoAccessLevel level);
    // When the status is not determined the device's answer ("photosAnswer") becomes the status
    // and is remembered. The handler runs on a global queue.
    static void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler);
    static void requestAuthorization(PhotoAccessLevel level, std::function<void(PhotoAuthorizationStatus)> handler);

    // Runs `changeBlock` on the library's queue, where it makes change requests; applies them
    // all or none, and calls `completion` on the library's queue. Deletions first ask the
    // deletion confirmation.
    void performChanges(std::function<void()> changeBlock, Completion completion);
    // The same on the calling thread; returns the error, none on success. Not to be called on
    // the library's queue when the deletion confirmation answers through that queue.
    std::optional<PhotosError> performChangesAndWait(const std::function<void()>& changeBlock);

    // Observers are held weakly and called on the library's queue.
    void registerChangeObserver(const std::weak_ptr<PhotoLibraryChangeObserver>& observer);
    void unregisterChangeObserver(const PhotoLibraryChangeObserver* observer);

    // Looks for changes another process committed to the index and reports them to the
    // observers. Runs by itself every second while observers are registered (on the main run
    // loop's clock); callable directly.
    void checkForExternalChanges();

    void setDeletionConfirmation(DeletionConfirmation confirmation);

    FetchResult fetchAssets(const FetchOptions& options) const;
    FetchResult fetchAssets(const std::vector<std::string>& localIdentifiers) const;
    // Every asset of the library, in no particular order.
    std::vector<AssetPtr> allAssets() const;

    const std::filesystem::path& folder() const { return folder_; }
    DispatchQueue& queue() { return *queue_; }
    bool isReadOnly() const { return readOnly_; }

    // Test hook: called at named points of applying a change ("filesWritten": the files are in
    // place, the index not yet committed). Returning false fails the change there, as a crash
    // or a write error would.
    std::function<bool(const std::string& stage)> faultInjection;

    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

private:
    explicit PhotoLibrary(std::filesystem::path folder);
    void openIndex();
    bool openDatabase(bool readOnly, std::string& error);
    void closeDatabase();
    void rebuildIndexFromFiles();
    void checkFilesAgainstIndex();
    static void reportDamagedOriginals(const std::vector<AssetPtr>& assets);
    std::vector<AssetPtr> loadAssets(std::string& error);
    std::optional<PhotosError> apply(ChangeTransaction& transaction);
    void publish(const std::vector<AssetPtr>& before, const std::vector<AssetPtr>& after, bool major);
    void schedulePolling();
    void runChange(std::shared_ptr<ChangeTransaction> t, Completion completion);
    bool fault(const std::string& stage) const { return faultInjection && !faultInjection(stage); }

    std::filesystem::path folder_;
    std::filesystem::path originals_;
    std::shared_ptr<DispatchQueue> queue_;
    bool checksAuthorization_ = false;

    mutable std::mutex mutex_;  // guards the database, the asset list and the observers
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    int lockFd_ = -1;
    int64_t dataVersion_ = 0;
    std::shared_ptr<const std::vector<AssetPtr>> assets_;
    std::vector<std::weak_ptr<PhotoLibraryChangeObserver>> observers_;
    DeletionConfirmation confirmation_;
    bool polling_ = false;
};

}  // namespace kit
