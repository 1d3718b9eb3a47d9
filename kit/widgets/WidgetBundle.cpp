/*
 * Passes a bundle from an extension's entry point to the host through one mutex-guarded slot that
 * holds the bundle and an error text. widgetBundleMain fills the slot; the two take functions each
 * read one half and clear it.
 */
#include "kit/widgets/WidgetBundle.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace kit {

namespace {
std::mutex handedMutex;
std::shared_ptr<WidgetBundle> handedBundle;
std::string handedError;
}  // namespace

int widgetBundleMain(const std::function<std::shared_ptr<WidgetBundle>()>& makeBundle, int interfaceVersion) noexcept {
    std::string error;
    std::shared_ptr<WidgetBundle> bundle;
    // A version mismatch is refused before the extension's own code in makeBundle runs.
    if (interfaceVersion != widgetExtensionInterfaceVersion) {
        error = "it was built for widget interface version " + std::to_string(interfaceVersion) + ", the host has " +
                std::to_string(widgetExtensionInterfaceVersion);
    } else {
        // The function is noexcept, so anything makeBundle throws is turned into the error text
        // here rather than ending the process.
        try {
            bundle = makeBundle();
            if (!bundle) error = "its entry point made no widget bundle";
        } catch (const std::exception& e) {
            error = std::string("its widget bundle failed: ") + e.what();
        } catch (...) {
            error = "its widget bundle failed";
        }
    }
    // Bundle and error are set together under one lock, and a failure clears any bundle left from
    // an earlier run.
    std::lock_guard lock(handedMutex);
    handedBundle = error.empty() ? std::move(bundle) : nullptr;
    handedError = error;
    return error.empty() ? 0 : 1;
}

std::shared_ptr<WidgetBundle> takeHandedWidgetBundle() {
    std::lock_guard lock(handedMutex);
    // The slot is emptied, so a second call returns nullptr until the next entry point run.
    return std::exchange(handedBundle, nullptr);
}

std::string takeWidgetBundleError() {
    std::lock_guard lock(handedMutex);
    return std::exchange(handedError, std::string());
}

}  // namespace kit
