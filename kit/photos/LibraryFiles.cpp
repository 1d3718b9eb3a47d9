// The library's files: synced writes, the names of an asset's files, its record (.asset.json), its
// folder written whole and moved into place, and its thumbnail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kit/imageio/ImageCoding.h"
#include "kit/photos/LibraryInternals.h"

namespace fs = std::filesystem;

namespace kit::photos_detail {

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

namespace {

// A file name safe to keep on disk: no folders, no control characters.
std::string safeName(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    if (name.empty() || name == "." || name == "..") name = "resource";
    return name;
}

}  // namespace

// A name a file system would refuse as too long (over 255 bytes) is shortened in its stem, at a
// character boundary, keeping the extension; the listing keeps the original name, which the
// record holds.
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

// ---------------------------------------------------------------------------------------------
// The asset's record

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

bool isCompleteAssetFolder(const fs::path& folder) {
    auto record = readAssetRecord(folder);
    if (!record) return false;
    for (const auto& [name, r] : record->resources) {
        struct stat st{};
        if (::stat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != r.size) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// A new asset's folder

PlacedFolders::~PlacedFolders() {
    std::error_code ec;
    for (const auto& p : folders_) fs::remove_all(p, ec);
    if (!folders_.empty()) syncFolder(originals_);
}

std::optional<PhotosError> writeAssetFolder(const PreparedAsset& p, const fs::path& originals,
                                            const std::function<bool(const std::string&)>& stopsAt,
                                            PlacedFolders& placed) {
    fs::path tmp = originals / (".tmp-" + p.folderName);
    fs::path final = originals / p.folderName;
    if (::mkdir(tmp.c_str(), 0755) != 0) return ioError("could not create " + tmp.string(), errno);
    // The record goes to the disk on another thread while the resources do, so that their
    // flushes overlap instead of following each other. The folder counts as complete only
    // with the record and every file it lists at its full size (isCompleteAssetFolder),
    // whichever of them lands first.
    std::string record = assetRecordText(*p.asset);
    auto writeRecord = [path = tmp / kRecordName, bytes = Bytes(record.begin(), record.end())] {
        return writeSynced(path, bytes);
    };
    auto recordWritten = DispatchQueue::global(currentQualityOfService()).concurrentTask(writeRecord);
    auto abandon = [&](PhotosError error) {
        if (recordWritten.valid()) recordWritten.wait();  // nothing lands in the folder once removed
        std::error_code removeError;
        fs::remove_all(tmp, removeError);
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
    if (stopsAt("folderWritten")) return abandon(makeError(PhotosError::internalError, "The new asset could not be moved into place."));
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        int err = errno;
        return abandon(ioError("could not move the new asset into " + final.string(), err));
    }
    placed.add(final);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

namespace {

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

}  // namespace

void ThumbnailWrites::start(std::vector<PreparedAsset>& prepared, const fs::path& library) {
    for (auto& p : prepared) {
        p.asset->thumbnailFile = thumbnailPath(library, p.asset->localIdentifier);
        for (const auto& r : p.resources) {
            if (r.resource.type != AssetResourceType::photo || r.small.empty()) continue;
            files_.push_back(p.asset->thumbnailFile);
            writers_.push_back(DispatchQueue::global(currentQualityOfService()).concurrentTask(
                [file = p.asset->thumbnailFile, &small = r.small, orientation = p.asset->orientation] {
                    writeThumbnail(file, small, orientation);
                }));
        }
    }
}

void ThumbnailWrites::finish() {
    wait();
    files_.clear();
}

ThumbnailWrites::~ThumbnailWrites() {
    wait();
    std::error_code ec;
    for (const auto& f : files_) fs::remove(f, ec);
}

void ThumbnailWrites::wait() {
    for (auto& w : writers_) w.wait();
    writers_.clear();
}

}  // namespace kit::photos_detail
