#pragma once
#include <atomic>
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

// How many first bytes of a video or sound file tell what it is.
inline constexpr size_t kResourceHeaderBytes = 256;

// Why the first bytes of a file cannot be a resource of `type`: a video without a movie container
// header, a sound without an audio header. None when they can; photographs are checked whole
// instead. An add and a check of the library both judge a file by this.
std::optional<std::string> resourceHeaderProblem(AssetResourceType type, const uint8_t* head, size_t size);

// The photo library: the original files of every asset under <folder>/originals/<id>/ and an
// SQLite index (<folder>/index.sqlite, WAL) of the assets and their resources. One process-wide
// instance (`shared()`, in <home>/Library) serves the whole app; other processes (an import from
// the command line, a second app) may open and change the same folder at the same time.
//
// What the library promises (the tests in tests/kit/photos hold it):
//
// What lands whole
// - A change block's requests are applied all or none. An add's files are written into
//   originals/.tmp-<id>/ together with a record of the asset (.asset.json: creation date,
//   favourite mark, subtypes and each resource's name, type and size), flushed, renamed to
//   originals/<id>/, and only then is the index row committed. A process killed at any moment
//   leaves either the committed asset, or files that the next opening moves to
//   <folder>/Recovered (complete ones) or removes (incomplete ones, never reported as saved).
// - Every image is checked whole before anything is written: its size against DecodeLimits,
//   then its pixels decoded (a JPEG cut short is refused). Videos and audio must carry a known
//   container header; they are copied in chunks, never held in memory.
// - An I/O error (a full disk, a read-only file system, a folder without write permission) is
//   reported with the OS's own words and changes nothing on disk: the library opens read-only
//   when it can, an add fails and leaves nothing behind.
// - Derived data is not part of what lands whole, and is done with while the change still holds
//   the library: an add's thumbnail (<folder>/thumbnails/<id>.jpg) is written beside its
//   originals and kept only once the index row is committed (one that is lost only costs
//   speed); a changed favourite mark is rewritten into the record after the commit (one that is
//   lost costs the mark in a later rebuild). A deleted asset's files go after its row, through
//   originals/.trash-<id>/, which the next opening finishes removing.
//
// What a rebuild keeps
// - Only evidence of damage repairs the index: SQLite reporting the file corrupt or not a
//   database, a failed integrity check, or an index that is missing or empty while asset folders
//   exist. The damaged file is moved aside (index.sqlite.corrupt-N) and a new index is rebuilt
//   from the asset folders, keeping each asset's identifier (its folder's name), creation date,
//   favourite mark and subtypes, and each resource's original name and type identifier, from its
//   .asset.json (older folders: the EXIF date, else the file's time; no favourite mark).
//
// How several processes share a library
// - Opening, and any repair, run under an exclusive lock on <folder>/.lock; every change holds it
//   shared from its first written file to its last, so an opener never sees an add half done and
//   never repairs while another process writes. A busy library (lock or index) is waited for up
//   to `busyTimeoutSeconds` and then reported as busy, never taken for damage.
// - A process whose index was rebuilt by another one meanwhile reopens the new index before its
//   next change, so nothing is committed into the file that was moved aside.
// - Changes another process commits reach this one's observers through
//   `checkForExternalChanges`.
//
// Where it is done: PhotoLibrary.cpp (the shared instance, opening and closing, authorisation,
// fetching, observers, noticing other processes' changes), LibraryRecovery.cpp (opening with
// repair: the index rebuilt, unfinished adds recovered or removed, damaged originals reported),
// LibraryIndex.cpp (the SQLite index and the lock), LibraryChecks.cpp (a new asset's resources
// read and checked), LibraryFiles.cpp (synced writes, asset folders and records, thumbnails),
// LibraryChanges.cpp (applying a change block, step by step); LibraryInternals.h, what they share.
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
    // The same with `faultInjection` set before opening (tests: stop or act at named stages of
    // opening, "indexLoaded": the index is read, the files not yet checked).
    static std::shared_ptr<PhotoLibrary> open(const std::filesystem::path& folder,
                                              std::function<bool(const std::string& stage)> stageHook);

    // How long a busy library is waited for before an opening or a change gives up with a
    // "busy" error. Process-wide; tests shorten it.
    static double busyTimeoutSeconds;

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
    // False when the library could not be opened at all; `openError()` then tells why (the OS
    // error, "busy", damage that could not be repaired), or why it can only be read.
    bool isAvailable() const { return db_ != nullptr; }
    const std::string& openError() const { return openError_; }

    // Test hook: called at named points of applying a change ("folderWritten": the files and the
    // record are complete in the temporary folder; "filesWritten": the files are in place, the
    // index not yet committed). Returning false fails the change there, as a crash
    // or a write error would.
    std::function<bool(const std::string& stage)> faultInjection;

    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

private:
    explicit PhotoLibrary(std::filesystem::path folder);
    enum class OpenMode { readWrite, readOnly, immutable };

    // Opening and repair (LibraryRecovery.cpp)
    void openIndex();
    bool rebuildIndexFromFiles();
    void checkFilesAgainstIndex();
    // Stops early, unreported, once `closed` is set.
    static void reportDamagedOriginals(const std::vector<AssetPtr>& assets, const std::filesystem::path& originals,
                                       const std::atomic<bool>& closed);

    // The index (LibraryIndex.cpp)
    bool openDatabase(OpenMode mode, std::string& error, int& code);
    void closeDatabase();
    std::optional<PhotosError> reopenIfReplaced();
    bool indexReplaced() const;
    void readDataVersion();
    std::vector<AssetPtr> loadAssets(std::string& error);

    // Changes (LibraryChanges.cpp)
    void runChange(std::shared_ptr<ChangeTransaction> t, Completion completion);
    std::optional<PhotosError> apply(ChangeTransaction& transaction);
    // Why the library cannot take a change now (not opened, read-only). Called with the mutex held.
    std::optional<PhotosError> unwritable() const;

    // The app's authorisation, for the shared instance: false for the others.
    bool accessDenied() const;
    void publish(const std::vector<AssetPtr>& before, const std::vector<AssetPtr>& after, bool major);
    void schedulePolling();
    bool fault(const std::string& stage) const { return faultInjection && !faultInjection(stage); }

    std::filesystem::path folder_;
    std::filesystem::path originals_;
    std::shared_ptr<DispatchQueue> queue_;
    bool checksAuthorization_ = false;

    mutable std::mutex mutex_;  // guards the database, the asset list and the observers
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    int lockFd_ = -1;
    std::string openError_;
    uint64_t indexDevice_ = 0, indexInode_ = 0;  // the index file this instance has open
    int64_t dataVersion_ = 0;
    int64_t usualCacheSize_ = 0;  // the index's page cache size while opening has grown it, else 0
    std::shared_ptr<const std::vector<AssetPtr>> assets_;
    std::vector<std::weak_ptr<PhotoLibraryChangeObserver>> observers_;
    DeletionConfirmation confirmation_;
    bool polling_ = false;
    // Set when the instance closes: work it left on its queue that only serves it stops then.
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kit
