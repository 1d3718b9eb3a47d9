#include "kit/photos/PhotoLibrary.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <cerrno>
#include <future>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Timeline.h"
#include "kit/imageio/DecodeLimits.h"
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

PhotosError ioError(const std::string& what, int err, bool addOSText = true) {
    return makeError(err == ENOSPC || err == EDQUOT ? PhotosError::notEnoughSpace : PhotosError::internalError,
                     addOSText ? what + ": " + std::strerror(err) : what);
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

// A file name safe to keep on disk: no folders, no control characters.
std::string safeName(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    if (name.empty() || name == "." || name == "..") name = "resource";
    return name;
}

// The name a resource's file gets in its asset's folder: its type, a number when the folder holds
// another of that name, and the original's name made safe. A name a file system would refuse as
// too long (over 255 bytes) is shortened in its stem, at a character boundary, keeping the
// extension; the listing keeps the original name, which the record holds.
std::string diskNameFor(AssetResourceType type, int n, const std::string& original) {
    constexpr size_t kMaxNameBytes = 255;
    std::string prefix = std::to_string(static_cast<int>(type)) + "_" + (n > 1 ? std::to_string(n) + "_" : "");
    std::string name = safeName(original);
    if (prefix.size() + name.size() <= kMaxNameBytes) return prefix + name;
    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) extension = name.substr(dot);
    std::string stem = name.substr(0, name.size() - extension.size());
    size_t keep = kMaxNameBytes - prefix.size() - extension.size();
    // Not in the middle of a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return prefix + stem.substr(0, keep) + extension;
}

bool isPhotoResource(AssetResourceType t) {
    return t == AssetResourceType::photo || t == AssetResourceType::alternatePhoto ||
           t == AssetResourceType::fullSizePhoto || t == AssetResourceType::adjustmentBasePhoto;
}
bool isVideoResource(AssetResourceType t) {
    return t == AssetResourceType::video || t == AssetResourceType::fullSizeVideo || t == AssetResourceType::pairedVideo;
}

}  // namespace

std::optional<std::string> resourceHeaderProblem(AssetResourceType type, const uint8_t* head, size_t size) {
    if (isVideoResource(type) && !looksLikeMovie(head, size)) return "not a video this system knows (no movie container header)";
    if (type == AssetResourceType::audio && !looksLikeAudio(head, size))
        return "not a sound file this system knows (no audio header)";
    return std::nullopt;
}

namespace {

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

// Writes the upright thumbnail of a large photograph from its small decode (nothing for small
// photographs, which decode fast anyway). Thumbnails are derived data: a failure only costs speed.
void writeThumbnail(const fs::path& file, const Bitmap& small, unsigned orientation) {
    if (small.empty()) return;
    EncodeResult jpeg = encodeJPEG(orientedBitmap(small, orientation), 0.85);
    if (!jpeg.ok()) return;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    writeFileAtomically(file, std::string(jpeg.data.begin(), jpeg.data.end()));
}

// Runs `job` on a thread of its own; when no thread is to be had, on the thread that waits for
// its result.
template <class Job>
auto besideThisThread(Job job) -> std::future<decltype(job())> {
    try {
        return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(job));
    }
}

// The thumbnails of an add, each encoded and written on a thread of its own while the add's
// originals are flushed and its index row committed, so that its flushes overlap theirs instead
// of following them. Thumbnails are derived data: one that could not be written only costs
// speed. Unless the add finished, they are removed again once their writers are done.
class ThumbnailWrites {
public:
    ThumbnailWrites() = default;
    ThumbnailWrites(const ThumbnailWrites&) = delete;
    ThumbnailWrites& operator=(const ThumbnailWrites&) = delete;
    // `small` must outlive this object.
    void start(const fs::path& file, const Bitmap& small, unsigned orientation) {
        if (small.empty()) return;
        files_.push_back(file);
        writers_.push_back(besideThisThread([file, &small, orientation] { writeThumbnail(file, small, orientation); }));
    }
    // The add is recorded: waits for the writers and keeps what they wrote.
    void finish() {
        wait();
        files_.clear();
    }
    ~ThumbnailWrites() {
        wait();
        std::error_code ec;
        for (const auto& f : files_) fs::remove(f, ec);
    }

private:
    void wait() {
        for (auto& w : writers_) w.wait();
        writers_.clear();
    }
    std::vector<fs::path> files_;
    std::vector<std::future<void>> writers_;
};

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

