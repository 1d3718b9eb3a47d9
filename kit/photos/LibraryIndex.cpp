// The library's index (SQLite): its schema, opening it, noticing that another process replaced
// it, reading the assets from it; and the lock that processes sharing the library take.
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "kit/photos/LibraryInternals.h"
#include "kit/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace kit {
namespace photos_detail {

bool exec(sqlite3* db, const char* sql, std::string* error) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK && error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

std::string sqliteError(sqlite3* db, int rc) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int primary = rc & 0xff;
    int os = db ? sqlite3_system_errno(db) : 0;
    if (os != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                    primary == SQLITE_READONLY || primary == SQLITE_PERM))
        text += " (" + std::string(std::strerror(os)) + ")";
    return text;
}

LibraryLock::LibraryLock(int fd, int mode) : fd_(fd) {
    if (fd_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(PhotoLibrary::busyTimeoutSeconds);
    for (;;) {
        if (::flock(fd_, mode | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::string("could not lock it: ") + std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "another program has been opening or changing it for more than " +
                     seconds(PhotoLibrary::busyTimeoutSeconds);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LibraryLock::release() {
    if (held_) ::flock(fd_, LOCK_UN);
    held_ = false;
}

}  // namespace photos_detail

using namespace photos_detail;

namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS assets("
    " id TEXT PRIMARY KEY, seq INTEGER NOT NULL, mediaType INTEGER NOT NULL, mediaSubtypes INTEGER NOT NULL,"
    " creationDate REAL, favorite INTEGER NOT NULL, pixelWidth INTEGER NOT NULL, pixelHeight INTEGER NOT NULL,"
    " orientation INTEGER NOT NULL, revision INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS resources("
    " assetId TEXT NOT NULL, ord INTEGER NOT NULL, type INTEGER NOT NULL, uti TEXT NOT NULL,"
    " originalFilename TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL, PRIMARY KEY(assetId, ord));";

// A path as the file name of an SQLite URI ("file:..."): the characters a URI gives a meaning
// are escaped.
std::string uriPath(const fs::path& path) {
    std::string out;
    for (char c : path.string()) {
        if (c == '?' || c == '#' || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void PhotoLibrary::closeDatabase() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    usualCacheSize_ = 0;
}

bool PhotoLibrary::openDatabase(OpenMode mode, std::string& error, int& code) {
    closeDatabase();
    code = SQLITE_OK;
    fs::path file = folder_ / "index.sqlite";
    auto failed = [&](int rc, std::string text = {}) {
        code = rc;
        error = text.empty() ? sqliteError(db_, rc) : text;
        closeDatabase();
        return false;
    };
    int flags = mode == OpenMode::readWrite ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    // A folder that cannot be written cannot hold the index's shared-memory file either: read it
    // as an unchanging file then.
    std::string name = "file:" + uriPath(file) + (mode == OpenMode::immutable ? "?immutable=1" : "");
    // The library's own mutex serialises every use of the connection, so SQLite need not lock it
    // again on each call (a load makes some twenty calls an asset).
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, int(busyTimeoutSeconds * 1000));
    // Opening reads the index through twice, checking it and then loading the assets: with a page
    // cache that holds all of it (up to a bound) the loading reads it from memory, not from the
    // file again. loadAssets sets the cache back to its usual size.
    {
        struct stat indexFile{};
        Statement usual(db_, "PRAGMA cache_size");
        if (::stat(file.c_str(), &indexFile) == 0 && indexFile.st_size > 0 && usual.ok() && usual.step() == SQLITE_ROW) {
            constexpr int64_t kMaxOpeningCacheKiB = 64 * 1024;
            const int64_t kib = std::min<int64_t>(int64_t(indexFile.st_size) / 1024 + 256, kMaxOpeningCacheKiB);
            usualCacheSize_ = usual.integer(0);
            exec(db_, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str());
        }
    }
    if (mode == OpenMode::readWrite) {
        if (!exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;")) return failed(sqlite3_extended_errcode(db_));
        if (!exec(db_, kSchema)) return failed(sqlite3_extended_errcode(db_));
    }
    {
        Statement check(db_, "PRAGMA quick_check");
        if (!check.ok()) return failed(sqlite3_extended_errcode(db_));
        rc = check.step();
        if (rc != SQLITE_ROW) return failed(rc);
        if (check.text(0) != "ok") return failed(SQLITE_CORRUPT, "integrity check failed: " + check.text(0));
    }
    {
        Statement probe(db_, "SELECT count(*) FROM assets");
        if (!probe.ok()) return failed(sqlite3_extended_errcode(db_));
        rc = probe.step();
        if (rc != SQLITE_ROW) return failed(rc);
    }
    readOnly_ = mode != OpenMode::readWrite;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) {
        indexDevice_ = uint64_t(st.st_dev);
        indexInode_ = uint64_t(st.st_ino);
    }
    return true;
}

bool PhotoLibrary::indexReplaced() const {
    if (!db_ || readOnly_) return false;
    struct stat st{};
    if (::stat((folder_ / "index.sqlite").c_str(), &st) != 0) return true;
    return uint64_t(st.st_dev) != indexDevice_ || uint64_t(st.st_ino) != indexInode_;
}

// Called with the mutex and the library's lock held: another process rebuilt the index since this
// instance opened it; work on the new one from now on. The caller publishes the new asset list.
std::optional<PhotosError> PhotoLibrary::reopenIfReplaced() {
    if (!indexReplaced()) return std::nullopt;
    std::string error;
    int code = 0;
    if (!openDatabase(OpenMode::readWrite, error, code))
        return makeError(PhotosError::internalError, "the library's index was replaced by another program and could not be reopened: " + error);
    say("the index of " + folder_.string() + " was rebuilt by another program; reopened it");
    std::string loadError;
    auto loaded = loadAssets(loadError);
    if (!loadError.empty()) return makeError(PhotosError::internalError, "could not read the library's index: " + loadError);
    assets_ = std::make_shared<const std::vector<AssetPtr>>(std::move(loaded));
    readDataVersion();
    return std::nullopt;
}

void PhotoLibrary::readDataVersion() {
    Statement version(db_, "PRAGMA data_version");
    if (version.ok() && version.step() == SQLITE_ROW) dataVersion_ = version.integer(0);
}

std::vector<AssetPtr> PhotoLibrary::loadAssets(std::string& error) {
    std::vector<AssetPtr> out;
    if (!db_) return out;
    // The cache grown for opening goes back to its usual size once the assets are read.
    struct UsualCache {
        sqlite3* db;
        int64_t& size;
        ~UsualCache() {
            if (size != 0) exec(db, ("PRAGMA cache_size = " + std::to_string(size)).c_str());
            size = 0;
        }
    } usualCache{db_, usualCacheSize_};
    // Both tables are read in their stored order, which needs no index lookups: resources are
    // given to their assets by identifier afterwards, and put in their recorded order there.
    Statement s(db_,
                "SELECT id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, pixelHeight, "
                "orientation, revision FROM assets");
    Statement r(db_, "SELECT assetId, ord, type, uti, originalFilename, file, size FROM resources");
    if (!r.ok() || !s.ok()) {
        error = sqlite3_errmsg(db_);
        return out;
    }
    // Assets whose row has not changed since the last load are kept as they are.
    const auto before = assets_;
    std::unordered_map<std::string_view, const AssetPtr*> previous;
    previous.reserve(before->size());
    for (const auto& a : *before) previous.emplace(a->localIdentifier, &a);

    std::vector<Asset*> fresh;  // the assets made by this load, which receive their resources
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const std::string_view id = s.view(0);
        const int64_t revision = s.integer(9);
        if (!previous.empty()) {
            if (auto p = previous.find(id); p != previous.end() && (*p->second)->revision == revision) {
                out.push_back(*p->second);
                continue;
            }
        }
        auto a = std::make_shared<Asset>();
        a->localIdentifier = id;
        a->sequence = s.integer(1);
        a->mediaType = static_cast<AssetMediaType>(s.integer(2));
        a->mediaSubtypes = unsigned(s.integer(3));
        if (!s.isNull(4)) a->creationDate = Date{s.real(4)};
        a->isFavorite = s.integer(5) != 0;
        a->pixelWidth = int(s.integer(6));
        a->pixelHeight = int(s.integer(7));
        a->orientation = unsigned(s.integer(8));
        a->revision = revision;
        a->thumbnailFile = thumbnailPath(folder_, a->localIdentifier);
        fresh.push_back(a.get());
        out.push_back(std::move(a));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return out;
    }

    struct Owned {
        uint32_t asset;  // in `fresh`
        int64_t ord;
        uint32_t row;  // in `rows`
    };
    // Resources are mostly stored in their assets' order, so each is first looked for at the asset
    // of the one before it and at the next; a table of the identifiers is made when that misses.
    std::unordered_map<std::string_view, uint32_t> freshById;
    size_t hint = 0;
    auto ownerOf = [&](std::string_view id) -> std::optional<uint32_t> {
        for (size_t k = hint; k < std::min(hint + 2, fresh.size()); ++k)
            if (fresh[k]->localIdentifier == id) return uint32_t(hint = k);
        if (freshById.empty()) {
            freshById.reserve(fresh.size());
            for (uint32_t k = 0; k < fresh.size(); ++k) freshById.emplace(fresh[k]->localIdentifier, k);
        }
        auto it = freshById.find(id);
        if (it == freshById.end()) return std::nullopt;
        return uint32_t(hint = it->second);
    };
    std::vector<Owned> owners;
    std::vector<AssetResource> rows;
    owners.reserve(fresh.size());
    rows.reserve(fresh.size());
    while ((rc = r.step()) == SQLITE_ROW) {
        const auto owner = ownerOf(r.view(0));
        if (!owner) continue;  // an unchanged asset's, or one without its asset row
        owners.push_back({*owner, r.integer(1), uint32_t(rows.size())});
        AssetResource& res = rows.emplace_back();
        res.assetLocalIdentifier = fresh[*owner]->localIdentifier;
        res.type = static_cast<AssetResourceType>(r.integer(2));
        res.uniformTypeIdentifier = r.view(3);
        res.originalFilename = r.view(4);
        res.file = pathInFolder(originals_, r.view(5));
        res.size = uint64_t(r.integer(6));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return out;
    }
    auto byAssetAndOrder = [](const Owned& x, const Owned& y) { return x.asset != y.asset ? x.asset < y.asset : x.ord < y.ord; };
    if (!std::is_sorted(owners.begin(), owners.end(), byAssetAndOrder))
        std::sort(owners.begin(), owners.end(), byAssetAndOrder);
    for (size_t i = 0; i < owners.size();) {
        size_t end = i;
        while (end < owners.size() && owners[end].asset == owners[i].asset) ++end;
        auto& resources = fresh[owners[i].asset]->resources;
        resources.reserve(end - i);
        for (; i < end; ++i) resources.push_back(std::move(rows[owners[i].row]));
    }
    return out;
}

}  // namespace kit
