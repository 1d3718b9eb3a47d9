// The library's lifetime (the shared instance, opening, closing), authorisation, fetching, and
// telling observers about changes, this process's own and those another process committed.
#include "kit/photos/PhotoLibrary.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Timeline.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/photos/LibraryInternals.h"

namespace fs = std::filesystem;

namespace kit {

using namespace photos_detail;

namespace {

// Guards the shared slot, so that concurrent first calls to shared() open the library only once
// and resetShared() cannot clear the slot while it is being filled.
std::mutex sharedMutex;
// A function-local static handed out by reference, so every caller reads and writes the same slot.
std::shared_ptr<PhotoLibrary>& sharedSlot() {
    static std::shared_ptr<PhotoLibrary> library;
    return library;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

double PhotoLibrary::busyTimeoutSeconds = 10.0;

// Opens the shared library lazily under sharedMutex. Only this instance gets checksAuthorization_
// set, so libraries from open() never consult the authorisation status.
std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) {
        slot = open(AppHome::path() / "Library");
        slot->checksAuthorization_ = true;
    }
    return slot;
}

// Drops only the slot's reference: callers still holding the old instance keep it alive until they
// let go, and the next shared() opens a new instance.
void PhotoLibrary::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedSlot().reset();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const fs::path& folder) { return open(folder, nullptr); }

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const fs::path& folder,
                                                 std::function<bool(const std::string& stage)> stageHook) {
    initializeImageMetadata();
    // Built with new because the constructor is private, which make_shared cannot reach.
    auto library = std::shared_ptr<PhotoLibrary>(new PhotoLibrary(folder));
    // Set before openIndex so that the hook already sees the named stages of opening.
    library->faultInjection = std::move(stageHook);
    library->openIndex();
    return library;
}

// assets_ starts as an empty list rather than null, because fetchAssets and allAssets dereference
// it.
PhotoLibrary::PhotoLibrary(fs::path folder)
    : folder_(std::move(folder)),
      originals_(folder_ / "originals"),
      queue_(DispatchQueue::make("com.velmora.photos.library", QoS::userInitiated)),
      assets_(std::make_shared<const std::vector<AssetPtr>>()) {
    // The default confirmation answers at once, on the calling thread, from the device flag
    // "confirmDeletion"; setDeletionConfirmation replaces it.
    confirmation_ = [](const std::vector<AssetPtr>&, std::function<void(bool)> answer) {
        answer(SimulatedDevice::shared().flag("confirmDeletion"));
    };
}

PhotoLibrary::~PhotoLibrary() {
    // The queue's worker is waited for when the queue goes, after this; a report still checking
    // the originals stops at its next asset instead of holding the closing up.
    closed_->store(true, std::memory_order_relaxed);
    // closed_ is set before the database closes, so queued work that checks the flag stops instead
    // of running against a library being closed.
    closeDatabase();
    // Closing the lock descriptor drops any flock this process still holds on <folder>/.lock.
    if (lockFd_ >= 0) ::close(lockFd_);
}

// ---------------------------------------------------------------------------------------------
// Authorisation

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus(PhotoAccessLevel) {
    int s = int(SimulatedDevice::shared().number("photosStatus"));
    // An out-of-range stored number, such as 7 or -1, is read as the enum's value 0.
    if (s < 0 || s > 4) s = 0;
    return static_cast<PhotoAuthorizationStatus>(s);
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() {
    auto s = authorizationStatus(PhotoAccessLevel::readWrite);
    return s == PhotoAuthorizationStatus::limited ? PhotoAuthorizationStatus::authorized : s;
}

void PhotoLibrary::requestAuthorization(PhotoAccessLevel level, std::function<void(PhotoAuthorizationStatus)> handler) {
    // finish reads the status again when it runs, rather than using the prompt's answer. After a
    // race it therefore reports the value that was actually stored.
    auto finish = [level, handler] {
        auto status = authorizationStatus(level);
        if (handler) DispatchQueue::global(QoS::defaultQoS).async([handler, status] { handler(status); });
    };
    // A status that is already decided skips the prompt, but the handler still runs asynchronously
    // on the global queue.
    if (authorizationStatus(level) != PhotoAuthorizationStatus::notDetermined) return finish();
    // The system asks the user; the answer becomes the status and is remembered. When two
    // requests race, the first answer stands.
    AccessPrompt::ask("photos", [finish](int answer) {
        // One static mutex serves every request, so the check and the set below are atomic. If two
        // prompts answer 3 and then 2, the first stores 3; the second then finds the status
        // decided and leaves it.
        static std::mutex decisionMutex;
        {
            std::lock_guard lock(decisionMutex);
            if (answer < 0 || answer > 4) answer = int(PhotoAuthorizationStatus::denied);
            if (authorizationStatus(PhotoAccessLevel::readWrite) == PhotoAuthorizationStatus::notDetermined)
                SimulatedDevice::shared().set("photosStatus", answer, /*persist=*/true);
        }
        // Called outside the lock; it only reads the status and queues the handler.
        finish();
    });
}

void PhotoLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) {
    requestAuthorization(PhotoAccessLevel::readWrite, [handler](PhotoAuthorizationStatus s) {
        if (handler) handler(s == PhotoAuthorizationStatus::limited ? PhotoAuthorizationStatus::authorized : s);
    });
}

// Instances from open() are never denied. The shared one is allowed only when the status is
// authorized or limited.
bool PhotoLibrary::accessDenied() const {
    if (!checksAuthorization_) return false;
    auto s = authorizationStatus(PhotoAccessLevel::readWrite);
    return s != PhotoAuthorizationStatus::authorized && s != PhotoAuthorizationStatus::limited;
}

