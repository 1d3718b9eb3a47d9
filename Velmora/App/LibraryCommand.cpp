#include "Velmora/App/LibraryCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/photos/UTType.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

// A usage error: what was wrong, then how the command is used. Returns the exit status.
int usageError(const std::string& problem) {
    kit::print("velmora: " + problem);
    kit::print("usage: velmora [--home DIR] [--device KEY=VALUE] library import [--screenshot] [--] FILE...");
    kit::print("       velmora [--home DIR] [--device KEY=VALUE] library list");
    kit::print("       velmora [--home DIR] [--device KEY=VALUE] library check");
    return 2;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

enum class FileKind { photo, raw, video, audio, unknown };

FileKind kindOf(const fs::path& file, const kit::Bytes& head) {
    auto format = kit::sniffImageFormat(head.data(), head.size());
    auto type = kit::UTType::fromFilenameExtension(file.extension().string());
    if (type && type->conforms(kit::UTType::rawImage())) return FileKind::raw;
    if (format == kit::ImageFormat::jpeg || format == kit::ImageFormat::png) return FileKind::photo;
    if (type && type->conforms(kit::UTType::movie())) return FileKind::video;
    if (type && type->conforms(kit::UTType::audio())) return FileKind::audio;
    if (type && (type->conforms(kit::UTType::jpeg()) || type->conforms(kit::UTType::png()))) return FileKind::photo;
    if (format == kit::ImageFormat::raw) return FileKind::raw;
    return FileKind::unknown;
}

std::optional<kit::Date> exifDate(const std::string& text) {
    kit::DateComponents c;
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second) != 6)
        return std::nullopt;
    if (c.year < 1900 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return std::nullopt;
    return kit::Calendar::current().date(c);
}

std::optional<kit::Date> creationDateOf(const fs::path& file, const kit::Bytes& data) {
    std::string ignored;
    auto props = kit::readImageProperties(data, &ignored);
    if (props.is_object() && props.contains("{Exif}") && props["{Exif}"].contains("DateTimeOriginal") &&
        props["{Exif}"]["DateTimeOriginal"].is_string())
        if (auto d = exifDate(props["{Exif}"]["DateTimeOriginal"].get<std::string>())) return d;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) return kit::Date{double(st.st_mtime)};
    return std::nullopt;
}

struct Item {
    fs::path file;
    FileKind kind;
    kit::Bytes data;  // photographs and RAW files; videos and audio are copied from `file`
};

