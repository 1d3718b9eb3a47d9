/*
 * Builds the permission row's cell. The requested style is ignored in favour of value-1, the text
 * uses a light monospaced font, and a 20-by-20 tick is pinned 20 points inside the trailing edge.
 * The tick is centred vertically and starts hidden, for the permission screen to reveal.
 */
#include "Velmora/Welcome/PermissionCell2.h"

#include "Velmora/App/Colors.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Font.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"

namespace velmora {
namespace {
std::shared_ptr<kit::Image> makeTickImage() {
    auto symbol = kit::Image::systemNamed("checkmark.circle");
    // A missing symbol yields nullptr, and the tick view then shows nothing even when unhidden.
    return symbol ? symbol->withTintColor(paletteAccent(), kit::ImageRenderingMode::alwaysOriginal) : nullptr;
}
}  // namespace

PermissionCell2::PermissionCell2(kit::TableViewCellStyle, const std::string& reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::value1, reuseIdentifier),
      tickImage(makeTickImage()),
      tickImageView(kit::ImageView::make(tickImage)) {
    // Clear, so the permission panel and background image show through the row.
    setBackgroundColor(kit::Color::clear());
    textLabel()->setFont(kit::Font::monospacedSystemFont(16, kit::FontWeight::light));
    tickImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    tickImageView->setHidden(true);
    contentView()->addSubview(tickImageView);
    kit::LayoutConstraint::activate({
        tickImageView->centerYAnchor().constraintEqualTo(contentView()->centerYAnchor()),
        tickImageView->trailingAnchor().constraintEqualTo(contentView()->trailingAnchor(), -20),
        tickImageView->widthAnchor().constraintEqualToConstant(20),
        tickImageView->heightAnchor().constraintEqualToConstant(20),
    });
}

std::shared_ptr<PermissionCell2> PermissionCell2::make(const kit::Coder&) {
    kit::fatal("init(coder:) has not been implemented");
}

}  // namespace velmora
