/*
 * Saves images as PNG files into a pictures folder and opens one with the desktop's default
 * application. savePictures creates the folder, picks for each image the first numbered name whose
 * file and ".part" twin are both free, and writes through writePNGAtomically, which renders to the
 * ".part" file and renames it into place. openWithDefaultApp saves into a per-process temporary
 * folder and passes the file to xdg-open. canOpenWithDefaultApp checks PATH for an executable
 * xdg-open.
 */
#include "kit/ui/ShareActivities.h"

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "kit/ui/ImageDrawing.h"
#include "kit/ui/SystemServices.h"


namespace kit {

namespace {

bool writePNGAtomically(const Image& image, const std::filesystem::path& target, std::string& error) {
    // Rasterised at the image's own scale, so the pixel size is its point size times its scale.
    Bitmap bitmap = image.rasterize(image.scale());
    if (bitmap.empty()) {
        error = "the picture is empty";
        return false;
    }
    cairo_surface_t* surface = surfaceFromBitmap(bitmap);
    std::filesystem::path temporary = target;
    temporary += ".part";
    // The picture is written under a side name and renamed only on success, so the target name
    // appears only after a complete write.
    cairo_status_t status = cairo_surface_write_to_png(surface, temporary.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("could not write ") + temporary.string() + ": " + cairo_status_to_string(status);
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        error = "could not move the picture into place: " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path sharedPicturesFolder() {
    // A non-empty XDG_PICTURES_DIR wins; otherwise HOME/Pictures is used, or the current directory
    // when HOME is unset or empty.
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) return std::filesystem::path(xdg) / "Velmora";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / "Pictures" / "Velmora";
}

std::vector<std::filesystem::path> savePictures(const std::vector<std::shared_ptr<Image>>& images,
                                                const std::filesystem::path& folder, std::string& error) {
    std::vector<std::filesystem::path> written;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "could not make " + folder.string() + ": " + ec.message();
        return written;
    }
    // Numbering restarts at 1 on each call and skips taken names: with 1 and 2 taken, the first
    // image becomes number 3.
    int n = 1;
    for (const auto& image : images) {
        // Null images are skipped without using up a number.
        if (!image) continue;
        std::filesystem::path target;
        do target = folder / ("Velmora " + std::to_string(n++) + ".png");
        while (std::filesystem::exists(target) || std::filesystem::exists(std::filesystem::path(target) += ".part"));
        // The first failed write stops the loop with error set and returns the files already
        // written.
        if (!writePNGAtomically(*image, target, error)) return written;
        written.push_back(target);
    }
    return written;
}

bool canOpenWithDefaultApp() {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((std::filesystem::path(dir) / "xdg-open").c_str(), X_OK) == 0) return true;
    return false;
}

bool openWithDefaultApp(const std::shared_ptr<Image>& image) {
    if (!image) return false;
    std::string error;
    // The folder is named by process id, so repeated shares from one process number their files in
    // the same place.
    auto folder = std::filesystem::temp_directory_path() / ("velmora-share-" + std::to_string(::getpid()));
    auto files = savePictures({image}, folder, error);
    // With nothing written, nothing is launched.
    if (files.empty()) return false;
    return launchCommand({"xdg-open", files.front().string()});
}

}  // namespace kit