int importFiles(const std::vector<std::string>& args) {
    bool screenshot = false;
    bool optionsEnded = false;
    std::vector<fs::path> files;
    for (const auto& a : args) {
        if (optionsEnded) files.emplace_back(a);
        else if (a == "--") optionsEnded = true;
        else if (a == "--screenshot") screenshot = true;
        else if (a.size() > 1 && a[0] == '-') return usageError("unknown option \"" + a + "\" for library import");
        else files.emplace_back(a);
    }
    if (files.empty()) return usageError("library import needs at least one file");
    auto library = kit::PhotoLibrary::open(kit::AppHome::path() / "Library");
    if (!library->isAvailable() || library->isReadOnly()) {
        kit::print("Nothing imported: the library at " + library->folder().string() + " cannot be changed: " +
                   library->openError());
        return 1;
    }

    // Files of one shot (same folder, same name apart from the extension) become one asset. Only
    // regular files are read (a FIFO or a device could block or never end), each within its size
    // limit; videos are not read here at all.
    std::map<std::string, std::vector<Item>> groups;
    std::vector<std::string> order;
    int failed = 0;
    auto refuse = [&](const fs::path& f, const std::string& why) {
        kit::print("Not imported: " + kit::printable(f.string()) + ": " + why);
        ++failed;
    };
    for (const auto& f : files) {
        kit::RegularFile file = kit::RegularFile::open(f);
        if (!file.ok()) {
            refuse(f, "the file cannot be read: " + file.error());
            continue;
        }
        kit::Bytes head(256);
        ssize_t n = ::pread(file.fd(), head.data(), head.size(), 0);
        head.resize(size_t(std::max<ssize_t>(n, 0)));
        FileKind kind = kindOf(f, head);
        if (kind == FileKind::unknown) {
            refuse(f, "not a photograph, RAW file or video");
            continue;
        }
        kit::Bytes data;
        if (kind == FileKind::photo || kind == FileKind::raw) {
            auto text = file.readAll(kit::DecodeLimits::maxImageFileBytes);
            if (!text) {
                refuse(f, file.error());
                continue;
            }
            data.assign(text->begin(), text->end());
        }
        std::string key = lower((f.parent_path() / f.stem()).string());
        if (!groups.count(key)) order.push_back(key);
        groups[key].push_back({f, kind, std::move(data)});
    }

    int imported = 0;
    for (const auto& key : order) {
        auto& items = groups[key];
        bool hasPhoto = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.kind == FileKind::photo; });
        bool hasRaw = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.kind == FileKind::raw; });
        // A pair is a photo (JPEG or PNG) with its RAW; anything else in the group is imported
        // on its own.
        std::vector<std::vector<const Item*>> assets;
        std::vector<const Item*> still;
        for (const auto& i : items) {
            if ((i.kind == FileKind::photo || i.kind == FileKind::raw) && (hasPhoto && hasRaw) &&
                std::count_if(still.begin(), still.end(), [&](const Item* s) { return s->kind == i.kind; }) == 0)
                still.push_back(&i);
            else assets.push_back({&i});
        }
        if (!still.empty()) assets.insert(assets.begin(), still);

        for (const auto& members : assets) {
            const Item* primary = members.front();
            for (const Item* m : members)
                if (m->kind == FileKind::photo) primary = m;
            std::string names;
            for (const Item* m : members) names += (names.empty() ? "" : " + ") + kit::printable(m->file.filename().string());
            std::string identifier;
            auto error = library->performChangesAndWait([&] {
                auto request = kit::AssetCreationRequest::creationRequestForAsset();
                identifier = request->placeholderLocalIdentifier();
                request->creationDate = creationDateOf(primary->file, primary->data);
                if (screenshot) request->mediaSubtypes = kit::AssetMediaSubtypePhotoScreenshot;
                for (const Item* m : members) {
                    kit::AssetResourceType type = kit::AssetResourceType::photo;
                    if (m->kind == FileKind::raw && members.size() > 1) type = kit::AssetResourceType::alternatePhoto;
                    if (m->kind == FileKind::video) type = kit::AssetResourceType::video;
                    if (m->kind == FileKind::audio) type = kit::AssetResourceType::audio;
                    kit::AssetResourceCreationOptions options;
                    options.originalFilename = m->file.filename().string();
                    if (m->kind == FileKind::video || m->kind == FileKind::audio) request->addResource(type, m->file, options);
                    else request->addResource(type, m->data, options);
                }
            });
            if (error) {
                // The library's reason names the refused file itself when it is one of them.
                std::string why = error->localizedDescription;
                for (const Item* m : members) {
                    std::string own = m->file.filename().string() + ": ";
                    if (why.rfind(own, 0) == 0 && members.size() == 1) why = why.substr(own.size());
                }
                kit::print("Not imported: " + names + ": " + why);
                failed += int(members.size());
            } else {
                kit::printResult("Imported " + names + " as " + identifier);
                ++imported;
            }
        }
    }
    kit::printResult("Imported " + std::to_string(imported) + (imported == 1 ? " asset" : " assets") +
               (failed ? ", " + std::to_string(failed) + (failed == 1 ? " file" : " files") + " not imported" : "") + ".");
    return failed ? 1 : 0;
}

const char* mediaTypeName(kit::AssetMediaType t) {
    switch (t) {
    case kit::AssetMediaType::image: return "image";
    case kit::AssetMediaType::video: return "video";
    case kit::AssetMediaType::audio: return "audio";
    case kit::AssetMediaType::unknown: break;
    }
    return "unknown";
}

