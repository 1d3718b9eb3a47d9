#include "kit/foundation/Bundle.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "kit/foundation/Files.h"

namespace kit {
namespace fs = std::filesystem;

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

void Bundle::setResourcePath(const fs::path& path) { path_ = path; }

fs::path Bundle::resourcePath() const {
    if (const char* env = std::getenv("VELMORA_RESOURCES"); env && *env) return env;
    if (!path_.empty()) return path_;
    static const fs::path found = installedResourcePath();
    return found;
}

fs::path Bundle::installedResourcePath() {
    const fs::path folder = programFolder();
    if (folder.empty()) return fs::path("share") / "velmora";
    if (auto found = findUpwards(folder, fs::path("share") / "velmora")) return *found;
    return folder.parent_path() / "share" / "velmora";
}

std::optional<fs::path> Bundle::findUpwards(const fs::path& start, const fs::path& relative) {
    std::error_code ec;
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
        fs::path candidate = dir / relative;
        if (fs::exists(candidate, ec)) return candidate;
        if (dir == dir.root_path() || dir.parent_path() == dir) break;
    }
    return std::nullopt;
}

fs::path Bundle::programFolder() {
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    return program.parent_path();
}

std::optional<fs::path> Bundle::folderOfCode(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == 0) return std::nullopt;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(info.dli_fname), ec);
    if (ec) file = info.dli_fname;
    return file.parent_path();
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& ext) const {
    fs::path p = resourcePath() / (ext.empty() ? name : name + "." + ext);
    if (fs::exists(p)) return p;
    return std::nullopt;
}

namespace {
std::mutex stringsMutex;
std::string currentLanguage = "en";
std::map<std::string, nlohmann::json> tables;
}  // namespace

void Strings::setLanguage(const std::string& language) {
    std::lock_guard lock(stringsMutex);
    currentLanguage = language;
}

std::string Strings::language() {
    std::lock_guard lock(stringsMutex);
    return currentLanguage;
}

std::string Strings::localized(const std::string& key, const std::string& table) {
    std::lock_guard lock(stringsMutex);
    std::string id = currentLanguage + "/" + table;
    auto it = tables.find(id);
    if (it == tables.end()) {
        nlohmann::json parsed = nlohmann::json::object();
        if (auto text = readFile(Bundle::main().resourcePath() / "strings" / currentLanguage / (table + ".json"))) {
            auto j = nlohmann::json::parse(*text, nullptr, false);
            if (!j.is_discarded() && j.is_object()) parsed = std::move(j);
        }
        it = tables.emplace(id, std::move(parsed)).first;
    }
    auto v = it->second.find(key);
    if (v != it->second.end() && v->is_string()) return v->get<std::string>();
    return key;
}

}  // namespace kit
