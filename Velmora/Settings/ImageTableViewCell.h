#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Coder.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

namespace velmora {

// The settings banner: an image 180 points high filling the cell, which on a tap shrinks to 95 %
// and back (0.1 s each way) and runs `userTap` at once.
class ImageTableViewCell : public kit::TableViewCell {
public:
    ImageTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
    // Built in code only: from an archive it stops the app.
    explicit ImageTableViewCell(const kit::Coder& coder);

    const std::shared_ptr<kit::ImageView> bannerImageView = kit::ImageView::make();
    std::function<void()> userTap = [] {};

    virtual void setupBannerImageView();
    virtual void handleTap();
};

}  // namespace velmora
