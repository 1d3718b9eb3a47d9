#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/widgets/WidgetBundle.h"

namespace kit {

// A widget extension loaded into the host: its bundle and what the bundle's body offers.
class WidgetExtension {
public:
    // Loads the shared library at `path`, runs its entry point and reads its bundle. On failure
    // returns nullptr and sets `error` to a sentence naming the library and the cause: no file,
    // not loadable (not a library, missing symbols), no entry point, crashed or hung while loading,
    // or an entry point or bundle that failed. The library is first opened in a child process, so
    // one that crashes while it loads never takes the host down; a library is never unloaded.
    static std::shared_ptr<WidgetExtension> load(const std::filesystem::path& path, std::string& error);
    // Wraps a bundle made in this process (tests, hosts that link their widgets in).
    static std::shared_ptr<WidgetExtension> fromBundle(std::shared_ptr<WidgetBundle> bundle, std::string& error);

    const std::filesystem::path& path() const { return path_; }
    const std::shared_ptr<WidgetBundle>& bundle() const { return bundle_; }
    const std::vector<WidgetBundleItem>& items() const { return items_; }
    std::vector<const StaticConfiguration*> widgets() const;
    std::vector<const StaticControlConfiguration*> controls() const;

private:
    std::filesystem::path path_;
    std::shared_ptr<WidgetBundle> bundle_;
    std::vector<WidgetBundleItem> items_;
};

// How long a library may take to load before the host gives up on it.
inline constexpr double widgetExtensionLoadTimeout = 10.0;

}  // namespace kit