// SQLite's text for a failure, with the OS's own words when the OS caused it.
std::string sqliteError(sqlite3* db, int rc) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int primary = rc & 0xff;
    int os = db ? sqlite3_system_errno(db) : 0;
    if (os != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                    primary == SQLITE_READONLY || primary == SQLITE_PERM))
        text += " (" + std::string(std::strerror(os)) + ")";
    return text;
}

// Only these say the index file itself is damaged; every other failure (busy, locked, I/O, full,
// permissions) says nothing about its contents and never leads to a repair.
bool isDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }
bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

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

// The library's lock file held in one mode (LOCK_SH or LOCK_EX) for the lifetime of the object,
// after waiting for it at most PhotoLibrary::busyTimeoutSeconds.
class LibraryLock {
public:
    LibraryLock(int fd, int mode) : fd_(fd) {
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
    ~LibraryLock() { release(); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    bool held() const { return held_; }
    const std::string& error() const { return error_; }
    void release() {
        if (held_) ::flock(fd_, LOCK_UN);
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
    std::string error_;
};

bool hasAssetFolders(const fs::path& originals) {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(originals, ec))
        if (entry.is_directory(ec) && entry.path().filename().string()[0] != '.') return true;
    return false;
}

// Each asset folder holds a record of what the index knows about the asset and cannot read from
// the files: so that a rebuilt index keeps creation dates, favourite marks and subtypes, and so
// that a folder left by an interrupted add can be told complete (every file whole) or not.
const char* const kRecordName = ".asset.json";

std::string assetRecordText(const Asset& a) {
    nlohmann::json resources = nlohmann::json::array();
    for (const auto& r : a.resources)
        resources.push_back({{"file", r.file.filename().string()},
                             {"type", static_cast<int>(r.type)},
                             {"uti", r.uniformTypeIdentifier},
                             {"originalFilename", r.originalFilename},
                             {"size", r.size}});
    nlohmann::json record = {{"version", 1},
                             {"creationDate", a.creationDate ? nlohmann::json(a.creationDate->secondsSince1970) : nlohmann::json()},
                             {"favorite", a.isFavorite},
                             {"mediaSubtypes", a.mediaSubtypes},
                             {"resources", resources}};
    return record.dump(2) + "\n";
}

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
std::optional<AssetRecord> readAssetRecord(const fs::path& folder) {
    auto text = readFile(folder / kRecordName, kMaxSettingsFileBytes, nullptr);
    if (!text) return std::nullopt;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("resources") || !j["resources"].is_array()) return std::nullopt;
    AssetRecord record;
    if (j.contains("creationDate") && j["creationDate"].is_number()) record.creationDate = Date{j["creationDate"].get<double>()};
    if (j.contains("favorite") && j["favorite"].is_boolean()) record.favorite = j["favorite"].get<bool>();
    if (j.contains("mediaSubtypes") && j["mediaSubtypes"].is_number_unsigned())
        record.mediaSubtypes = j["mediaSubtypes"].get<unsigned>();
    for (const auto& r : j["resources"]) {
        if (!r.is_object() || !r.contains("file") || !r["file"].is_string() || !r.contains("size") ||
            !r["size"].is_number_unsigned())
            return std::nullopt;
        RecordedResource rr;
        rr.size = r["size"].get<uint64_t>();
        if (r.contains("originalFilename") && r["originalFilename"].is_string()) rr.originalFilename = r["originalFilename"];
        if (r.contains("uti") && r["uti"].is_string()) rr.uniformTypeIdentifier = r["uti"];
        record.resources[r["file"].get<std::string>()] = rr;
    }
    if (record.resources.empty()) return std::nullopt;
    return record;
}

// A folder whose record is there and whose every recorded file is there at its full size.
bool isCompleteAssetFolder(const fs::path& folder) {
    auto record = readAssetRecord(folder);
    if (!record) return false;
    for (const auto& [name, r] : record->resources) {
        struct stat st{};
        if (::stat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != r.size) return false;
    }
    return true;
}

// Checks that the whole image decodes, not only its header: a file cut short or damaged after
// its header is refused. JPEGs decode at a small scale (every compressed byte is still read);
// the small image is kept in `small` for the stored thumbnail.
std::optional<std::string> checkWholeImage(const Bytes& data, Bitmap& small) {
    ImageInfo info = readImageInfo(data);
    if (!info.ok()) return info.error;
    int wanted = std::min(info.width, info.height) >= 2 * kThumbnailShortSide ? kThumbnailShortSide : 1;
    DecodeResult decoded = decodeImage(data, wanted, wanted);
    if (!decoded.ok()) return decoded.error;
    if (decoded.warning.find("Premature end") != std::string::npos) return "the file is cut short (" + decoded.warning + ")";
    if (wanted == kThumbnailShortSide && info.format == ImageFormat::jpeg) small = std::move(decoded.bitmap);
    return std::nullopt;
}

std::mutex sharedMutex;
std::shared_ptr<PhotoLibrary>& sharedSlot() {
    static std::shared_ptr<PhotoLibrary> library;
    return library;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation, opening and repair

double PhotoLibrary::busyTimeoutSeconds = 10.0;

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

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const fs::path& folder) { return open(folder, nullptr); }

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const fs::path& folder,
                                                 std::function<bool(const std::string& stage)> stageHook) {
    initializeImageMetadata();
    auto library = std::shared_ptr<PhotoLibrary>(new PhotoLibrary(folder));
    library->faultInjection = std::move(stageHook);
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
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, int(busyTimeoutSeconds * 1000));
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
    Statement version(db_, "PRAGMA data_version");
    if (version.ok() && version.step() == SQLITE_ROW) dataVersion_ = version.integer(0);
    return std::nullopt;
}

