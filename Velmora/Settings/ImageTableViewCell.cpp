#include "Velmora/Settings/ImageTableViewCell.h"

#include "kit/foundation/Fatal.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace velmora {

ImageTableViewCell::ImageTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
    setupBannerImageView();
    auto* self = this;  // the recogniser belongs to the cell's own image view: it never outlives the cell
    bannerImageView->addGestureRecognizer(kit::TapGestureRecognizer::make([self](kit::GestureRecognizer&) { self->handleTap(); }));
    bannerImageView->setUserInteractionEnabled(true);
}

ImageTableViewCell::ImageTableViewCell(const kit::Coder&)
    : kit::TableViewCell(kit::TableViewCellStyle::defaultStyle, std::string()) {
    kit::fatal("init(coder:) has not been implemented");
}

void ImageTableViewCell::setupBannerImageView() {
    setBackgroundColor(kit::Color::clear());
    contentView()->setBackgroundColor(kit::Color::clear());
    contentView()->addSubview(bannerImageView);
    // The table gives the row its 180 points; until then the content view has the cell's initial
    // size, which the height must not fight (just below required, so nothing is reported).
    auto height = contentView()->heightAnchor().constraintEqualToConstant(180);
    height->setPriority(kit::LayoutPriority::required - 1);
    kit::LayoutConstraint::activate({height});
    bannerImageView->setContentMode(kit::ContentMode::scaleAspectFit);
    bannerImageView->setClipsToBounds(true);
    bannerImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        bannerImageView->topAnchor().constraintEqualTo(contentView()->topAnchor(), 0),
        bannerImageView->bottomAnchor().constraintEqualTo(contentView()->bottomAnchor(), 0),
        bannerImageView->leadingAnchor().constraintEqualTo(contentView()->leadingAnchor(), 0),
        bannerImageView->trailingAnchor().constraintEqualTo(contentView()->trailingAnchor(), 0),
    });
}

void ImageTableViewCell::handleTap() {
    auto image = bannerImageView;
    kit::View::animate(0.1, [image] { image->setTransform(kit::AffineTransform::scale(0.95, 0.95)); },
                       [image](bool) { kit::View::animate(0.1, [image] { image->setTransform(kit::AffineTransform::identity()); }); });
    userTap();
}

}  // namespace velmora
