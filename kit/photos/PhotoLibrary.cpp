#include "kit/photos/PhotoLibrary.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/UTType.h"

namespace fs = std::filesystem;

namespace kit {
namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS assets("
    " id TEXT PRIMARY KEY, seq INTEGER NOT NULL, mediaType INTEGER NOT NULL, mediaSubtypes INTEGER NOT NULL,"
    " creationDate REAL, favorite INTEGER NOT NULL, pixelWidth INTEGER NOT NULL, pixelHeight INTEGER NOT NULL,"
    " orientation INTEGER NOT NULL, revision INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS resources("
    " assetId TEXT NOT NULL, ord INTEGER NOT NULL, type INTEGER NOT NULL, uti TEXT NOT NULL,"
    " originalFilename TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL, PRIMARY KEY(assetId, ord));";

void say(const std::string& line) { print("Photo library: " + line); }

PhotosError makeError(int code, std::string text) { return PhotosError{code, std::move(text)}; }

PhotosError ioError(const std::string& what, int err) {
    return makeError(err == ENOSPC || err == EDQUOT ? PhotosError::notEnoughSpace : PhotosError::internalError,
                     what + ": " + std::strerror(err));
}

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
    int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }
    double real(int i) { return sqlite3_column_double(stmt_, i); }
    bool isNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

bool exec(sqlite3* db, const char* sql, std::string* error = nullptr) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK && error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

// Writes `data` to a new file and flushes it to the disk.
std::optional<PhotosError> writeSynced(const fs::path& path, const Bytes& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return ioError("could not create " + path.string(), errno);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return ioError("could not write " + path.string(), err);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return ioError("could not flush " + path.string(), err);
    }
    if (::close(fd) != 0) return ioError("could not close " + path.string(), errno);
    return std::nullopt;
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::optional<Bytes> readBytes(const fs::path& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

// A file name safe to keep on disk: no folders, no control characters.
std::string safeName(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    if (name.empty() || name == "." || name == "..") name = "resource";
    return name;
}

bool isPhotoResource(AssetResourceType t) {
    return t == AssetResourceType::photo || t == AssetResourceType::alternatePhoto ||
           t == AssetResourceType::fullSizePhoto || t == AssetResourceType::adjustmentBasePhoto;
}
bool isVideoResource(AssetResourceType t) {
    return t == AssetResourceType::video || t == AssetResourceType::fullSizeVideo || t == AssetResourceType::pairedVideo;
}

std::string identifierFromFolder(const std::string& folderName) { return folderName + "/L0/001"; }
std::string folderFromIdentifier(const std::string& id) { return id.substr(0, id.find('/')); }

// The type identifier of a resource: from the options, the data, or the file name.
std::string typeIdentifierFor(const Bytes& data, const std::string& filename, const std::string& given) {
    if (!given.empty()) return given;
    auto format = sniffImageFormat(data.data(), data.size());
    if (format == ImageFormat::jpeg) return UTType::jpeg().identifier();
    if (format == ImageFormat::png) return UTType::png().identifier();
    auto ext = fs::path(filename).extension().string();
    if (auto t = UTType::fromFilenameExtension(ext)) return t->identifier();
    if (format == ImageFormat::raw) return UTType::rawImage().identifier();
    return "public.data";
}

// Date from an EXIF "yyyy:MM:dd HH:mm:ss" text, taken as local time.
std::optional<Date> exifDate(const std::string& text) {
    DateComponents c;
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second) != 6)
        return std::nullopt;
    if (c.year < 1900 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return std::nullopt;
    return Calendar::current().date(c);
}

fs::path thumbnailPath(const fs::path& library, const std::string& id) {
    return library / "thumbnails" / (folderFromIdentifier(id) + ".jpg");
}

// The short side a stored thumbnail has at least: enough for grid cells and quick previews.
constexpr int kThumbnailShortSide = 360;

// Writes the upright thumbnail of a large photograph (nothing for small ones, which decode fast
// anyway). Thumbnails are derived data: a failure only costs speed later.
void writeThumbnail(const fs::path& file, const Bytes& original, unsigned orientation) {
    ImageInfo info = readImageInfo(original);
    if (!info.ok() || info.format == ImageFormat::png || std::min(info.width, info.height) < 2 * kThumbnailShortSide) return;
    DecodeResult small = decodeImage(original, kThumbnailShortSide, kThumbnailShortSide);
    if (!small.ok()) return;
    EncodeResult jpeg = encodeJPEG(orientedBitmap(small.bitmap, orientation), 0.85);
    if (!jpeg.ok()) return;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    writeFileAtomically(file, std::string(jpeg.data.begin(), jpeg.data.end()));
}

struct PreparedResource {
    AssetResource resource;
    Bytes data;
    std::string diskName;
};

struct PreparedAsset {
    std::shared_ptr<Asset> asset;
    std::vector<PreparedResource> resources;
    std::string folderName;
};

std::mutex sharedMutex;
std::shared_ptr<PhotoLibrary>& sharedSlot() {
    static std::shared_ptr<PhotoLibrary> library;
    return library;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation, opening and repair

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) {
        slot = open(AppHome::path() / "Library");
        slot->checksAuthorization_ = true;
    }
    return slot;
}

