// Changes of the library: a change block's requests confirmed, checked, written and committed to
// the index all or none (see PhotoLibrary.h for what lands whole), then told to the observers.
#include <sys/file.h>

#include <future>
#include <set>
#include <unordered_map>

#include "kit/foundation/Timeline.h"
#include "kit/photos/LibraryInternals.h"
#include "kit/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace kit {

using namespace photos_detail;

namespace {

PhotosError deletionNotAllowed() {
    return makeError(PhotosError::userCancelled, "The user did not allow the deletion.");
}

// The assets a change touches, as the library holds them now.
struct ChangeTargets {
    std::unordered_map<std::string, AssetPtr> current;  // every asset of the library, by identifier
    std::set<std::string> deleted;
};

// What the index recorded: the new assets, and the changed ones as they are now.
struct RecordedChange {
    std::vector<AssetPtr> created;
    std::unordered_map<std::string, AssetPtr> updated;
};

// Every asset the change names must still be in the library.
std::optional<PhotosError> findTargets(const ChangeTransaction& t, const std::vector<AssetPtr>& assets,
                                       ChangeTargets& targets) {
    auto gone = [](const std::string& id) {
        return makeError(PhotosError::identifierNotFound, "The asset " + id + " is no longer in the library.");
    };
    for (const auto& a : assets) targets.current[a->localIdentifier] = a;
    for (const auto& c : t.changes)
        if (!targets.current.count(c->asset()->localIdentifier)) return gone(c->asset()->localIdentifier);
    for (const auto& d : t.deletions) {
        if (!targets.current.count(d->localIdentifier)) return gone(d->localIdentifier);
        targets.deleted.insert(d->localIdentifier);
    }
    return std::nullopt;
}

std::optional<PhotosError> prepareNewAssets(ChangeTransaction& t, const fs::path& originals,
                                            std::vector<PreparedAsset>& prepared) {
    for (const auto& request : t.creations) {
        PreparedAsset p;
        if (auto error = prepareNewAsset(*request, originals, p)) return error;
        prepared.push_back(std::move(p));
    }
    return std::nullopt;
}

// Each new asset's folder written and moved into place, then the originals folder flushed.
std::optional<PhotosError> writeNewAssets(const std::vector<PreparedAsset>& prepared, const fs::path& originals,
                                          const std::function<bool(const std::string&)>& stopsAt, PlacedFolders& placed) {
    for (const auto& p : prepared)
        if (auto error = writeAssetFolder(p, originals, stopsAt, placed)) return error;
    if (!placed.empty()) syncFolder(originals);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Recording a change in the index: one transaction. A failed step rolls it back and says why,
// with the cause read before the rollback, which would replace it with "not an error".

PhotosError rolledBack(sqlite3* db, const std::string& what, const std::string& error = {}) {
    int rc = sqlite3_extended_errcode(db);
    std::string why = error.empty() ? sqliteError(db, rc) : error;
    exec(db, "ROLLBACK");
    return makeError(errorCodeFor(rc), what + ": " + why);
}

std::optional<PhotosError> beginChange(sqlite3* db) {
    std::string error;
    if (exec(db, "BEGIN IMMEDIATE", &error)) return std::nullopt;
    int rc = sqlite3_extended_errcode(db);
    if (isBusy(rc))
        return makeError(PhotosError::internalError, "The library's index is busy: another program has held it for more than " +
                                                         seconds(PhotoLibrary::busyTimeoutSeconds) + " (" + error + ")");
    return makeError(errorCodeFor(rc), "could not start a change of the library's index: " + sqliteError(db, rc));
}

std::optional<PhotosError> insertNewAssets(sqlite3* db, std::vector<PreparedAsset>& prepared, RecordedChange& recorded) {
    int64_t seq = 0;
    {
        Statement s(db, "SELECT IFNULL(MAX(seq), 0) FROM assets");
        if (!s.ok() || s.step() != SQLITE_ROW) return rolledBack(db, "could not read the index");
        seq = s.integer(0);
    }
    Statement ia(db,
                 "INSERT INTO assets(id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, "
                 "pixelHeight, orientation, revision) VALUES(?,?,?,?,?,?,?,?,?,?)");
    Statement ir(db, "INSERT INTO resources(assetId, ord, type, uti, originalFilename, file, size) VALUES(?,?,?,?,?,?,?)");
    if (!ia.ok() || !ir.ok()) return rolledBack(db, "could not record the new asset");
    for (auto& p : prepared) {
        auto& a = *p.asset;
        a.sequence = ++seq;
        ia.bind(1, a.localIdentifier);
        ia.bind(2, a.sequence);
        ia.bind(3, int64_t(static_cast<int>(a.mediaType)));
        ia.bind(4, int64_t(a.mediaSubtypes));
        ia.bindDouble(5, a.creationDate->secondsSince1970);
        ia.bind(6, int64_t(a.isFavorite));
        ia.bind(7, int64_t(a.pixelWidth));
        ia.bind(8, int64_t(a.pixelHeight));
        ia.bind(9, int64_t(a.orientation));
        ia.bind(10, a.revision);
        if (ia.step() != SQLITE_DONE) return rolledBack(db, "could not record the new asset");
        ia.reset();
        int ord = 0;
        for (const auto& r : p.resources) {
            ir.bind(1, a.localIdentifier);
            ir.bind(2, int64_t(ord++));
            ir.bind(3, int64_t(static_cast<int>(r.resource.type)));
            ir.bind(4, r.resource.uniformTypeIdentifier);
            ir.bind(5, r.resource.originalFilename);
            ir.bind(6, (fs::path(p.folderName) / r.diskName).string());
            ir.bind(7, int64_t(r.resource.size));
            if (ir.step() != SQLITE_DONE) return rolledBack(db, "could not record the new asset");
            ir.reset();
        }
        recorded.created.push_back(p.asset);
    }
    return std::nullopt;
}

// Favourite marks; an asset changed twice in one change gets both, in order.
std::optional<PhotosError> updateChangedAssets(sqlite3* db, const ChangeTransaction& t, ChangeTargets& targets,
                                               RecordedChange& recorded) {
    auto& updated = recorded.updated;
    Statement up(db, "UPDATE assets SET favorite = ?, revision = revision + 1 WHERE id = ?");
    if (!up.ok()) return rolledBack(db, "could not record the change");
    for (const auto& c : t.changes) {
        if (!c->favorite() || targets.deleted.count(c->asset()->localIdentifier)) continue;
        const std::string& id = c->asset()->localIdentifier;
        auto base = updated.count(id) ? updated[id] : targets.current[id];
        auto a = std::make_shared<Asset>(*base);
        a->isFavorite = *c->favorite();
        a->revision = base->revision + 1;
        up.bind(1, int64_t(a->isFavorite));
        up.bind(2, id);
        if (up.step() != SQLITE_DONE) return rolledBack(db, "could not record the change");
        up.reset();
        updated[id] = a;
    }
    return std::nullopt;
}

std::optional<PhotosError> deleteAssetRows(sqlite3* db, const std::set<std::string>& deleted) {
    Statement da(db, "DELETE FROM assets WHERE id = ?");
    Statement dr(db, "DELETE FROM resources WHERE assetId = ?");
    if (!da.ok() || !dr.ok()) return rolledBack(db, "could not record the deletion");
    for (const auto& id : deleted) {
        da.bind(1, id);
        dr.bind(1, id);
        if (da.step() != SQLITE_DONE || dr.step() != SQLITE_DONE) return rolledBack(db, "could not record the deletion");
        da.reset();
        dr.reset();
    }
    return std::nullopt;
}

std::optional<PhotosError> recordInIndex(sqlite3* db, const ChangeTransaction& t, std::vector<PreparedAsset>& prepared,
                                         ChangeTargets& targets, RecordedChange& recorded) {
    if (auto error = beginChange(db)) return error;
    if (auto error = insertNewAssets(db, prepared, recorded)) return error;
    if (auto error = updateChangedAssets(db, t, targets, recorded)) return error;
    if (auto error = deleteAssetRows(db, targets.deleted)) return error;
    std::string error;
    if (!exec(db, "COMMIT", &error)) return rolledBack(db, "could not commit the change", error);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// After the commit

// The records of changed assets rewritten with their new favourite mark. A record that could not
// be written only costs the mark in a later rebuild.
void rewriteRecords(const fs::path& originals, const std::unordered_map<std::string, AssetPtr>& updated) {
    for (const auto& [id, a] : updated) {
        std::string record = assetRecordText(*a);
        std::string err = writeFileAtomically(originals / folderFromIdentifier(id) / kRecordName, record);
        if (!err.empty()) say("could not update the record of asset " + id + ": " + err);
    }
}

// The index no longer knows the deleted assets; their files go last: moved aside to .trash-<folder>
// first, so that an interrupted removal is finished by the next opening.
void removeDeletedFiles(const fs::path& library, const fs::path& originals, const std::set<std::string>& deleted) {
    for (const auto& id : deleted) {
        std::error_code thumbnailError;
        fs::remove(thumbnailPath(library, id), thumbnailError);
        std::string name = folderFromIdentifier(id);
        fs::path trash = originals / (".trash-" + name);
        std::error_code ec;
        fs::rename(originals / name, trash, ec);
        if (!ec) fs::remove_all(trash, ec);
        if (ec) say("could not remove the files of deleted asset " + id + ": " + ec.message());
    }
}

// The library's asset list after the change: deleted ones gone, changed ones replaced, new ones last.
std::vector<AssetPtr> assetsAfter(const std::vector<AssetPtr>& before, const std::set<std::string>& deleted,
                                  const RecordedChange& recorded) {
    std::vector<AssetPtr> after;
    after.reserve(before.size() + recorded.created.size());
    for (const auto& a : before) {
        if (deleted.count(a->localIdentifier)) continue;
        auto u = recorded.updated.find(a->localIdentifier);
        after.push_back(u != recorded.updated.end() ? u->second : a);
    }
    for (const auto& a : recorded.created) after.push_back(a);
    return after;
}

}  // namespace

void PhotoLibrary::setDeletionConfirmation(DeletionConfirmation confirmation) {
    std::lock_guard lock(mutex_);
    confirmation_ = std::move(confirmation);
}

void PhotoLibrary::performChanges(std::function<void()> changeBlock, Completion completion) {
    auto self = shared_from_this();
    queue_->async([self, changeBlock = std::move(changeBlock), completion = std::move(completion)] {
        auto t = std::make_shared<ChangeTransaction>();
        {
            ChangeTransaction::Scope scope(t.get());
            if (changeBlock) changeBlock();
        }
        self->runChange(t, completion);
    });
}

void PhotoLibrary::runChange(std::shared_ptr<ChangeTransaction> t, Completion completion) {
    auto self = shared_from_this();
    auto finish = [self, t, completion] {
        auto error = self->apply(*t);
        if (completion) self->queue_->async([completion, error] { completion(!error, error); });
    };
    if (t->deletions.empty()) {
        finish();
        return;
    }
    DeletionConfirmation confirm;
    {
        std::lock_guard lock(mutex_);
        confirm = confirmation_;
    }
    confirm(t->deletions, [self, finish, completion](bool confirmed) {
        if (confirmed) {
            self->queue_->async(finish);
        } else if (completion) {
            self->queue_->async([completion] { completion(false, deletionNotAllowed()); });
        }
    });
}

std::optional<PhotosError> PhotoLibrary::performChangesAndWait(const std::function<void()>& changeBlock) {
    ChangeTransaction t;
    {
        ChangeTransaction::Scope scope(&t);
        if (changeBlock) changeBlock();
    }
    if (!t.deletions.empty()) {
        DeletionConfirmation confirm;
        {
            std::lock_guard lock(mutex_);
            confirm = confirmation_;
        }
        auto answer = std::make_shared<std::promise<bool>>();
        auto future = answer->get_future();
        confirm(t.deletions, [answer](bool ok) { answer->set_value(ok); });
        if (!future.get()) return deletionNotAllowed();
    }
    return apply(t);
}

std::optional<PhotosError> PhotoLibrary::unwritable() const {
    if (!db_)
        return makeError(PhotosError::internalError,
                         "The photo library is not available" + (openError_.empty() ? std::string(".") : ": " + openError_));
    if (readOnly_) return makeError(PhotosError::internalError, "The photo library at " + folder_.string() + " is read-only.");
    return std::nullopt;
}

std::optional<PhotosError> PhotoLibrary::apply(ChangeTransaction& t) {
    if (t.empty()) return std::nullopt;
    if (accessDenied()) return makeError(PhotosError::accessUserDenied, "The app is not allowed to change the photo library.");
    std::unique_lock lock(mutex_);
    if (auto refusal = unwritable()) return refusal;
    // Held shared from before the first file is written until the last one is in place or gone.
    LibraryLock changing(lockFd_, LOCK_SH);
    if (lockFd_ >= 0 && !changing.held())
        return makeError(PhotosError::internalError, "The photo library at " + folder_.string() + " is busy: " + changing.error());
    const auto beforeChange = assets_;
    if (auto error = reopenIfReplaced()) return error;

    ChangeTargets targets;
    if (auto error = findTargets(t, *assets_, targets)) return error;
    std::vector<PreparedAsset> prepared;
    if (auto error = prepareNewAssets(t, originals_, prepared)) return error;
    Timeline::mark("library: images checked");

    // Derived data that needs nothing but the check: the thumbnails, written meanwhile.
    ThumbnailWrites thumbnails;
    thumbnails.start(prepared, folder_);
    PlacedFolders placed(originals_);  // removed again by any return before the index records them
    if (auto error = writeNewAssets(prepared, originals_, [this](const std::string& stage) { return fault(stage); }, placed))
        return error;
    Timeline::mark("library: files flushed and in place");
    if (fault("filesWritten")) return makeError(PhotosError::internalError, "The change could not be recorded in the library's index.");
    RecordedChange recorded;
    if (auto error = recordInIndex(db_, t, prepared, targets, recorded)) return error;
    placed.keep();
    Timeline::mark("library: index committed");

    // Derived data, written while the change still holds the library: a failure only costs speed
    // (thumbnails) or what a later rebuild can restore (the favourite mark in the record).
    thumbnails.finish();
    rewriteRecords(originals_, recorded.updated);
    removeDeletedFiles(folder_, originals_, targets.deleted);
    changing.release();
    Timeline::mark("library: thumbnails and records written");

    // An index another process rebuilt meanwhile may have changed anything: a major change then.
    const bool replaced = assets_ != beforeChange;
    auto after = assetsAfter(*assets_, targets.deleted, recorded);
    assets_ = std::make_shared<const std::vector<AssetPtr>>(after);
    lock.unlock();
    publish(*beforeChange, after, replaced);
    return std::nullopt;
}

}  // namespace kit
