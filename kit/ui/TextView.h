#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/KeyInput.h"
#include "kit/ui/View.h"

namespace kit {

struct TextLayoutCache;

// The text view role: text wrapped at the bounds' width from the top left, and, when editable, a
// field that takes typed text. A tap makes it its window's first responder (the keyboard's text
// then goes in: Window::keyInput); while it is, a caret stands after the last character, where
// text is inserted and from where Backspace deletes. Typed text stays in `text()`.
class TextView : public View, public KeyInput {
public:
    static std::shared_ptr<TextView> make(Rect frame = {}) { return std::make_shared<TextView>(frame); }
    explicit TextView(Rect frame = {});
    ~TextView() override;

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    Font font() const { return font_; }
    void setFont(const Font& font);
    // nullopt: the label colour of the interface style.
    Color textColor() const;
    void setTextColor(std::optional<Color> color);
    bool isEditable = true;

    // Takes the keyboard in its window (false when not editable or not in a window).
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

    // KeyInput
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;

    // The height the text needs at the current width.
    Size sizeThatFits(Size size) const override;

    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void drawContents(GraphicsContext& context) const override;
    bool hasContents() const override { return true; }

private:
    void textChanged();
    std::string text_;
    Font font_ = Font::systemFont(17);
    std::optional<Color> textColor_;
    std::unique_ptr<TextLayoutCache> cache_;
};

}  // namespace kit