void PhotoLibrary::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedSlot().reset();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const fs::path& folder) {
    initializeImageMetadata();
    auto library = std::shared_ptr<PhotoLibrary>(new PhotoLibrary(folder));
    library->openIndex();
    return library;
}

PhotoLibrary::PhotoLibrary(fs::path folder)
    : folder_(std::move(folder)),
      originals_(folder_ / "originals"),
      queue_(DispatchQueue::make("com.velmora.photos.library", QoS::userInitiated)),
      assets_(std::make_shared<const std::vector<AssetPtr>>()) {
    confirmation_ = [](const std::vector<AssetPtr>&, std::function<void(bool)> answer) {
        answer(SimulatedDevice::shared().flag("confirmDeletion"));
    };
}

PhotoLibrary::~PhotoLibrary() {
    closeDatabase();
    if (lockFd_ >= 0) ::close(lockFd_);
}

void PhotoLibrary::closeDatabase() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool PhotoLibrary::openDatabase(bool readOnly, std::string& error) {
    closeDatabase();
    fs::path file = folder_ / "index.sqlite";
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A folder that cannot be written cannot hold the index's shared-memory file either: read it
    // as an unchanging file then.
    std::string name = readOnly ? "file:" + file.string() + "?immutable=1" : file.string();
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        closeDatabase();
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (!readOnly && !exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", &error)) return false;
    if (!readOnly && !exec(db_, kSchema, &error)) return false;
    Statement check(db_, "PRAGMA quick_check");
    if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != "ok") {
        error = check.ok() ? "integrity check failed" : sqlite3_errmsg(db_);
        return false;
    }
    Statement probe(db_, "SELECT count(*) FROM assets");
    if (!probe.ok() || probe.step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    readOnly_ = readOnly;
    return true;
}

void PhotoLibrary::openIndex() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(originals_, ec);
    lockFd_ = ::open((folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    std::string error;
    bool opened = openDatabase(false, error);
    if (!opened && fs::exists(folder_ / "index.sqlite") && ::access(folder_.c_str(), W_OK) == 0 &&
        ::access((folder_ / "index.sqlite").c_str(), W_OK) == 0) {
        say("the index " + (folder_ / "index.sqlite").string() + " is damaged (" + error +
            "); it has been moved aside and will be rebuilt from the original files");
        closeDatabase();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path p = folder_ / (std::string("index.sqlite") + suffix);
            if (fs::exists(p)) moveAside(p);
        }
        opened = openDatabase(false, error);
        if (opened) rebuildIndexFromFiles();
    }
    if (!opened) {
        std::string readOnlyError;
        if (openDatabase(true, readOnlyError)) {
            say("the library at " + folder_.string() + " can only be read (" + error +
                "); photographs cannot be added or changed");
        } else {
            say("the library at " + folder_.string() + " cannot be opened: " + error);
            closeDatabase();
            return;
        }
    }
    Statement version(db_, "PRAGMA data_version");
    if (version.ok() && version.step() == SQLITE_ROW) dataVersion_ = version.integer(0);
    std::string loadError;
    auto loaded = loadAssets(loadError);
    if (!loadError.empty()) say("could not read the index: " + loadError);
    assets_ = std::make_shared<const std::vector<AssetPtr>>(std::move(loaded));
    if (!readOnly_) checkFilesAgainstIndex();
}

std::vector<AssetPtr> PhotoLibrary::loadAssets(std::string& error) {
    std::vector<AssetPtr> out;
    if (!db_) return out;
    std::unordered_map<std::string, AssetPtr> previous;
    for (const auto& a : *assets_) previous[a->localIdentifier] = a;

    // Both queries are ordered by asset identifier, so resources are matched to their asset by a
    // single merge pass.
    Statement r(db_,
                "SELECT assetId, type, uti, originalFilename, file, size FROM resources ORDER BY assetId, ord");
    Statement s(db_,
                "SELECT id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, pixelHeight, "
                "orientation, revision FROM assets ORDER BY id");
    if (!r.ok() || !s.ok()) {
        error = sqlite3_errmsg(db_);
        return out;
    }
    int rrc = r.step();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        std::string id = s.text(0);
        std::vector<AssetResource> resources;
        while (rrc == SQLITE_ROW) {
            std::string owner = r.text(0);
            if (owner > id) break;
            if (owner == id) {
                AssetResource res;
                res.assetLocalIdentifier = std::move(owner);
                res.type = static_cast<AssetResourceType>(r.integer(1));
                res.uniformTypeIdentifier = r.text(2);
                res.originalFilename = r.text(3);
                res.file = originals_ / r.text(4);
                res.size = uint64_t(r.integer(5));
                resources.push_back(std::move(res));
            }
            rrc = r.step();
        }
        int64_t revision = s.integer(9);
        auto p = previous.find(id);
        if (p != previous.end() && p->second->revision == revision) {
            out.push_back(p->second);
            continue;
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
        a->resources = std::move(resources);
        a->thumbnailFile = thumbnailPath(folder_, id);
        out.push_back(std::move(a));
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    return out;
}

// Builds index rows for every complete asset folder. Favourite flags cannot be recovered.
void PhotoLibrary::rebuildIndexFromFiles() {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (auto& entry : fs::directory_iterator(originals_, ec))
        if (entry.is_directory() && entry.path().filename().string()[0] != '.') folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    int rebuilt = 0;
    exec(db_, "BEGIN IMMEDIATE");
    Statement insertAsset(db_,
                          "INSERT INTO assets(id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, "
                          "pixelHeight, orientation, revision) VALUES(?,?,?,?,?,0,?,?,?,1)");
    Statement insertResource(db_,
                             "INSERT INTO resources(assetId, ord, type, uti, originalFilename, file, size) "
                             "VALUES(?,?,?,?,?,?,?)");
    for (const auto& folder : folders) {
        std::vector<fs::path> files;
        for (auto& f : fs::directory_iterator(folder, ec))
            if (f.is_regular_file()) files.push_back(f.path());
        std::sort(files.begin(), files.end());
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
            auto data = readBytes(f);
            if (!data) continue;
            auto rtype = static_cast<AssetResourceType>(type);
            if (isPhotoResource(rtype) && (mediaType != AssetMediaType::image || rtype == AssetResourceType::photo)) {
                mediaType = AssetMediaType::image;
                ImageInfo info = readImageInfo(*data);
                if (info.ok()) {
                    orientation = info.orientation;
                    width = orientation >= 5 ? info.height : info.width;
                    height = orientation >= 5 ? info.width : info.height;
                }
                std::string ignored;
                auto props = readImageProperties(*data, &ignored);
                if (props.is_object() && props.contains("{Exif}") && props["{Exif}"].contains("DateTimeOriginal"))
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
            insertResource.bind(4, typeIdentifierFor(*data, original, ""));
            insertResource.bind(5, original);
            insertResource.bind(6, (folder.filename() / name).string());
            insertResource.bind(7, int64_t(data->size()));
            insertResource.step();
            insertResource.reset();
        }
        if (ord == 0) continue;
        insertAsset.bind(1, id);
        insertAsset.bind(2, int64_t(++rebuilt));
        insertAsset.bind(3, int64_t(static_cast<int>(mediaType)));
        insertAsset.bind(4, int64_t(0));
        if (created) insertAsset.bindDouble(5, created->secondsSince1970);
        else insertAsset.bindNull(5);
        insertAsset.bind(6, int64_t(width));
        insertAsset.bind(7, int64_t(height));
        insertAsset.bind(8, int64_t(orientation));
        insertAsset.step();
        insertAsset.reset();
    }
    exec(db_, "COMMIT");
    say("rebuilt the index from the original files: " + std::to_string(rebuilt) +
        " assets recovered (favourite marks could not be recovered)");
}

void PhotoLibrary::checkFilesAgainstIndex() {
    // Another process may be between writing an asset's files and committing its row: repair
    // only when no add is under way anywhere (adds hold the lock shared).
    bool exclusive = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
    std::unordered_set<std::string> known;
    for (const auto& a : *assets_) known.insert(folderFromIdentifier(a->localIdentifier));
    std::error_code ec;
    if (exclusive) {
        for (auto& entry : fs::directory_iterator(originals_, ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(".tmp-", 0) == 0 || name.rfind(".trash-", 0) == 0) {
                fs::remove_all(entry.path(), ec);
                say(name.rfind(".tmp-", 0) == 0 ? "removed the partial files of an add that did not finish (" + name + ")"
                                                : "finished removing a deleted asset (" + name + ")");
                continue;
            }
            if (!entry.is_directory() || known.count(name)) continue;
            fs::path recovered = folder_ / "Recovered" / name;
            fs::create_directories(recovered.parent_path(), ec);
            fs::rename(entry.path(), recovered, ec);
            if (ec) say("found the files of an add that was never recorded (" + entry.path().string() +
                        ") and could not move them aside: " + ec.message());
            else say("found the files of an add that was never recorded; moved them to " + recovered.string());
        }
        ::flock(lockFd_, LOCK_UN);
    }
    // Checking every original takes a while in a large library and only reports: it runs on the
    // library's queue, so opening is not held up by it.
    auto snapshot = assets_;
    queue_->async([snapshot] { reportDamagedOriginals(*snapshot); });
}

void PhotoLibrary::reportDamagedOriginals(const std::vector<AssetPtr>& assets) {
    for (const auto& a : assets) {
        for (const auto& r : a->resources) {
            struct stat st{};
            if (::stat(r.file.c_str(), &st) != 0) {
                say("the original file " + r.file.string() + " of asset " + a->localIdentifier + " is missing");
            } else if (uint64_t(st.st_size) != r.size) {
                say("the original file " + r.file.string() + " of asset " + a->localIdentifier + " is damaged (" +
                    std::to_string(st.st_size) + " of " + std::to_string(r.size) + " bytes)");
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Authorisation

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus(PhotoAccessLevel) {
    int s = int(SimulatedDevice::shared().number("photosStatus"));
    if (s < 0 || s > 4) s = 0;
    return static_cast<PhotoAuthorizationStatus>(s);
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() {
    auto s = authorizationStatus(PhotoAccessLevel::readWrite);
    return s == PhotoAuthorizationStatus::limited ? PhotoAuthorizationStatus::authorized : s;
}

void PhotoLibrary::requestAuthorization(PhotoAccessLevel level, std::function<void(PhotoAuthorizationStatus)> handler) {
    auto finish = [level, handler] {
        auto status = authorizationStatus(level);
        if (handler) DispatchQueue::global(QoS::defaultQoS).async([handler, status] { handler(status); });
    };
    if (authorizationStatus(level) != PhotoAuthorizationStatus::notDetermined) return finish();
    // The system asks the user; the answer becomes the status and is remembered. When two
    // requests race, the first answer stands.
    AccessPrompt::ask("photos", [finish](int answer) {
        static std::mutex decisionMutex;
        {
            std::lock_guard lock(decisionMutex);
            if (answer < 0 || answer > 4) answer = int(PhotoAuthorizationStatus::denied);
            if (authorizationStatus(PhotoAccessLevel::readWrite) == PhotoAuthorizationStatus::notDetermined)
                SimulatedDevice::shared().set("photosStatus", answer, /*persist=*/true);
        }
        finish();
    });
}

void PhotoLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) {
    requestAuthorization(PhotoAccessLevel::readWrite, [handler](PhotoAuthorizationStatus s) {
        if (handler) handler(s == PhotoAuthorizationStatus::limited ? PhotoAuthorizationStatus::authorized : s);
    });
}

// ---------------------------------------------------------------------------------------------
// Fetching

FetchResult PhotoLibrary::fetchAssets(const FetchOptions& options) const {
    std::shared_ptr<const std::vector<AssetPtr>> all;
    {
        std::lock_guard lock(mutex_);
        all = assets_;
    }
    if (checksAuthorization_) {
        auto s = authorizationStatus(PhotoAccessLevel::readWrite);
        if (s != PhotoAuthorizationStatus::authorized && s != PhotoAuthorizationStatus::limited)
            return FetchResult({}, options);
    }
    return FetchResult(applyFetchOptions(*all, options), options);
}

FetchResult PhotoLibrary::fetchAssets(const std::vector<std::string>& ids) const {
    std::unordered_map<std::string, AssetPtr> byId;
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
// Changes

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
            self->queue_->async([completion] {
                completion(false, makeError(PhotosError::userCancelled, "The user did not allow the deletion."));
            });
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
        if (!future.get()) return makeError(PhotosError::userCancelled, "The user did not allow the deletion.");
    }
    return apply(t);
}

std::optional<PhotosError> PhotoLibrary::apply(ChangeTransaction& t) {
    if (t.empty()) return std::nullopt;
    if (checksAuthorization_) {
        auto s = authorizationStatus(PhotoAccessLevel::readWrite);
        if (s != PhotoAuthorizationStatus::authorized && s != PhotoAuthorizationStatus::limited)
            return makeError(PhotosError::accessUserDenied, "The app is not allowed to change the photo library.");
    }
    std::unique_lock lock(mutex_);
    if (!db_) return makeError(PhotosError::internalError, "The photo library is not available.");
    if (readOnly_) return makeError(PhotosError::internalError, "The photo library at " + folder_.string() + " is read-only.");

    std::unordered_map<std::string, AssetPtr> current;
    for (const auto& a : *assets_) current[a->localIdentifier] = a;
    for (const auto& c : t.changes)
        if (!current.count(c->asset()->localIdentifier))
            return makeError(PhotosError::identifierNotFound, "The asset " + c->asset()->localIdentifier + " is no longer in the library.");
    std::set<std::string> deleted;
    for (const auto& d : t.deletions) {
        if (!current.count(d->localIdentifier))
            return makeError(PhotosError::identifierNotFound, "The asset " + d->localIdentifier + " is no longer in the library.");
        deleted.insert(d->localIdentifier);
    }

    // Prepare new assets: read and check every resource before anything is written.
    std::vector<PreparedAsset> prepared;
    for (const auto& request : t.creations) {
        PreparedAsset p;
        p.asset = std::make_shared<Asset>();
        auto& a = *p.asset;
        a.localIdentifier = request->placeholderLocalIdentifier();
        p.folderName = folderFromIdentifier(a.localIdentifier);
        a.creationDate = request->creationDate ? request->creationDate : std::optional<Date>(Date::now());
        a.isFavorite = request->favorite;
        a.mediaSubtypes = request->mediaSubtypes;
        a.revision = 1;
        if (request->pendingResources().empty())
            return makeError(PhotosError::invalidResource, "A new asset needs at least one resource.");
        std::set<std::string> usedNames;
        bool havePrimary = false;
        for (const auto& pending : request->pendingResources()) {
            PreparedResource r;
            if (pending.data) {
                r.data = *pending.data;
            } else {
                auto data = readBytes(pending.fileURL);
                if (!data) return makeError(PhotosError::invalidResource, "Could not read " + pending.fileURL.string() + ".");
                r.data = std::move(*data);
            }
            if (r.data.empty()) return makeError(PhotosError::invalidResource, "A resource of the new asset is empty.");
            std::string original = pending.options.originalFilename;
            if (original.empty() && !pending.fileURL.empty()) original = pending.fileURL.filename().string();
            r.resource.uniformTypeIdentifier = typeIdentifierFor(r.data, original, pending.options.uniformTypeIdentifier);
            if (original.empty()) {
                auto type = UTType::fromIdentifier(r.resource.uniformTypeIdentifier);
                std::string ext = type ? type->preferredFilenameExtension() : "";
                for (auto& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                original = "IMG_" + p.folderName.substr(0, 8) + (ext.empty() ? "" : "." + ext);
            }
            r.resource.originalFilename = original;
            r.resource.type = pending.type;
            r.resource.assetLocalIdentifier = a.localIdentifier;
            r.resource.size = r.data.size();
            std::string disk = std::to_string(static_cast<int>(pending.type)) + "_" + safeName(original);
            for (int n = 2; usedNames.count(disk); ++n)
                disk = std::to_string(static_cast<int>(pending.type)) + "_" + std::to_string(n) + "_" + safeName(original);
            usedNames.insert(disk);
            r.diskName = disk;
            r.resource.file = originals_ / p.folderName / disk;

            if (isPhotoResource(pending.type)) {
                auto format = sniffImageFormat(r.data.data(), r.data.size());
                if (format == ImageFormat::raw) {
                    // A RAW file must at least tell its size; its preview may be missing.
                    std::string error;
                    auto props = readImageProperties(r.data, &error);
                    if (props.is_object() && !props.contains(kCGImagePropertyPixelWidth)) error = "no image in the file";
                    if (!error.empty())
                        return makeError(PhotosError::invalidResource, "The RAW file " + original + " is unreadable: " + error);
                } else {
                    ImageInfo info = readImageInfo(r.data);
                    if (!info.ok())
                        return makeError(PhotosError::invalidResource, "The image " + original + " is unreadable: " + info.error);
                }
                bool primary = pending.type == AssetResourceType::photo || !havePrimary;
                a.mediaType = AssetMediaType::image;
                if (primary) {
                    ImageInfo info = readImageInfo(r.data);
                    if (info.ok()) {
                        a.orientation = info.orientation;
                        a.pixelWidth = info.orientation >= 5 ? info.height : info.width;
                        a.pixelHeight = info.orientation >= 5 ? info.width : info.height;
                        havePrimary = pending.type == AssetResourceType::photo;
                    }
                }
            } else if (isVideoResource(pending.type) && a.mediaType == AssetMediaType::unknown) {
                a.mediaType = AssetMediaType::video;
            } else if (pending.type == AssetResourceType::audio && a.mediaType == AssetMediaType::unknown) {
                a.mediaType = AssetMediaType::audio;
            }
            a.resources.push_back(r.resource);
            p.resources.push_back(std::move(r));
        }
        prepared.push_back(std::move(p));
    }

    // Write the files of new assets: temporary folder, flushed, renamed into place.
    bool locked = !prepared.empty() && lockFd_ >= 0 && ::flock(lockFd_, LOCK_SH) == 0;
    std::vector<fs::path> placed;
    auto undoFiles = [&] {
        std::error_code ec;
        for (const auto& p : placed) fs::remove_all(p, ec);
        if (!placed.empty()) syncFolder(originals_);
        if (locked) ::flock(lockFd_, LOCK_UN);
        locked = false;
    };
    for (const auto& p : prepared) {
        fs::path tmp = originals_ / (".tmp-" + p.folderName);
        fs::path final = originals_ / p.folderName;
        std::error_code ec;
        if (!fs::create_directory(tmp, ec)) {
            undoFiles();
            return ioError("could not create " + tmp.string(), ec ? ec.value() : EEXIST);
        }
        for (const auto& r : p.resources) {
            if (auto err = writeSynced(tmp / r.diskName, r.data)) {
                fs::remove_all(tmp, ec);
                undoFiles();
                return err;
            }
        }
        syncFolder(tmp);
        if (::rename(tmp.c_str(), final.c_str()) != 0) {
            int err = errno;
            fs::remove_all(tmp, ec);
            undoFiles();
            return ioError("could not move the new asset into " + final.string(), err);
        }
        placed.push_back(final);
    }
    if (!placed.empty()) syncFolder(originals_);
    if (fault("filesWritten")) {
        undoFiles();
        return makeError(PhotosError::internalError, "The change could not be recorded in the library's index.");
    }

    // Record everything in one transaction.
    std::string error;
    auto fail = [&](const std::string& what) {
        exec(db_, "ROLLBACK");
        undoFiles();
        int code = sqlite3_errcode(db_) == SQLITE_FULL ? PhotosError::notEnoughSpace : PhotosError::internalError;
        return makeError(code, what + ": " + (error.empty() ? std::string(sqlite3_errmsg(db_)) : error));
    };
    if (!exec(db_, "BEGIN IMMEDIATE", &error)) {
        undoFiles();
        return makeError(PhotosError::internalError, "The library's index is busy: " + error);
    }
    int64_t seq = 0;
    {
        Statement s(db_, "SELECT IFNULL(MAX(seq), 0) FROM assets");
        if (!s.ok() || s.step() != SQLITE_ROW) return fail("could not read the index");
        seq = s.integer(0);
    }
    std::vector<AssetPtr> created;
    {
        Statement ia(db_,
                     "INSERT INTO assets(id, seq, mediaType, mediaSubtypes, creationDate, favorite, pixelWidth, "
                     "pixelHeight, orientation, revision) VALUES(?,?,?,?,?,?,?,?,?,?)");
        Statement ir(db_, "INSERT INTO resources(assetId, ord, type, uti, originalFilename, file, size) VALUES(?,?,?,?,?,?,?)");
        if (!ia.ok() || !ir.ok()) return fail("could not record the new asset");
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
            if (ia.step() != SQLITE_DONE) return fail("could not record the new asset");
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
                if (ir.step() != SQLITE_DONE) return fail("could not record the new asset");
                ir.reset();
            }
            created.push_back(p.asset);
        }
    }
    std::unordered_map<std::string, AssetPtr> updated;
    {
        Statement up(db_, "UPDATE assets SET favorite = ?, revision = revision + 1 WHERE id = ?");
        if (!up.ok()) return fail("could not record the change");
        for (const auto& c : t.changes) {
            if (!c->favorite() || deleted.count(c->asset()->localIdentifier)) continue;
            const std::string& id = c->asset()->localIdentifier;
            auto base = updated.count(id) ? updated[id] : current[id];
            auto a = std::make_shared<Asset>(*base);
            a->isFavorite = *c->favorite();
            a->revision = base->revision + 1;
            up.bind(1, int64_t(a->isFavorite));
            up.bind(2, id);
            if (up.step() != SQLITE_DONE) return fail("could not record the change");
            up.reset();
            updated[id] = a;
        }
    }
    {
        Statement da(db_, "DELETE FROM assets WHERE id = ?");
        Statement dr(db_, "DELETE FROM resources WHERE assetId = ?");
        if (!da.ok() || !dr.ok()) return fail("could not record the deletion");
        for (const auto& id : deleted) {
            da.bind(1, id);
            dr.bind(1, id);
            if (da.step() != SQLITE_DONE || dr.step() != SQLITE_DONE) return fail("could not record the deletion");
            da.reset();
            dr.reset();
        }
    }
    if (!exec(db_, "COMMIT", &error)) return fail("could not commit the change");
    if (locked) ::flock(lockFd_, LOCK_UN);

    for (auto& p : prepared) {
        p.asset->thumbnailFile = thumbnailPath(folder_, p.asset->localIdentifier);
        for (const auto& r : p.resources)
            if (r.resource.type == AssetResourceType::photo) writeThumbnail(p.asset->thumbnailFile, r.data, p.asset->orientation);
    }

    // The index no longer knows the deleted assets; their files go last.
    for (const auto& id : deleted) {
        std::error_code thumbnailError;
        fs::remove(thumbnailPath(folder_, id), thumbnailError);
        std::string name = folderFromIdentifier(id);
        fs::path trash = originals_ / (".trash-" + name);
        std::error_code ec;
        fs::rename(originals_ / name, trash, ec);
        if (!ec) fs::remove_all(trash, ec);
        if (ec) say("could not remove the files of deleted asset " + id + ": " + ec.message());
    }

    auto before = assets_;
    std::vector<AssetPtr> after;
    after.reserve(before->size() + created.size());
    for (const auto& a : *before) {
        if (deleted.count(a->localIdentifier)) continue;
        auto u = updated.find(a->localIdentifier);
        after.push_back(u != updated.end() ? u->second : a);
    }
    for (const auto& a : created) after.push_back(a);
    assets_ = std::make_shared<const std::vector<AssetPtr>>(after);
    lock.unlock();
    publish(*before, after, false);
    return std::nullopt;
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
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [observer](const std::weak_ptr<PhotoLibraryChangeObserver>& w) {
                                        auto s = w.lock();
                                        return !s || s.get() == observer;
                                    }),
                     observers_.end());
}

void PhotoLibrary::publish(const std::vector<AssetPtr>&, const std::vector<AssetPtr>& after, bool major) {
    auto library = std::make_shared<const std::vector<AssetPtr>>(after);
    PhotoLibraryChange change([library, major](const FetchResult& result) {
        return PhotoLibraryChange::details(result, *library, major);
    });
    std::vector<std::weak_ptr<PhotoLibraryChangeObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    queue_->async([observers, change] {
        for (const auto& w : observers)
            if (auto o = w.lock()) o->photoLibraryDidChange(change);
    });
}

void PhotoLibrary::schedulePolling() {
    {
        std::lock_guard lock(mutex_);
        if (polling_) return;
        polling_ = true;
    }
    // The timer holds the library weakly: a library closed in the meantime is simply not polled.
    std::weak_ptr<PhotoLibrary> weak = shared_from_this();
    auto& loop = RunLoop::main();
    loop.addTimer(loop.now() + 1.0, 0, false, [weak] {
        auto library = weak.lock();
        if (!library) return;
        library->queue_->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->checkForExternalChanges();
            {
                std::lock_guard lock(self->mutex_);
                self->polling_ = false;
                bool anyone = false;
                for (const auto& o : self->observers_) anyone = anyone || !o.expired();
                if (!anyone) return;
            }
            self->schedulePolling();
        });
    });
}

void PhotoLibrary::checkForExternalChanges() {
    std::unique_lock lock(mutex_);
    if (!db_) return;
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
    if (same) return;
    assets_ = std::make_shared<const std::vector<AssetPtr>>(loaded);
    lock.unlock();
    publish(*before, loaded, false);
}

}  // namespace kit
