#pragma once
#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

// The image view role: shows an image laid out by the view's content mode. Template images draw
// in the view's tint colour (or the image's own tint). Not interactive by default.
class ImageView : public View {
public:
    static std::shared_ptr<ImageView> make(std::shared_ptr<Image> image = nullptr) {
        return std::make_shared<ImageView>(std::move(image));
    }
    explicit ImageView(std::shared_ptr<Image> image = nullptr);

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // Draw images with automatic rendering mode as templates (system buttons do).
    void setTemplatesByDefault(bool on) { templatesByDefault_ = on; setNeedsDisplay(); }

    Size intrinsicContentSize() const override;
    // The rectangle the image occupies in the bounds under the current content mode.
    Rect imageRect() const;

    void drawContents(GraphicsContext& context) const override;
    bool hasContents() const override { return image_ != nullptr; }
    // An opaque picture that is not drawn as a shape: its rectangle (within the bounds), less one
    // of its pixels along each side, whose pixels a filter mixes with the clear beyond its edge.
    std::optional<Rect> opaqueContentsRect() const override;

private:
    std::shared_ptr<Image> image_;
    bool templatesByDefault_ = false;
};

}  // namespace kit
