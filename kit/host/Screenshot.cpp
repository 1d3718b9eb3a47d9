#include "kit/host/Screenshot.h"

#include <system_error>
#include <unistd.h>

#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace kit {

bool saveScreenshot(const std::filesystem::path& path, std::string& error) {
    Window* window = Window::keyWindow();
    if (!window) {
        error = "no window is on the screen";
        return false;
    }
    if (path.empty() || !path.has_filename()) {
        error = "the path names no file";
        return false;
    }
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            error = "cannot create the folder " + path.parent_path().string() + " (" + ec.message() + ")";
            return false;
        }
    }
    std::filesystem::path partial = path;
    partial += ".part-" + std::to_string(::getpid());
    if (!writeScreenshotPNG(*window, partial.string(), window->screenScale())) {
        std::filesystem::remove(partial, ec);
        error = "cannot write " + path.string();
        return false;
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + " (" + ec.message() + ")";
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

}  // namespace kit
