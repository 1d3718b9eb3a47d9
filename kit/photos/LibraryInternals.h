#pragma once
// What the parts of the photo library share, internal to the photos module: its console line and
// errors, the SQLite statement wrapper, the lock that processes sharing a library take, the names
// an asset's files have on disk, and the steps of writing a new asset's files. The library's
// contract (what lands whole, what a rebuild keeps, how processes share a library) is in
// PhotoLibrary.h; which file does what is listed there too.
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/graphics/Bitmap.h"
#include "kit/photos/Asset.h"
#include "kit/photos/ChangeRequest.h"
#include "kit/photos/PhotosTypes.h"

namespace kit::photos_detail {

// ---------------------------------------------------------------------------------------------
// Console and errors

// Every line the library prints starts "Photo library: ".
inline void say(const std::string& line) { print("Photo library: " + line); }

inline PhotosError makeError(int code, std::string text) { return PhotosError{code, std::move(text)}; }

// A failed system call as an error: a full disk or quota is "not enough space", anything else
// internal; with the OS's own words unless `addOSText` is false (the text already has them).
inline PhotosError ioError(const std::string& what, int err, bool addOSText = true) {
    return makeError(err == ENOSPC || err == EDQUOT ? PhotosError::notEnoughSpace : PhotosError::internalError,
                     addOSText ? what + ": " + std::strerror(err) : what);
}

// A number of seconds as a person reads it in a message ("10 s", "0.5 s").
inline std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// The index (SQLite)

// RAII for one prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    sqlite3_stmt* get() { return stmt_; }
    void bind(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.c_str(), int(s.size()), SQLITE_TRANSIENT); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bindDouble(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string text(int i) {
        auto p = sqlite3_column_text(stmt_, i);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    // The column's text as `text` reads it, without a copy: valid until the next step or reset.
    std::string_view view(int i) {
        auto p = sqlite3_column_text(stmt_, i);
        return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
    }
    int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }
    double real(int i) { return sqlite3_column_double(stmt_, i); }
    bool isNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Runs SQL without results; on failure `error` (when given) holds SQLite's message.
bool exec(sqlite3* db, const char* sql, std::string* error = nullptr);

// SQLite's text for a failure, with the OS's own words when the OS caused it.
std::string sqliteError(sqlite3* db, int rc);

// Only these say the index file itself is damaged; every other failure (busy, locked, I/O, full,
// permissions) says nothing about its contents and never leads to a repair.
inline bool isDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }
inline bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }
// The library's error code for a failed write of the index: a full disk is "not enough space".
inline int errorCodeFor(int rc) {
    return (rc & 0xff) == SQLITE_FULL ? PhotosError::notEnoughSpace : PhotosError::internalError;
}

