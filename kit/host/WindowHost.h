#pragma once
#include <memory>
#include <string>

namespace kit {

// Shows the simulated phone's screen in a desktop window (SDL2) and turns the mouse and keyboard
// into touches, scrolls, typed text and hardware buttons (DesktopInput has the whole list):
//   click = tap, drag = pan, wheel = scroll, Ctrl + drag or Ctrl + wheel = pinch; Up / Down / + /
//   - = the volume buttons; P, L, R, U, F = turn the device to portrait, landscape left, landscape
//   right, upside down, face up (unless a text field has the keyboard); Esc or closing the
//   window quits.
// It renders the key window from the main run loop, at most at the display's refresh rate and only
// when something on screen may have changed (see needsFrame in the implementation).
class WindowHost {
public:
    // True when a display can be opened (an X11 or Wayland session is there).
    static bool displayAvailable();

    WindowHost();
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window; false (with `error`) when it cannot.
    bool open(const std::string& title, std::string& error);
    // Runs the main run loop until the window is closed or the loop is stopped; returns 0.
    int run();
    // Brings the window to the front of the desktop (an app asked to open while it runs).
    void raise();
    // Pixels per point of the window (the screen is scaled to fit the display).
    double scale() const;
    // Frames rendered so far.
    long framesRendered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit
