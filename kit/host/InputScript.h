#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics/Geometry.h"
#include "kit/host/HardwareKey.h"

namespace kit {

// One line of an input script.
enum class InputVerb { tap, drag, pinch, key, wait, screenshot, elements, quit };

struct InputAction {
    InputVerb verb = InputVerb::wait;
    int line = 0;         // 1-based line in the script, for messages
    Point point;          // tap: where; drag: start; pinch: the centre between the two fingers
    Point to;             // drag: end
    double scale = 1;     // pinch: final distance between the fingers / starting distance
    double seconds = 0;   // drag, pinch, wait
    HardwareKey key = HardwareKey::volumeUp;
    std::string path;     // screenshot
    std::string identifier;  // elements: the accessibility identifier asked for (empty: every element)
};

struct InputScriptError {
    int line = 0;  // 0: the file itself (cannot be read)
    std::string message;
};

// A script of touches, keys, waits and screenshots that drives the app without hands, one action
// a line:
//   tap X Y · drag X1 Y1 X2 Y2 SECONDS · pinch X Y SCALE SECONDS · key NAME · wait SECONDS ·
//   screenshot PATH · elements [IDENTIFIER] · quit
// Coordinates are points of the simulated screen, times seconds of the app's clock. Blank lines
// are skipped; `#` at the start of a word starts a comment that runs to the end of the line. The
// screenshot path is the rest of the line (spaces allowed), and so is the identifier of elements. Every line is checked before the
// script is used: each faulty line gives one error with its line number.
class InputScript {
public:
    // With `screen`, points outside the screen's bounds are errors too.
    static InputScript parse(std::string_view text, std::optional<Size> screen = std::nullopt);
    // Reads and parses a file; a file that cannot be read gives one error on line 0.
    static InputScript load(const std::filesystem::path& file, std::optional<Size> screen = std::nullopt);

    std::vector<InputAction> actions;
    std::vector<InputScriptError> errors;

    bool ok() const { return errors.empty(); }
    // Every error as "FILE:LINE: message", one a line.
    std::string describeErrors(const std::string& fileName) const;
};

}  // namespace kit
