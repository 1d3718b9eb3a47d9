// Opening a library and repairing what damage or a killed process left: a damaged or lost index
// rebuilt from the asset folders, the folders of adds that never finished recovered or removed,
// and originals that are missing or cut short reported.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/LibraryInternals.h"
#include "kit/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace kit {

using namespace photos_detail;

namespace {

bool hasAssetFolders(const fs::path& originals) {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(originals, ec))
        if (entry.is_directory(ec) && entry.path().filename().string()[0] != '.') return true;
    return false;
}

// Date from an EXIF "yyyy:MM:dd HH:mm:ss" text, taken as local time.
std::optional<Date> exifDate(const std::string& text) {
    DateComponents c;
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second) != 6)
        return std::nullopt;
    if (c.year < 1900 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return std::nullopt;
    return Calendar::current().date(c);
}

enum class EntryKind { folder, file };

// The entries of `dir` of one kind whose names do not start with a dot, in name order.
std::vector<fs::path> visibleEntries(const fs::path& dir, EntryKind kind) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(dir, ec))
        if ((kind == EntryKind::folder ? entry.is_directory() : entry.is_regular_file()) &&
            entry.path().filename().string()[0] != '.')
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// What an asset folder's files (and its record, when it has one) tell of the asset: its index
// row and those of its resources, in file name order.
struct RebuiltAsset {
    struct Resource {
        int type = 1;
        std::string uti, originalFilename, file;
        uint64_t size = 0;
    };
    std::string id;
    AssetMediaType mediaType = AssetMediaType::unknown;
    unsigned mediaSubtypes = 0;
    bool favorite = false;
    bool hasRecord = false;
    int width = 0, height = 0;
    unsigned orientation = 1;
    std::optional<Date> created;
    std::vector<Resource> resources;
};

// A photograph's size, orientation and, for the first that has one, its EXIF date; the first
// resource of a kind settles the asset's media type, a photograph over any other.
void noteContents(RebuiltAsset& asset, AssetResourceType type, const Bytes& bytes) {
    if (isPhotoResource(type) && (asset.mediaType != AssetMediaType::image || type == AssetResourceType::photo)) {
        asset.mediaType = AssetMediaType::image;
        ImageInfo info = readImageInfo(bytes);
        if (info.ok()) {
            asset.orientation = info.orientation;
            asset.width = asset.orientation >= 5 ? info.height : info.width;
            asset.height = asset.orientation >= 5 ? info.width : info.height;
        }
        std::string ignored;
        auto props = readImageProperties(bytes, &ignored);
        if (!asset.created && props.is_object() && props.contains("{Exif}") && props["{Exif}"].is_object() &&
            props["{Exif}"].contains("DateTimeOriginal") && props["{Exif}"]["DateTimeOriginal"].is_string())
            asset.created = exifDate(props["{Exif}"]["DateTimeOriginal"].get<std::string>());
    } else if (isVideoResource(type) && asset.mediaType == AssetMediaType::unknown) {
        asset.mediaType = AssetMediaType::video;
    } else if (type == AssetResourceType::audio && asset.mediaType == AssetMediaType::unknown) {
        asset.mediaType = AssetMediaType::audio;
    }
}

// One resource file, named "<type>_<original name>": its row, with the original name and type
// identifier from the record when it lists the file. A date the contents do not give comes from
// the file's modification time.
void addResourceFile(RebuiltAsset& asset, const fs::path& file, const std::optional<AssetRecord>& record) {
    std::string name = file.filename().string();
    auto underscore = name.find('_');
    RebuiltAsset::Resource row;
    row.type = underscore == std::string::npos ? 1 : std::atoi(name.substr(0, underscore).c_str());
    if (row.type < 1 || row.type > 9) row.type = 1;
    row.originalFilename = underscore == std::string::npos ? name : name.substr(underscore + 1);
    if (record) {
        if (auto it = record->resources.find(name); it != record->resources.end()) {
            row.originalFilename = it->second.originalFilename;
            row.uti = it->second.uniformTypeIdentifier;
        }
    }
    std::error_code ec;
    auto data = readFile(file, DecodeLimits::maxImageFileBytes, nullptr);
    row.size = data ? data->size() : uint64_t(fs::file_size(file, ec));
    Bytes bytes;
    if (data) bytes.assign(data->begin(), data->end());
    noteContents(asset, static_cast<AssetResourceType>(row.type), bytes);
    if (!asset.created) {
        struct stat st{};
        if (::stat(file.c_str(), &st) == 0) asset.created = Date{double(st.st_mtime)};
    }
    if (row.uti.empty()) row.uti = typeIdentifierFor(bytes, row.originalFilename, "");
    row.file = (file.parent_path().filename() / name).string();
    asset.resources.push_back(std::move(row));
}

