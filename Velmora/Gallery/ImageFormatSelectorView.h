#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/StackView.h"

namespace kit {
class Coder;
}

namespace velmora {

// Two small buttons, "JPEG" and "RAW", in frosted capsules; the highlighted one is the rendition
// shown. A tap on the other button moves the highlight and reports the chosen title; a tap on the
// highlighted one does nothing. "JPEG" starts highlighted and nothing is reported for it.
class ImageFormatSelectorView : public kit::View {
public:
    static std::shared_ptr<ImageFormatSelectorView> make();
    ImageFormatSelectorView();
    explicit ImageFormatSelectorView(const kit::Coder& coder);

    std::function<void(const std::string&)> onFormatSelected;
    const std::shared_ptr<kit::Button> jpegButton;
    const std::shared_ptr<kit::Button> rawButton;
    std::shared_ptr<kit::StackView> buttonStackView;
    std::shared_ptr<kit::Button> selectedButton;

    void setupView();
    void setSelectedFormatButton(const std::shared_ptr<kit::Button>& button, bool notify);
    std::shared_ptr<kit::View> makeFormatCapsule(const std::shared_ptr<kit::Button>& button);
    void formatButtonTapped(const std::shared_ptr<kit::Button>& sender);

    // The compressed width of the two capsules side by side, 8 points apart.
    double fittingWidth() const;
    kit::Size intrinsicContentSize() const override;

private:
    std::vector<double> capsuleWidths_;
    bool isSetUp_ = false;
};

}  // namespace velmora