// ---------------------------------------------------------------------------------------------
// Fetching

FetchResult PhotoLibrary::fetchAssets(const FetchOptions& options) const {
    std::shared_ptr<const std::vector<AssetPtr>> all;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer is copied under the lock. The list is const and is replaced wholesale,
        // never edited, so filtering it afterwards needs no lock.
        all = assets_;
    }
    if (accessDenied()) return FetchResult({}, options);
    return FetchResult(applyFetchOptions(*all, options), options);
}

FetchResult PhotoLibrary::fetchAssets(const std::vector<std::string>& ids) const {
    std::unordered_map<std::string, AssetPtr> byId;
    // If two assets had the same identifier, the later one in the list would win. The result
    // follows the order of ids, skips unknown ids and repeats duplicates.
    for (const auto& a : allAssets()) byId[a->localIdentifier] = a;
    std::vector<AssetPtr> out;
    for (const auto& id : ids)
        if (auto it = byId.find(id); it != byId.end()) out.push_back(it->second);
    return FetchResult(std::move(out), FetchOptions{});
}

std::vector<AssetPtr> PhotoLibrary::allAssets() const {
    std::lock_guard lock(mutex_);
    return *assets_;
}

// ---------------------------------------------------------------------------------------------
// Observers

void PhotoLibrary::registerChangeObserver(const std::weak_ptr<PhotoLibraryChangeObserver>& observer) {
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }
    schedulePolling();
}

void PhotoLibrary::unregisterChangeObserver(const PhotoLibraryChangeObserver* observer) {
    std::lock_guard lock(mutex_);
    // Also drops observers that have already expired.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [observer](const std::weak_ptr<PhotoLibraryChangeObserver>& w) {
                                        auto s = w.lock();
                                        return !s || s.get() == observer;
                                    }),
                     observers_.end());
}

// The before list is unused. Details are computed lazily for each FetchResult, against a snapshot
// of after.
void PhotoLibrary::publish(const std::vector<AssetPtr>&, const std::vector<AssetPtr>& after, bool major) {
    auto library = std::make_shared<const std::vector<AssetPtr>>(after);
    PhotoLibraryChange change([library, major](const FetchResult& result) {
        return PhotoLibraryChange::details(result, *library, major);
    });
    std::vector<std::weak_ptr<PhotoLibraryChangeObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        // Observers are copied under the lock and called without it, so an observer may register
        // or unregister from its callback without deadlocking.
        observers = observers_;
    }
    queue_->async([observers, change] {
        for (const auto& w : observers)
            if (auto o = w.lock()) o->photoLibraryDidChange(change);
        Timeline::mark("library: observers told");
    });
}

void PhotoLibrary::schedulePolling() {
    {
        std::lock_guard lock(mutex_);
        // polling_ keeps at most one timer pending; it is cleared only after a check has run.
        if (polling_) return;
        polling_ = true;
    }
    // The timer holds the library weakly: a library closed in the meantime is simply not polled.
    std::weak_ptr<PhotoLibrary> weak = shared_from_this();
    auto& loop = RunLoop::main();
    loop.addTimer(loop.now() + 1.0, 0, false, [weak] {
        auto library = weak.lock();
        if (!library) return;
        // The check runs on the library's queue, serialised with changes and with observer
        // callbacks.
        library->queue_->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->checkForExternalChanges();
            {
                std::lock_guard lock(self->mutex_);
                self->polling_ = false;
                bool anyone = false;
                for (const auto& o : self->observers_) anyone = anyone || !o.expired();
                // Polling stops once every observer has expired; a later registration starts it
                // again.
                if (!anyone) return;
            }
            self->schedulePolling();
        });
    });
}

void PhotoLibrary::checkForExternalChanges() {
    std::unique_lock lock(mutex_);
    if (!db_) return;
    // A replaced index is reopened under the shared lock and reported as a major change.
    if (indexReplaced()) {
        LibraryLock reading(lockFd_, LOCK_SH);
        // A lock descriptor without the shared lock means another process holds .lock exclusively,
        // while it is opening or repairing.
        if (lockFd_ >= 0 && !reading.held()) return;  // busy: the next check tries again
        auto before = assets_;
        if (auto error = reopenIfReplaced()) {
            say(error->localizedDescription);
            return;
        }
        auto after = assets_;
        // Both the file lock and the mutex are released before publish, which takes mutex_ again.
        reading.release();
        lock.unlock();
        publish(*before, *after, true);
        return;
    }
    Statement version(db_, "PRAGMA data_version");
    if (!version.ok() || version.step() != SQLITE_ROW) return;
    int64_t v = version.integer(0);
    if (v == dataVersion_) return;
    dataVersion_ = v;
    std::string error;
    auto loaded = loadAssets(error);
    if (!error.empty()) {
        say("could not read changes made by another program: " + error);
        return;
    }
    auto before = assets_;
    // Unchanged only if the counts match and each loaded asset is the very object held under its
    // identifier. For example, three old assets against three loaded ones with one new identifier
    // count as a change.
    bool same = loaded.size() == before->size();
    if (same) {
        std::unordered_map<std::string, AssetPtr> old;
        for (const auto& a : *before) old[a->localIdentifier] = a;
        for (const auto& a : loaded) {
            auto it = old.find(a->localIdentifier);
            if (it == old.end() || it->second != a) {
                same = false;
                break;
            }
        }
    }
    // The version is still recorded, so the same commit is not loaded again.
    if (same) return;
    assets_ = std::make_shared<const std::vector<AssetPtr>>(loaded);
    lock.unlock();
    publish(*before, loaded, false);
}

}  // namespace kit