// The library's lock file held in one mode (LOCK_SH or LOCK_EX) for the lifetime of the object,
// after waiting for it at most PhotoLibrary::busyTimeoutSeconds.
class LibraryLock {
public:
    LibraryLock(int fd, int mode);
    ~LibraryLock() { release(); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    bool held() const { return held_; }
    const std::string& error() const { return error_; }
    void release();

private:
    int fd_;
    bool held_ = false;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------
// Names on disk: originals/<folder>/<type>_<name> for an asset "<folder>/L0/001", its record
// originals/<folder>/.asset.json, its thumbnail thumbnails/<folder>.jpg.

inline std::string identifierFromFolder(const std::string& folderName) { return folderName + "/L0/001"; }
inline std::string folderFromIdentifier(const std::string& id) { return id.substr(0, id.find('/')); }

// `folder / name`, the same path, built as one text and split once: a library lists thousands of
// these, and every `/` on a path copies and splits its parts again.
inline std::filesystem::path pathInFolder(const std::filesystem::path& folder, std::string_view name) {
    // An empty or absolute name is left to the operator, whose rules (a trailing separator, the
    // name replacing the folder) are what it must mean.
    if (name.empty() || name.front() == '/' || folder.empty()) return folder / name;
    std::string text;
    text.reserve(folder.native().size() + 1 + name.size());
    text = folder.native();
    if (text.back() != '/') text += '/';
    text += name;
    return std::filesystem::path(std::move(text));
}

inline std::filesystem::path thumbnailPath(const std::filesystem::path& library, std::string_view id) {
    std::string name = "thumbnails/";
    name += id.substr(0, id.find('/'));
    name += ".jpg";
    return pathInFolder(library, name);
}

// Each asset folder holds a record of what the index knows about the asset and cannot read from
// the files: so that a rebuilt index keeps creation dates, favourite marks and subtypes, and so
// that a folder left by an interrupted add can be told complete (every file whole) or not.
inline constexpr const char* kRecordName = ".asset.json";

// The name a resource's file gets in its asset's folder: its type, a number `n` when the folder
// holds another of that name (from 2), and the original's name made safe and short enough.
std::string diskNameFor(AssetResourceType type, int n, const std::string& original);

inline bool isPhotoResource(AssetResourceType t) {
    return t == AssetResourceType::photo || t == AssetResourceType::alternatePhoto ||
           t == AssetResourceType::fullSizePhoto || t == AssetResourceType::adjustmentBasePhoto;
}
inline bool isVideoResource(AssetResourceType t) {
    return t == AssetResourceType::video || t == AssetResourceType::fullSizeVideo || t == AssetResourceType::pairedVideo;
}

// The type identifier of a resource: `given` when set, else from the data, else from the file name.
std::string typeIdentifierFor(const Bytes& data, const std::string& filename, const std::string& given);

// ---------------------------------------------------------------------------------------------
// Files

// Writes `data` to a new file and flushes it to the disk.
std::optional<PhotosError> writeSynced(const std::filesystem::path& path, const Bytes& data);
// Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
void syncFolder(const std::filesystem::path& folder);

// An asset's record (.asset.json) as written, and as read back.
std::string assetRecordText(const Asset& asset);

struct RecordedResource {
    std::string originalFilename;
    std::string uniformTypeIdentifier;
    uint64_t size = 0;
};

struct AssetRecord {
    std::optional<Date> creationDate;
    bool favorite = false;
    unsigned mediaSubtypes = 0;
    std::map<std::string, RecordedResource> resources;  // by file name in the folder
};

// The folder's record, or none when it has none or it cannot be read as one.
std::optional<AssetRecord> readAssetRecord(const std::filesystem::path& folder);
// A folder whose record is there and whose every recorded file is there at its full size.
bool isCompleteAssetFolder(const std::filesystem::path& folder);

// A new asset, read and checked, before anything of it is written.
struct PreparedResource {
    AssetResource resource;
    Bytes data;                           // the resource in memory (photographs, RAW files) ...
    std::shared_ptr<RegularFile> source;  // ... or the file it is copied from (videos, audio)
    std::string diskName;
    Bitmap small;  // the photograph decoded at thumbnail size when checking it, else empty
};

struct PreparedAsset {
    std::shared_ptr<Asset> asset;
    std::vector<PreparedResource> resources;
    std::string folderName;
};

// Reads every resource of a requested asset and checks it (an image decoded whole, a video or
// sound by its header, sizes against DecodeLimits); names its files. The request's bytes are
// taken, not copied. Nothing is written.
std::optional<PhotosError> prepareNewAsset(AssetCreationRequest& request, const std::filesystem::path& originals,
                                           PreparedAsset& prepared);

// The asset folders a change has moved into place; removed again when the object goes unless
// the change was recorded in the index (`keep`).
class PlacedFolders {
public:
    explicit PlacedFolders(std::filesystem::path originals) : originals_(std::move(originals)) {}
    ~PlacedFolders();
    PlacedFolders(const PlacedFolders&) = delete;
    PlacedFolders& operator=(const PlacedFolders&) = delete;
    void add(std::filesystem::path folder) { folders_.push_back(std::move(folder)); }
    bool empty() const { return folders_.empty(); }
    void keep() { folders_.clear(); }

private:
    std::filesystem::path originals_;
    std::vector<std::filesystem::path> folders_;
};

// Writes a new asset's files and record into originals/.tmp-<folder>/, flushed, and renames it to
// originals/<folder>/. `stopsAt("folderWritten")` true fails it just before the rename (tests).
// On failure nothing of this asset is left.
std::optional<PhotosError> writeAssetFolder(const PreparedAsset& prepared, const std::filesystem::path& originals,
                                            const std::function<bool(const std::string&)>& stopsAt,
                                            PlacedFolders& placed);

// The thumbnails of an add, each encoded and written as a task on a global queue while the add's
// originals are flushed and its index row committed, so that its flushes overlap theirs instead
// of following them. Thumbnails are derived data: one that could not be written only costs
// speed. Unless the add finished, they are removed again once their writers are done.
class ThumbnailWrites {
public:
    ThumbnailWrites() = default;
    ThumbnailWrites(const ThumbnailWrites&) = delete;
    ThumbnailWrites& operator=(const ThumbnailWrites&) = delete;
    // Starts the thumbnail of each new photograph, from its small decode (large photographs only:
    // small ones decode fast anyway). The assets learn their thumbnail file. `prepared` must
    // outlive this object.
    void start(std::vector<PreparedAsset>& prepared, const std::filesystem::path& library);
    // The add is recorded: waits for the writers and keeps what they wrote.
    void finish();
    ~ThumbnailWrites();

private:
    void wait();
    std::vector<std::filesystem::path> files_;
    std::vector<DispatchTask<void>> writers_;
};

}  // namespace kit::photos_detail