RebuiltAsset readAssetFolder(const fs::path& folder) {
    RebuiltAsset asset;
    asset.id = identifierFromFolder(folder.filename().string());
    std::optional<AssetRecord> record = readAssetRecord(folder);
    for (const auto& file : visibleEntries(folder, EntryKind::file)) addResourceFile(asset, file, record);
    if (record) {
        asset.hasRecord = true;
        asset.mediaSubtypes = record->mediaSubtypes;
        asset.favorite = record->favorite;
        if (record->creationDate) asset.created = record->creationDate;
    }
    return asset;
}

// The two statements that write a rebuilt asset's rows inside the rebuild's transaction.
class IndexRows {
public:
    explicit IndexRows(sqlite3* db)
        : asset_(db,
                 "INSERT INTO assets(id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, "
                 "pixelHeight, orientation, revision) VALUES(?,?,?,?,?,?,?,?,?,1)"),
          resource_(db,
                    "INSERT INTO resources(assetId, ord, type, uti, originalFilename, file, size) "
                    "VALUES(?,?,?,?,?,?,?)") {}
    bool ok() const { return asset_.ok() && resource_.ok(); }

    // The resources' rows, then the asset's at position `seq`; false at the first that fails.
    bool insert(const RebuiltAsset& a, int seq) {
        int64_t ord = 0;
        for (const auto& r : a.resources) {
            resource_.bind(1, a.id);
            resource_.bind(2, ord++);
            resource_.bind(3, int64_t(r.type));
            resource_.bind(4, r.uti);
            resource_.bind(5, r.originalFilename);
            resource_.bind(6, r.file);
            resource_.bind(7, int64_t(r.size));
            bool done = resource_.step() == SQLITE_DONE;
            resource_.reset();
            if (!done) return false;
        }
        asset_.bind(1, a.id);
        asset_.bind(2, int64_t(seq));
        asset_.bind(3, int64_t(static_cast<int>(a.mediaType)));
        asset_.bind(4, int64_t(a.mediaSubtypes));
        if (a.created) asset_.bindDouble(5, a.created->secondsSince1970);
        else asset_.bindNull(5);
        asset_.bind(6, int64_t(a.favorite));
        asset_.bind(7, int64_t(a.width));
        asset_.bind(8, int64_t(a.height));
        asset_.bind(9, int64_t(a.orientation));
        bool done = asset_.step() == SQLITE_DONE;
        asset_.reset();
        return done;
    }

private:
    Statement asset_;
    Statement resource_;
};

}  // namespace

