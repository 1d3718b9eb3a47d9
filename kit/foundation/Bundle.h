#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// The app's resource folder (kernels, assets, strings, service configuration): $VELMORA_RESOURCES
// when set, else the folder given to setResourcePath, else share/velmora in the running program's
// folder or the nearest folder above it (P/share/velmora for an installed P/bin/velmora, and the
// copy in the build tree for the build's programs and tests).
class Bundle {
public:
    static Bundle& main();
    void setResourcePath(const std::filesystem::path& path);
    std::filesystem::path resourcePath() const;
    // share/velmora found from the running program's folder upwards; when there is none, the place
    // an installed program would have it (<program folder>/../share/velmora).
    static std::filesystem::path installedResourcePath();
    // `relative` under `start` or the nearest folder above it that has it, as a full path.
    static std::optional<std::filesystem::path> findUpwards(const std::filesystem::path& start,
                                                            const std::filesystem::path& relative);
    // The running program's folder (empty when /proc cannot tell).
    static std::filesystem::path programFolder();
    // The folder of the loaded file (the program or a loadable module) whose code holds `address`.
    static std::optional<std::filesystem::path> folderOfCode(const void* address);
    // Full path of `name` + "." + `ext` in the resource folder, if it exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& ext) const;

private:
    std::filesystem::path path_;
};

// Localised strings: the key is the English text. Tables are JSON objects in
// <resources>/strings/<language>/<table>.json; the default table is "Localizable". A missing table
// or key yields the key itself.
class Strings {
public:
    static void setLanguage(const std::string& language);  // "en" by default
    static std::string language();
    static std::string localized(const std::string& key, const std::string& table = "Localizable");
};

inline std::string NSLocalizedString(const std::string& key, const std::string& table = "Localizable") {
    return Strings::localized(key, table);
}

}  // namespace kit