void PhotoLibrary::openIndex() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(originals_, ec);
    fs::path index = folder_ / "index.sqlite";
    fs::path lockFile = folder_ / ".lock";
    lockFd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) lockFd_ = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);

    // Opening and every repair run under the exclusive lock: meanwhile no other process is
    // between writing an add's files and committing its row, and no other opener repairs.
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
    Statement version(db_, "PRAGMA data_version");
    if (version.ok() && version.step() == SQLITE_ROW) dataVersion_ = version.integer(0);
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
    if (!db_)
        return makeError(PhotosError::internalError,
                         "The photo library is not available" + (openError_.empty() ? std::string(".") : ": " + openError_));
    if (readOnly_) return makeError(PhotosError::internalError, "The photo library at " + folder_.string() + " is read-only.");

    // Held shared from before the first file is written until the last one is in place or gone:
    // an opener (which holds it exclusively) never sees this change half done.
    LibraryLock changing(lockFd_, LOCK_SH);
    if (lockFd_ >= 0 && !changing.held())
        return makeError(PhotosError::internalError, "The photo library at " + folder_.string() + " is busy: " + changing.error());
    const auto beforeChange = assets_;
    if (auto error = reopenIfReplaced()) return error;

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
        for (auto& pending : request->pendingResources()) {
            PreparedResource r;
            std::string original = pending.options.originalFilename;
            if (original.empty() && !pending.fileURL.empty()) original = pending.fileURL.filename().string();
            auto refuse = [&](const std::string& why) {
                return makeError(PhotosError::invalidResource,
                                 (original.empty() ? std::string("A resource of the new asset") : original) + ": " + why);
            };
            Bytes head;
            if (pending.data) {
                // Taken, not copied: a change is applied once, and a photograph is megabytes.
                r.data = std::move(*pending.data);
                head.assign(r.data.begin(), r.data.begin() + std::min<size_t>(r.data.size(), kResourceHeaderBytes));
            } else {
                r.source = std::make_shared<RegularFile>(RegularFile::open(pending.fileURL));
                if (!r.source->ok()) return refuse("could not read " + pending.fileURL.string() + ": " + r.source->error());
                if (isPhotoResource(pending.type)) {
                    auto text = r.source->readAll(DecodeLimits::maxImageFileBytes);
                    if (!text) return refuse(r.source->error());
                    r.data.assign(text->begin(), text->end());
                    r.source.reset();
                    head.assign(r.data.begin(), r.data.begin() + std::min<size_t>(r.data.size(), kResourceHeaderBytes));
                } else {
                    if (auto refusal = fileSizeRefusal(r.source->size(), DecodeLimits::maxMovieFileBytes)) return refuse(*refusal);
                    head.resize(kResourceHeaderBytes);
                    ssize_t n = ::pread(r.source->fd(), head.data(), head.size(), 0);
                    head.resize(size_t(std::max<ssize_t>(n, 0)));
                }
            }
            const uint64_t size = r.source ? r.source->size() : r.data.size();
            if (size == 0) return makeError(PhotosError::invalidResource, "A resource of the new asset is empty.");
            r.resource.uniformTypeIdentifier = typeIdentifierFor(head, original, pending.options.uniformTypeIdentifier);
            if (original.empty()) {
                auto type = UTType::fromIdentifier(r.resource.uniformTypeIdentifier);
                std::string ext = type ? type->preferredFilenameExtension() : "";
                for (auto& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                original = "IMG_" + p.folderName.substr(0, 8) + (ext.empty() ? "" : "." + ext);
            }
            r.resource.originalFilename = original;
            r.resource.type = pending.type;
            r.resource.assetLocalIdentifier = a.localIdentifier;
            r.resource.size = size;
            std::string disk = diskNameFor(pending.type, 1, original);
            for (int n = 2; usedNames.count(disk); ++n) disk = diskNameFor(pending.type, n, original);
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
                    if (!error.empty()) return refuse("the RAW file is unreadable: " + error);
                } else if (auto why = checkWholeImage(r.data, r.small)) {
                    return refuse("the image is unreadable: " + *why);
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
            } else if (auto problem = resourceHeaderProblem(pending.type, head.data(), head.size())) {
                return refuse(*problem);
            } else if (isVideoResource(pending.type)) {
                if (a.mediaType == AssetMediaType::unknown) a.mediaType = AssetMediaType::video;
            } else if (pending.type == AssetResourceType::audio) {
                if (a.mediaType == AssetMediaType::unknown) a.mediaType = AssetMediaType::audio;
            }
            a.resources.push_back(r.resource);
            p.resources.push_back(std::move(r));
        }
        prepared.push_back(std::move(p));
    }

    Timeline::mark("library: images checked");
    // Derived data that needs nothing but the check: the thumbnails, written meanwhile.
    ThumbnailWrites thumbnails;
    for (auto& p : prepared) {
        p.asset->thumbnailFile = thumbnailPath(folder_, p.asset->localIdentifier);
        for (const auto& r : p.resources)
            if (r.resource.type == AssetResourceType::photo) thumbnails.start(p.asset->thumbnailFile, r.small, p.asset->orientation);
    }
    // Write the files of new assets: temporary folder, each file and the asset's record flushed,
    // the folder flushed, then renamed into place.
    std::vector<fs::path> placed;
    auto undoFiles = [&] {
        std::error_code ec;
        for (const auto& p : placed) fs::remove_all(p, ec);
        if (!placed.empty()) syncFolder(originals_);
        placed.clear();
    };
    for (const auto& p : prepared) {
        fs::path tmp = originals_ / (".tmp-" + p.folderName);
        fs::path final = originals_ / p.folderName;
        std::error_code ec;
        if (::mkdir(tmp.c_str(), 0755) != 0) {
            int err = errno;
            undoFiles();
            return ioError("could not create " + tmp.string(), err);
        }
        // The record goes to the disk on a thread of its own while the resources do, so that their
        // flushes overlap instead of following each other. The folder counts as complete only
        // with the record and every file it lists at its full size (isCompleteAssetFolder),
        // whichever of them lands first.
        std::string record = assetRecordText(*p.asset);
        auto writeRecord = [path = tmp / kRecordName, bytes = Bytes(record.begin(), record.end())] {
            return writeSynced(path, bytes);
        };
        auto recordWritten = besideThisThread(writeRecord);
        auto abandon = [&](PhotosError error) {
            if (recordWritten.valid()) recordWritten.wait();  // nothing lands in the folder once removed
            std::error_code removeError;
            fs::remove_all(tmp, removeError);
            undoFiles();
            return error;
        };
        for (const auto& r : p.resources) {
            if (r.source) {
                auto copied = r.source->copyTo(tmp / r.diskName);
                if (!copied) return abandon(ioError(r.source->error(), r.source->errorNumber(), /*addOSText=*/false));
                if (*copied != r.resource.size)
                    return abandon(makeError(PhotosError::invalidResource, r.resource.originalFilename + ": the file changed while it was copied"));
            } else if (auto err = writeSynced(tmp / r.diskName, r.data)) {
                return abandon(*err);
            }
        }
        if (auto err = recordWritten.get()) return abandon(*err);
        syncFolder(tmp);
        if (fault("folderWritten")) return abandon(makeError(PhotosError::internalError, "The new asset could not be moved into place."));
        if (::rename(tmp.c_str(), final.c_str()) != 0) {
            int err = errno;
            return abandon(ioError("could not move the new asset into " + final.string(), err));
        }
        placed.push_back(final);
    }
    if (!placed.empty()) syncFolder(originals_);
    Timeline::mark("library: files flushed and in place");
    if (fault("filesWritten")) {
        undoFiles();
        return makeError(PhotosError::internalError, "The change could not be recorded in the library's index.");
    }

    // Record everything in one transaction.
    std::string error;
    auto fail = [&](const std::string& what) {
        // The cause is read before the rollback, which would replace it with "not an error".
        int rc = sqlite3_extended_errcode(db_);
        std::string why = error.empty() ? sqliteError(db_, rc) : error;
        exec(db_, "ROLLBACK");
        undoFiles();
        int code = (rc & 0xff) == SQLITE_FULL ? PhotosError::notEnoughSpace : PhotosError::internalError;
        return makeError(code, what + ": " + why);
    };
    if (!exec(db_, "BEGIN IMMEDIATE", &error)) {
        int rc = sqlite3_extended_errcode(db_);
        undoFiles();
        if (isBusy(rc))
            return makeError(PhotosError::internalError, "The library's index is busy: another program has held it for more than " +
                                                             seconds(busyTimeoutSeconds) + " (" + error + ")");
        return makeError((rc & 0xff) == SQLITE_FULL ? PhotosError::notEnoughSpace : PhotosError::internalError,
                         "could not start a change of the library's index: " + sqliteError(db_, rc));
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
    Timeline::mark("library: index committed");

    // Derived data, written while the change still holds the library: a failure only costs speed
    // (thumbnails) or what a later rebuild can restore (the favourite mark in the record).
    thumbnails.finish();
    for (const auto& [id, a] : updated) {
        std::string record = assetRecordText(*a);
        std::string err = writeFileAtomically(originals_ / folderFromIdentifier(id) / kRecordName, record);
        if (!err.empty()) say("could not update the record of asset " + id + ": " + err);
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
    changing.release();
    Timeline::mark("library: thumbnails and records written");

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
    publish(*beforeChange, after, before != beforeChange);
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
        Timeline::mark("library: observers told");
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
    if (indexReplaced()) {
        LibraryLock reading(lockFd_, LOCK_SH);
        if (lockFd_ >= 0 && !reading.held()) return;  // busy: the next check tries again
        auto before = assets_;
        if (auto error = reopenIfReplaced()) {
            say(error->localizedDescription);
            return;
        }
        auto after = assets_;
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