void PhotoLibrary::openIndex() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(originals_, ec);
    fs::path index = folder_ / "index.sqlite";
    fs::path lockFile = folder_ / ".lock";
    lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) lockFd_ = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);

    // Opening and every repair run under the exclusive lock (see PhotoLibrary.h).
    LibraryLock exclusive(lockFd_, LOCK_EX);
    if (lockFd_ >= 0 && !exclusive.held()) {
        openError_ = "the library at " + folder_.string() + " is busy: " + exclusive.error();
        say(openError_);
        return;
    }
    const bool mayRepair = exclusive.held() && ::access(folder_.c_str(), W_OK) == 0;

    struct stat st{};
    const bool indexExisted = ::stat(index.c_str(), &st) == 0;
    const bool indexWasEmpty = !indexExisted || st.st_size == 0;
    std::string error;
    int code = 0;
    bool opened = openDatabase(OpenMode::readWrite, error, code);
    bool trustworthy = true;  // the index lists every committed asset
    if (!opened && isDamage(code) && mayRepair && ::access(index.c_str(), W_OK) == 0) {
        say("the index " + index.string() + " is damaged (" + error +
            "); it has been moved aside and will be rebuilt from the original files");
        closeDatabase();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path p = folder_ / (std::string("index.sqlite") + suffix);
            if (fs::exists(p)) moveAside(p);
        }
        opened = openDatabase(OpenMode::readWrite, error, code);
        if (opened) trustworthy = rebuildIndexFromFiles();
    } else if (opened && indexWasEmpty && mayRepair && hasAssetFolders(originals_)) {
        say("the index " + index.string() + (indexExisted ? " is empty" : " is missing") +
            " but the library holds photographs; rebuilding it from the original files");
        trustworthy = rebuildIndexFromFiles();
    } else if (opened && indexWasEmpty && !mayRepair && hasAssetFolders(originals_)) {
        trustworthy = false;
    }
    if (!opened) {
        std::string why = isBusy(code) ? "busy: another program holds its index (" + error + ")" : error;
        std::string readOnlyError;
        int readOnlyCode = 0;
        if (openDatabase(OpenMode::readOnly, readOnlyError, readOnlyCode) ||
            openDatabase(OpenMode::immutable, readOnlyError, readOnlyCode)) {
            openError_ = "it can only be read (" + why + ")";
            say("the library at " + folder_.string() + " can only be read (" + why +
                "); photographs cannot be added or changed");
        } else {
            openError_ = "the library at " + folder_.string() + " cannot be opened: " + why;
            say(openError_);
            closeDatabase();
            return;
        }
    }
    readDataVersion();
    std::string loadError;
    auto loaded = loadAssets(loadError);
    if (!loadError.empty()) say("could not read the index: " + loadError);
    assets_ = std::make_shared<const std::vector<AssetPtr>>(std::move(loaded));
    fault("indexLoaded");
    if (!readOnly_ && mayRepair && trustworthy && loadError.empty()) checkFilesAgainstIndex();
    // Checking every original takes a while in a large library and only reports: it runs on the
    // library's queue, so opening is not held up by it. It ends with the instance, so that closing
    // is not held up either: what it had still to say about a library closed meanwhile is said by
    // the library's next opening.
    auto snapshot = assets_;
    queue_->async([snapshot, originals = originals_, closed = closed_] { reportDamagedOriginals(*snapshot, originals, *closed); });
}

// Builds index rows for every complete asset folder, from its record (.asset.json) when it has
// one, else from what the files tell. Returns false when the index could not be written.
bool PhotoLibrary::rebuildIndexFromFiles() {
    std::string error;
    if (!exec(db_, "BEGIN IMMEDIATE", &error)) {
        say("could not rebuild the index: " + error);
        return false;
    }
    IndexRows rows(db_);
    bool ok = rows.ok();
    int rebuilt = 0, withRecord = 0;
    for (const auto& folder : visibleEntries(originals_, EntryKind::folder)) {
        if (!ok) break;
        RebuiltAsset asset = readAssetFolder(folder);
        if (asset.resources.empty()) continue;
        if (asset.hasRecord) ++withRecord;
        ok = rows.insert(asset, ++rebuilt);
    }
    if (!ok || !exec(db_, "COMMIT", &error)) {
        if (error.empty()) error = sqliteError(db_, sqlite3_extended_errcode(db_));
        exec(db_, "ROLLBACK");
        say("could not rebuild the index: " + error);
        return false;
    }
    std::string note = withRecord == rebuilt ? ""
                       : " (" + std::to_string(rebuilt - withRecord) +
                             " without a stored record: their favourite marks could not be recovered)";
    say("rebuilt the index from the original files: " + std::to_string(rebuilt) + " assets recovered" + note);
    return true;
}

namespace {

// Calls `each(name, isFolder)` for every entry of `dir` but "." and "..", without making a path of
// each: a library's originals folder holds an entry for every asset. `isFolder` follows a
// symbolic link, as fs::directory_entry::is_directory does, and asks the file system only when
// the listing does not tell.
template <class Each>
void forEachEntry(const fs::path& dir, Each each) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        auto isFolder = [&] {
            if (e->d_type == DT_DIR) return true;
            if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
            struct stat st{};
            return ::fstatat(::dirfd(listing), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        };
        each(name, isFolder);
    }
    ::closedir(listing);
}

}  // namespace

