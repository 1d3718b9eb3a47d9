#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// The app's resource folder (kernels, assets, strings, service configuration). Set by the
// executable at start-up; $VELMORA_RESOURCES overrides it.
class Bundle {
public:
    static Bundle& main();
    void setResourcePath(const std::filesystem::path& path);
    std::filesystem::path resourcePath() const;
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
