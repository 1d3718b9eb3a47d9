#pragma once

namespace kit {

// The archive role: views and controllers built from interface files get one. The app builds every
// screen in code, so a Coder is never filled; classes that refuse to be unarchived offer a factory
// taking one that stops the app with kit::fatal.
class Coder {
public:
    Coder() = default;
};

}  // namespace kit
