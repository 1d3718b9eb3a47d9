#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Font.h"
#include "kit/ui/View.h"

namespace kit {

enum class TextAlignment { left, center, right, justified, natural };
enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

struct TextLayoutCache;

// The label role: one or more lines of text, measured and drawn with Pango. Text is centred
// vertically in the bounds and aligned horizontally by `textAlignment`.
class Label : public View {
public:
    static std::shared_ptr<Label> make(Rect frame = {}) { return std::make_shared<Label>(frame); }
    explicit Label(Rect frame = {});
    ~Label() override;

    const std::string& text() const { return text_; }
    // Setting the text drops the attributed text, and the other way round.
    void setText(const std::string& text);
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> text);
    Font font() const { return font_; }
    void setFont(const Font& font);
    // nullopt: the label colour of the interface style (black in light, white in dark).
    Color textColor() const;
    void setTextColor(std::optional<Color> color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as needed.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // The width multi-line text wraps at for the intrinsic size (0: the current bounds width).
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    // The text's own size when wrapped at `width` (<= 0: unlimited) within numberOfLines.
    Size textSize(double width) const;

    void drawContents(GraphicsContext& context) const override;
    bool hasContents() const override { return !text_.empty() || (attributedText_ && !attributedText_->string.empty()); }

protected:
    void boundsSizeDidChange() override;
    void traitCollectionDidChange() override;
    std::string defaultAccessibilityLabel() const override { return attributedText_ ? attributedText_->string : text_; }

private:
    void textChanged();
    std::string text_;
    std::optional<AttributedString> attributedText_;
    Font font_ = Font::systemFont(17);
    std::optional<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
    double preferredMaxLayoutWidth_ = 0;
    bool enabled_ = true;
    double lastWidth_ = 0;
    std::unique_ptr<TextLayoutCache> cache_;
};

}  // namespace kit
