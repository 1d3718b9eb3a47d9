#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Control.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Menu.h"

namespace kit {

enum class ButtonType { custom, system };

// The button role: an image and/or a title, chosen per control state, centred in the bounds inside
// `contentEdgeInsets`, image left of the title.
//
// Per-state values fall back as the platform's do: the value for the exact state, else for
// highlighted / disabled / selected alone (in that order of preference), else for normal.
// System buttons draw titles in the tint colour and images with automatic rendering mode as
// templates, and fade while highlighted; custom buttons draw images as they are and white titles.
class Button : public Control {
public:
    static std::shared_ptr<Button> make(ButtonType type = ButtonType::custom) { return std::make_shared<Button>(type); }
    explicit Button(ButtonType type = ButtonType::custom);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state = ControlState::normal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state = ControlState::normal);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = ControlState::normal);
    Color titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::normal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlState::normal);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    // Values for the current state.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    // A menu that a tap opens when showsMenuAsPrimaryAction is set (the touch-up-inside actions
    // still run).
    std::shared_ptr<Menu> menu;
    bool showsMenuAsPrimaryAction = false;

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;

    void drawContents(GraphicsContext& context) const override;
    bool hasContents() const override;

protected:
    void stateDidChange() override;
    void tintColorDidChange() override;

private:
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& values, unsigned state);
    void updateContent();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets imageInsets_;
    EdgeInsets titleInsets_;
};

}  // namespace kit
