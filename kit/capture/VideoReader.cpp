/*
 * The video module's path is kept in one process-wide value behind a mutex and is filled with the
 * default on first use. makeVideoReader copies that path, loads the module, looks up its entry
 * point and hands the new reader to the caller as a unique_ptr.
 */
#include "kit/capture/VideoReader.h"

#include <dlfcn.h>

#include <mutex>

#include "kit/foundation/Bundle.h"

namespace kit {
namespace {

// Function-local statics are built on first use, so no static initialisation order applies.
std::mutex& pathMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& chosenPath() {
    static std::filesystem::path path;
    return path;
}

std::filesystem::path defaultVideoModulePath() {
    const std::filesystem::path relative = std::filesystem::path("lib") / "velmora" / "kit_videoio.so";
    const std::filesystem::path folder = Bundle::programFolder();
    if (auto found = Bundle::findUpwards(folder, relative)) return *found;
    // With nothing found upwards, the program's parent folder is used: a program in P/bin gives
    // P/lib/velmora/kit_videoio.so.
    return folder.parent_path() / relative;
}

}  // namespace

std::filesystem::path videoModulePath() {
    std::lock_guard lock(pathMutex());
    if (chosenPath().empty()) chosenPath() = defaultVideoModulePath();
    return chosenPath();
}

void setVideoModulePath(const std::filesystem::path& path) {
    std::lock_guard lock(pathMutex());
    chosenPath() = path.empty() ? defaultVideoModulePath() : path;
}

std::unique_ptr<VideoReader> makeVideoReader(std::string& error) {
    // The path is copied under the lock, so loading runs without holding it.
    const std::filesystem::path path = videoModulePath();
    // Loaded once and kept (RTLD_NODELETE): readers and their code stay valid for the whole
    // process; a later call finds the module already loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror can return null, hence the fallback text.
        const char* why = dlerror();
        error = "cannot load the video module " + path.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    using Create = VideoReader* (*)();
    auto create = reinterpret_cast<Create>(dlsym(handle, videoReaderEntryPoint));
    if (!create) {
        error = "cannot load the video module " + path.string() + ": it has no entry point " + videoReaderEntryPoint;
        return nullptr;
    }
    return std::unique_ptr<VideoReader>(create());
}

}  // namespace kit
