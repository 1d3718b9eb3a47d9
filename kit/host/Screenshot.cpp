#include "kit/host/Screenshot.h"

#include <system_error>

#include "kit/foundation/Files.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace kit {

std::optional<Bitmap> renderScreen(std::string& error) {
    Window* window = Window::keyWindow();
    if (!window) {
        error = "no window is on the screen";
        return std::nullopt;
    }
    return renderWindow(*window, window->screenScale());
}

std::string checkScreenshotPath(const std::filesystem::path& path) {
    if (path.empty() || !path.has_filename()) return "the path names no file";
    if (auto kind = checkReplaceable(path); !kind.empty())
        return path.string() + " is " + kind + " (a screenshot is written only to a new path or over a regular file)";
    return {};
}

bool writeScreenshot(const Bitmap& screen, const std::filesystem::path& path, std::string& error) {
    if (auto problem = checkScreenshotPath(path); !problem.empty()) {
        error = problem;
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
    auto png = encodePNG(screen);
    if (!png.ok()) {
        error = png.error;
        return false;
    }
    if (auto failure = writeFileAtomically(path, std::string(png.data.begin(), png.data.end())); !failure.empty()) {
        error = failure;
        return false;
    }
    return true;
}

bool saveScreenshot(const std::filesystem::path& path, std::string& error) {
    auto screen = renderScreen(error);
    return screen && writeScreenshot(*screen, path, error);
}

}  // namespace kit