int listAssets() {
    auto library = kit::PhotoLibrary::open(kit::AppHome::path() / "Library");
    if (!library->isAvailable()) {
        kit::print("Could not list the library: " + library->openError());
        return 1;
    }
    kit::FetchOptions options;
    options.sortDescriptors = {{"creationDate", false}};
    auto result = library->fetchAssets(options);
    kit::DateFormatter formatter;
    formatter.dateFormat = "yyyy-MM-dd HH:mm:ss";
    result.enumerateObjects([&](const kit::AssetPtr& a, size_t, bool&) {
        std::string line = a->localIdentifier + "  " + mediaTypeName(a->mediaType) + "  " +
                           (a->creationDate ? formatter.string(*a->creationDate) : "(no date)") + "  " +
                           std::to_string(a->pixelWidth) + "x" + std::to_string(a->pixelHeight);
        if (a->isFavorite) line += "  favourite";
        if (a->mediaSubtypes & kit::AssetMediaSubtypePhotoScreenshot) line += "  screenshot";
        std::string names;
        for (const auto& r : a->resources) names += (names.empty() ? "" : ", ") + kit::printable(r.originalFilename);
        kit::printResult(line + "  " + names);
    });
    kit::printResult(std::to_string(result.count()) + (result.count() == 1 ? " asset" : " assets"));
    return 0;
}

// A video or sound file judged by its first bytes, as an import judges it.
std::optional<std::string> headerProblem(const kit::RegularFile& file, kit::AssetResourceType type) {
    kit::Bytes head(kit::kResourceHeaderBytes);
    ssize_t n = ::pread(file.fd(), head.data(), head.size(), 0);
    head.resize(size_t(std::max<ssize_t>(n, 0)));
    return kit::resourceHeaderProblem(type, head.data(), head.size());
}

// Reads every asset's files whole: photographs must decode completely, videos and sounds carry
// their container's header, every file must have the size the index recorded.
// Prints one line for each asset that fails and a summary.
int checkAssets() {
    auto library = kit::PhotoLibrary::open(kit::AppHome::path() / "Library");
    if (!library->isAvailable()) {
        kit::print("Could not check the library: " + library->openError());
        return 1;
    }
    auto assets = library->allAssets();
    int unreadable = 0;
    for (const auto& a : assets) {
        std::string problem;
        for (const auto& r : a->resources) {
            kit::RegularFile file = kit::RegularFile::open(r.file);
            if (!file.ok()) problem = r.file.string() + ": " + file.error();
            else if (file.size() != r.size)
                problem = r.file.string() + ": " + std::to_string(file.size()) + " of " + std::to_string(r.size) + " bytes";
            else if (auto header = headerProblem(file, r.type)) problem = r.file.string() + ": " + *header;
            else if (r.type == kit::AssetResourceType::photo) {
                auto text = file.readAll(kit::DecodeLimits::maxImageFileBytes);
                if (!text) problem = r.file.string() + ": " + file.error();
                else {
                    auto decoded = kit::decodeImage(kit::Bytes(text->begin(), text->end()));
                    if (!decoded.ok()) problem = r.file.string() + ": " + decoded.error;
                    else if (!decoded.warning.empty()) problem = r.file.string() + ": " + decoded.warning;
                }
            }
            if (!problem.empty()) break;
        }
        if (!problem.empty()) {
            kit::printResult("Unreadable: " + a->localIdentifier + ": " + kit::printable(problem));
            ++unreadable;
        }
    }
    kit::printResult(std::to_string(assets.size()) + (assets.size() == 1 ? " asset" : " assets") + " checked, " +
               std::to_string(unreadable) + " unreadable");
    return unreadable ? 1 : 0;
}

}  // namespace

int runLibraryCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("library needs a command: import, list or check");
    kit::initializeImageMetadata();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "import") return importFiles(rest);
    if (args[0] == "list" || args[0] == "check") {
        if (!rest.empty()) return usageError("library " + args[0] + " takes nothing more, got \"" + rest[0] + "\"");
        return args[0] == "list" ? listAssets() : checkAssets();
    }
    return usageError("unknown library command \"" + args[0] + "\" (the commands are import, list and check)");
}

}  // namespace velmora
