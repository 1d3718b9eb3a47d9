// Opening a library and repairing what damage or a killed process left: a damaged or lost index
// rebuilt from the asset folders, the folders of adds that never finished recovered or removed,
// and originals that are missing or cut short reported.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // library's queue, so opening is not held up by it.
    auto snapshot = assets_;
    queue_->async([snapshot] { reportDamagedOriginals(*snapshot); });
}

// Builds index rows for every complete asset folder, from its record (.asset.json) when it has
// one, else from what the files tell. Returns false when the index could not be written.
bool PhotoLibrary::rebuildIndexFromFiles() {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (auto& entry : fs::directory_iterator(originals_, ec))
        if (entry.is_directory() && entry.path().filename().string()[0] != '.') folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    int rebuilt = 0, withRecord = 0;
    std::string error;
    if (!exec(db_, "BEGIN IMMEDIATE", &error)) {
        say("could not rebuild the index: " + error);
        return false;
    }
    Statement insertAsset(db_,
                          "INSERT INTO assets(id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, "
                          "pixelHeight, orientation, revision) VALUES(?,?,?,?,?,?,?,?,?,1)");
    Statement insertResource(db_,
                             "INSERT INTO resources(assetId, ord, type, uti, originalFilename, file, size) "
                             "VALUES(?,?,?,?,?,?,?)");
    bool ok = insertAsset.ok() && insertResource.ok();
    for (const auto& folder : folders) {
        if (!ok) break;
        std::vector<fs::path> files;
        for (auto& f : fs::directory_iterator(folder, ec))
            if (f.is_regular_file() && f.path().filename().string()[0] != '.') files.push_back(f.path());
        std::sort(files.begin(), files.end());
        std::optional<AssetRecord> record = readAssetRecord(folder);
        std::string id = identifierFromFolder(folder.filename().string());
        AssetMediaType mediaType = AssetMediaType::unknown;
        int width = 0, height = 0;
        unsigned orientation = 1;
        std::optional<Date> created;
        int ord = 0;
        for (const auto& f : files) {
            std::string name = f.filename().string();
            auto underscore = name.find('_');
            int type = underscore == std::string::npos ? 1 : std::atoi(name.substr(0, underscore).c_str());
            if (type < 1 || type > 9) type = 1;
            std::string original = underscore == std::string::npos ? name : name.substr(underscore + 1);
            std::string uti;
            if (record) {
                if (auto it = record->resources.find(name); it != record->resources.end()) {
                    original = it->second.originalFilename;
                    uti = it->second.uniformTypeIdentifier;
                }
            }
            auto data = readFile(f, DecodeLimits::maxImageFileBytes, nullptr);
            uint64_t size = data ? data->size() : uint64_t(fs::file_size(f, ec));
            auto rtype = static_cast<AssetResourceType>(type);
            Bytes bytes;
            if (data) bytes.assign(data->begin(), data->end());
            if (isPhotoResource(rtype) && (mediaType != AssetMediaType::image || rtype == AssetResourceType::photo)) {
                mediaType = AssetMediaType::image;
                ImageInfo info = readImageInfo(bytes);
                if (info.ok()) {
                    orientation = info.orientation;
                    width = orientation >= 5 ? info.height : info.width;
                    height = orientation >= 5 ? info.width : info.height;
                }
                std::string ignored;
                auto props = readImageProperties(bytes, &ignored);
                if (!created && props.is_object() && props.contains("{Exif}") && props["{Exif}"].is_object() &&
                    props["{Exif}"].contains("DateTimeOriginal") && props["{Exif}"]["DateTimeOriginal"].is_string())
                    created = exifDate(props["{Exif}"]["DateTimeOriginal"].get<std::string>());
            } else if (isVideoResource(rtype) && mediaType == AssetMediaType::unknown) {
                mediaType = AssetMediaType::video;
            } else if (rtype == AssetResourceType::audio && mediaType == AssetMediaType::unknown) {
                mediaType = AssetMediaType::audio;
            }
            if (!created) {
                struct stat st{};
                if (::stat(f.c_str(), &st) == 0) created = Date{double(st.st_mtime)};
            }
            insertResource.bind(1, id);
            insertResource.bind(2, int64_t(ord++));
            insertResource.bind(3, int64_t(type));
            insertResource.bind(4, uti.empty() ? typeIdentifierFor(bytes, original, "") : uti);
            insertResource.bind(5, original);
            insertResource.bind(6, (folder.filename() / name).string());
            insertResource.bind(7, int64_t(size));
            ok = ok && insertResource.step() == SQLITE_DONE;
            insertResource.reset();
        }
        if (ord == 0) continue;
        if (record) {
            ++withRecord;
            created = record->creationDate ? record->creationDate : created;
        }
        insertAsset.bind(1, id);
        insertAsset.bind(2, int64_t(++rebuilt));
        insertAsset.bind(3, int64_t(static_cast<int>(mediaType)));
        insertAsset.bind(4, int64_t(record ? record->mediaSubtypes : 0));
        if (created) insertAsset.bindDouble(5, created->secondsSince1970);
        else insertAsset.bindNull(5);
        insertAsset.bind(6, int64_t(record && record->favorite));
        insertAsset.bind(7, int64_t(width));
        insertAsset.bind(8, int64_t(height));
        insertAsset.bind(9, int64_t(orientation));
        ok = ok && insertAsset.step() == SQLITE_DONE;
        insertAsset.reset();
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

// Called under the exclusive lock with a trustworthy index: no other process is between writing
// an add's files and committing it, so every folder the index does not know is left from an add
// that never committed.
void PhotoLibrary::checkFilesAgainstIndex() {
    std::unordered_set<std::string> known;
    for (const auto& a : *assets_) known.insert(folderFromIdentifier(a->localIdentifier));
    std::error_code ec;
    auto moveToRecovered = [&](const fs::path& from, const std::string& name) -> std::optional<fs::path> {
        fs::path recovered = folder_ / "Recovered" / name;
        for (int n = 2; fs::exists(recovered, ec); ++n) recovered = folder_ / "Recovered" / (name + "-" + std::to_string(n));
        fs::create_directories(recovered.parent_path(), ec);
        if (::rename(from.c_str(), recovered.c_str()) != 0) {
            say("could not move " + from.string() + " to " + recovered.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        return recovered;
    };
    std::vector<fs::directory_entry> entries;
    for (auto& entry : fs::directory_iterator(originals_, ec)) entries.push_back(entry);
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".tmp-", 0) == 0) {
            // Killed while writing an add. With its record and every file whole it is a complete
            // photograph that was never reported as saved: keep it where a person can find it.
            if (isCompleteAssetFolder(entry.path())) {
                if (auto to = moveToRecovered(entry.path(), name.substr(5)))
                    say("found the complete files of an add that did not finish; moved them to " + to->string());
                continue;
            }
            fs::remove_all(entry.path(), ec);
            say("removed the partial files of an add that did not finish (" + name + ")");
            continue;
        }
        if (name.rfind(".trash-", 0) == 0) {
            fs::remove_all(entry.path(), ec);
            say("finished removing a deleted asset (" + name + ")");
            continue;
        }
        if (!entry.is_directory(ec) || known.count(name)) continue;
        if (auto to = moveToRecovered(entry.path(), name))
            say("found the files of an add that was never recorded; moved them to " + to->string());
    }
    // Thumbnail files half written when a process was killed, and those of an add killed before
    // its index row was committed (they are written alongside the originals).
    for (auto& entry : fs::directory_iterator(folder_ / "thumbnails", ec)) {
        const fs::path file = entry.path();
        if (file.filename().string().find(".tmp-") == std::string::npos &&
            (file.extension() != ".jpg" || known.count(file.stem().string())))
            continue;
        std::error_code removeError;
        fs::remove(file, removeError);
    }
    syncFolder(originals_);
}

void PhotoLibrary::reportDamagedOriginals(const std::vector<AssetPtr>& assets) {
    for (const auto& a : assets) {
        for (const auto& r : a->resources) {
            struct stat st{};
            if (::stat(r.file.c_str(), &st) != 0) {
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
}

}  // namespace kit
