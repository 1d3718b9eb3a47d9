#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Image.h"

namespace kit {

// What the share sheet can do with pictures on Linux.
namespace ShareActivity {
inline const std::string saveToPictures = "saveToPictures";          // "Save to Pictures"
inline const std::string openWithDefaultApp = "openWithDefaultApp";  // "Open With Default App"
}  // namespace ShareActivity

// The folder "Save to Pictures" writes into: $XDG_PICTURES_DIR/Velmora, else ~/Pictures/Velmora.
std::filesystem::path sharedPicturesFolder();

// Writes each image as a PNG into `folder` (made when missing) under a name no file has yet
// ("Velmora 1.png", "Velmora 2.png", …), each through a temporary file renamed into place, so a
// reader never sees half a picture. Returns the files written; on a failure, the reason in
// `error` and the files written before it.
std::vector<std::filesystem::path> savePictures(const std::vector<std::shared_ptr<Image>>& images,
                                                const std::filesystem::path& folder, std::string& error);

// Whether `xdg-open` is on the PATH ("Open With Default App" is offered only then).
bool canOpenWithDefaultApp();
// Writes the image to a temporary PNG and hands it to `xdg-open` (not waited for). False when it
// could not be started.
bool openWithDefaultApp(const std::shared_ptr<Image>& image);

}  // namespace kit