// Called under the exclusive lock with a trustworthy index: no other process is between writing
// an add's files and committing it, so every folder the index does not know is left from an add
// that never committed.
void PhotoLibrary::checkFilesAgainstIndex() {
    // The asset folders the index knows, as views of the identifiers (which start with the
    // folder's name): one lookup for every entry of the listing.
    std::unordered_set<std::string_view> known;
    known.reserve(assets_->size());
    for (const auto& a : *assets_) {
        const std::string_view id = a->localIdentifier;
        known.insert(id.substr(0, id.find('/')));
    }
    auto isKnown = [&](std::string_view folder) { return !folder.empty() && known.count(folder); };

    std::error_code ec;
    bool changed = false;  // an entry of originals/ was moved or removed
    auto moveToRecovered = [&](const fs::path& from, const std::string& name) -> std::optional<fs::path> {
        fs::path recovered = folder_ / "Recovered" / name;
        for (int n = 2; fs::exists(recovered, ec); ++n) recovered = folder_ / "Recovered" / (name + "-" + std::to_string(n));
        fs::create_directories(recovered.parent_path(), ec);
        if (::rename(from.c_str(), recovered.c_str()) != 0) {
            say("could not move " + from.string() + " to " + recovered.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        changed = true;
        return recovered;
    };
    // The listing only picks out what is left over (few or none); it is dealt with once listed.
    std::vector<std::string> leftOver;
    forEachEntry(originals_, [&](std::string_view name, auto isFolder) {
        if (name.starts_with(".tmp-") || name.starts_with(".trash-") || (!isKnown(name) && isFolder()))
            leftOver.emplace_back(name);
    });
    for (const auto& name : leftOver) {
        const fs::path entry = originals_ / name;
        if (name.rfind(".tmp-", 0) == 0) {
            // Killed while writing an add. With its record and every file whole it is a complete
            // photograph that was never reported as saved: keep it where a person can find it.
            if (isCompleteAssetFolder(entry)) {
                if (auto to = moveToRecovered(entry, name.substr(5)))
                    say("found the complete files of an add that did not finish; moved them to " + to->string());
                continue;
            }
            fs::remove_all(entry, ec);
            changed = true;
            say("removed the partial files of an add that did not finish (" + name + ")");
            continue;
        }
        if (name.rfind(".trash-", 0) == 0) {
            fs::remove_all(entry, ec);
            changed = true;
            say("finished removing a deleted asset (" + name + ")");
            continue;
        }
        if (auto to = moveToRecovered(entry, name))
            say("found the files of an add that was never recorded; moved them to " + to->string());
    }
    // Thumbnail files half written when a process was killed, and those of an add killed before
    // its index row was committed (they are written alongside the originals).
    const fs::path thumbnails = folder_ / "thumbnails";
    std::vector<std::string> stale;
    forEachEntry(thumbnails, [&](std::string_view name, auto) {
        // As fs::path splits a file name: the extension from its last dot, unless that is its first.
        const size_t dot = name.rfind('.');
        const bool hasExtension = dot != std::string_view::npos && dot != 0;
        const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
        const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
        if (name.find(".tmp-") == std::string_view::npos && (extension != ".jpg" || isKnown(stem))) return;
        stale.emplace_back(name);
    });
    for (const auto& name : stale) {
        std::error_code removeError;
        fs::remove(thumbnails / name, removeError);
    }
    // What this opening moved or removed is made lasting; a folder it left alone needs no flush.
    if (changed) syncFolder(originals_);
}

// Stats each original relative to the originals folder, which spares the file system walking
// the library's own path again for every file.
void PhotoLibrary::reportDamagedOriginals(const std::vector<AssetPtr>& assets, const fs::path& originals,
                                          const std::atomic<bool>& closed) {
    const int folder = ::open(originals.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string& prefix = originals.native();
    for (const auto& a : assets) {
        if (closed.load(std::memory_order_relaxed)) break;
        for (const auto& r : a->resources) {
            const std::string& path = r.file.native();
            const bool inside = folder >= 0 && path.size() > prefix.size() + 1 && path.compare(0, prefix.size(), prefix) == 0 &&
                                path[prefix.size()] == '/';
            struct stat st{};
            const int statted = inside ? ::fstatat(folder, path.c_str() + prefix.size() + 1, &st, 0) : ::stat(path.c_str(), &st);
            if (statted != 0) {
                // Only a file that is not there is missing; one behind a folder without permission is not.
                const int err = errno;
                say("the original file " + r.file.string() + " of asset " + a->localIdentifier +
                    (err == ENOENT || err == ENOTDIR ? std::string(" is missing") : " cannot be read (" + std::string(std::strerror(err)) + ")"));
            } else if (uint64_t(st.st_size) != r.size) {
                say("the original file " + r.file.string() + " of asset " + a->localIdentifier + " is damaged (" +
                    std::to_string(st.st_size) + " of " + std::to_string(r.size) + " bytes)");
            }
        }
    }
    if (folder >= 0) ::close(folder);
}

}  // namespace kit
