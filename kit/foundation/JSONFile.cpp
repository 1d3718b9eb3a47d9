#include "kit/foundation/JSONFile.h"

#include <cerrno>

#include "kit/foundation/Files.h"

namespace kit {

JSONFile loadJSONFile(const std::filesystem::path& path, const std::function<std::string(const nlohmann::json&)>& check) {
    JSONFile file;
    int errorNumber = 0;
    auto text = readFile(path, kMaxSettingsFileBytes, &file.reason, &errorNumber);
    if (!text) {
        file.state = errorNumber == ENOENT ? JSONFile::State::absent : JSONFile::State::unreadable;
        if (file.state == JSONFile::State::absent) file.reason.clear();
        return file;
    }
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) file.reason = "not JSON";
    else if (check) file.reason = check(value);
    if (!file.reason.empty()) {
        file.state = JSONFile::State::damaged;
        file.setAside = moveAside(path);
        return file;
    }
    file.state = JSONFile::State::loaded;
    file.value = std::move(value);
    return file;
}

}  // namespace kit
