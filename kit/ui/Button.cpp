/*
 * Keeps per-state maps of titles, attributed titles, title colours, images and background images,
 * resolved by `lookup`'s fallback order. Each setter, state change and tint change calls
 * `updateContent`, which pushes the resolved values into the label and image subviews and marks
 * layout and display. `layoutSubviews` centres the image and title as a group inside the content
 * insets. `drawContents` paints only the background image.
 */
#include "kit/ui/Button.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/Touch.h"
#include "kit/ui/Window.h"

namespace kit {

Button::Button(ButtonType type)
    : type_(type), titleLabel_(Label::make()), imageView_(ImageView::make()) {
    // System buttons start at 17 points and custom ones at 18. Both subviews start hidden until
    // `updateContent` finds a value for them.
    titleLabel_->setFont(Font::systemFont(type == ButtonType::system ? 17 : 18));
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setTemplatesByDefault(type == ButtonType::system);
    addSubview(imageView_);
    addSubview(titleLabel_);
    updateContent();
}

template <class T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    auto it = values.find(state);
    if (it != values.end()) return &it->second;
    for (unsigned single : {ControlState::highlighted, ControlState::disabled, ControlState::selected}) {
        if (!(state & single)) continue;
        it = values.find(single);
        if (it != values.end()) return &it->second;
    }
    it = values.find(ControlState::normal);
    return it != values.end() ? &it->second : nullptr;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    // Passing nullopt removes the entry, so the state falls back again.
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    // An attributed title for the state takes precedence over a plain one.
    if (auto a = lookup(attributedTitles_, state)) return a->string;
    if (auto t = lookup(titles_, state)) return *t;
    return std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title) attributedTitles_[state] = *title;
    else attributedTitles_.erase(state);
    updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    if (auto a = lookup(attributedTitles_, state)) return *a;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    updateContent();
}

Color Button::titleColorForState(unsigned state) const {
    if (auto c = lookup(titleColors_, state)) return *c;
    // With no colour set, a system button uses gray when disabled and the tint otherwise. A custom
    // button uses white.
    if (type_ == ButtonType::system) return (state & ControlState::disabled) ? Color::systemGray() : tintColor();
    return Color::whiteColor();
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    updateContent();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    auto i = lookup(images_, state);
    return i ? *i : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) backgroundImages_[state] = std::move(image);
    else backgroundImages_.erase(state);
    updateContent();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    auto i = lookup(backgroundImages_, state);
    return i ? *i : nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::stateDidChange() { updateContent(); }
void Button::tintColorDidChange() { updateContent(); }

void Button::updateContent() {
    unsigned s = state();
    auto attributed = attributedTitleForState(s);
    auto plain = lookup(titles_, s);
    auto oldTitle = titleLabel_->text();
    auto oldImage = imageView_->image();
    if (attributed) titleLabel_->setAttributedText(*attributed);
    else titleLabel_->setText(plain ? *plain : std::string());
    // The label hides only when neither an attributed nor a plain title resolves.
    titleLabel_->setHidden(!attributed && !plain);
    titleLabel_->setTextColor(titleColorForState(s));
    auto image = imageForState(s);
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    // System buttons fade while pressed.
    double fade = type_ == ButtonType::system && isHighlighted() ? 0.2 : 1;
    titleLabel_->setAlpha(fade);
    imageView_->setAlpha(fade);
    // The intrinsic size is invalidated only when the label text or the image size changed, so a
    // colour or alpha change keeps the cached size.
    bool sizeChanged = oldTitle != titleLabel_->text() || (oldImage ? oldImage->size() : Size{}) != (image ? image->size() : Size{});
    if (sizeChanged) invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::sizeThatFits(Size) const {
    // The proposed size is ignored. The image and title sit side by side, taking the taller
    // height. An image of 20×20, a title of 60×22 and insets of 8 on each side give 96×38.
    Size content{0, 0};
    if (auto image = imageForState(state())) content = image->size();
    if (!titleLabel_->isHidden()) {
        Size t = titleLabel_->textSize(-1);
        content.width += t.width;
        content.height = std::max(content.height, t.height);
    }
    // An empty system button still gets a 30×34 content size. A background image can only enlarge
    // the content.
    if (content.width == 0 && content.height == 0 && type_ == ButtonType::system) content = Size{30, 34};
    if (auto bg = backgroundImageForState(state())) {
        content.width = std::max(content.width, bg->size().width);
        content.height = std::max(content.height, bg->size().height);
    }
    return Size{content.width + contentInsets_.left + contentInsets_.right,
                content.height + contentInsets_.top + contentInsets_.bottom};
}

Size Button::intrinsicContentSize() const { return sizeThatFits({}); }

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect area = bounds().inset(contentInsets_);
    auto image = imageForState(state());
    Size imageSize = image ? image->size() : Size{0, 0};
    Size titleSize = titleLabel_->isHidden() ? Size{0, 0} : titleLabel_->textSize(-1);
    // Shrink the image to fit the area, keeping its aspect.
    if (imageSize.width > area.width() || imageSize.height > area.height()) {
        double k = std::min(area.width() / std::max(imageSize.width, 1e-9), area.height() / std::max(imageSize.height, 1e-9));
        k = std::max(0.0, k);
        imageSize = Size{imageSize.width * k, imageSize.height * k};
    }
    // The title gets only the width the image leaves, never less than zero.
    titleSize.width = std::min(titleSize.width, std::max(0.0, area.width() - imageSize.width));
    double total = imageSize.width + titleSize.width;
    double x = area.minX() + (area.width() - total) / 2;
    Rect imageRect(x, area.minY() + (area.height() - imageSize.height) / 2, imageSize.width, imageSize.height);
    Rect titleRect(x + imageSize.width, area.minY() + (area.height() - titleSize.height) / 2, titleSize.width,
                   titleSize.height);
    // Each subview's insets are applied after the group is placed, so they move or shrink that
    // view without shifting the other.
    imageView_->setFrame(imageRect.inset(imageInsets_));
    titleLabel_->setFrame(titleRect.inset(titleInsets_));
}

void Button::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    // Tracking and the hit test are read before Control::touchesEnded runs, since that call ends
    // the tracking. The slop widens the bounds on every side.
    bool wasTracking = isTracking();
    bool inside = !touches.empty() &&
                  bounds().insetBy(-trackingSlop, -trackingSlop).contains(touches.front()->locationIn(this));
    // Holds the button alive while the base class runs its actions, which may drop other
    // references to it.
    auto keep = shared_from_this();
    Control::touchesEnded(touches);
    if (wasTracking && inside && isEnabled() && showsMenuAsPrimaryAction && menu)
        if (Window* w = window()) MenuView::open(*w, menu, convertRectTo(bounds(), nullptr));
}

// The title and image are drawn by subviews, so the button draws its own contents only when a
// background image resolves.
bool Button::hasContents() const { return backgroundImageForState(state()) != nullptr; }

void Button::drawContents(GraphicsContext& ctx) const {
    // The background is stretched over the bounds, passing the tint colour and whether this is a
    // system button.
    if (auto bg = backgroundImageForState(state())) drawImage(ctx, *bg, bounds(), tintColor(), type_ == ButtonType::system);
}

}  // namespace kit
