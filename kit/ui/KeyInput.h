#pragma once
#include <string>

namespace kit {

// The key input role: what a responder that takes typed text offers the keyboard. While such a
// responder is its window's first responder (Window::keyInput), the host sends it what is typed.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    // `text` (UTF-8; "\n" for Return) at the caret.
    virtual void insertText(const std::string& text) = 0;
    // Removes the character before the caret (nothing when there is none).
    virtual void deleteBackward() = 0;
};

}  // namespace kit
