#pragma once
#include <memory>
#include <string>

#include "kit/ui/Coder.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/TableView.h"

namespace velmora {

// A row of the permission screen: an icon, a name and, at the trailing end, a tick that shows
// while the row's access is authorised. Always a value-1 cell, whatever style is asked for, on a
// clear background.
class PermissionCell2 : public kit::TableViewCell {
public:
    PermissionCell2(kit::TableViewCellStyle style, const std::string& reuseIdentifier);
    // Cells are built in code only: unarchiving one stops the app.
    static std::shared_ptr<PermissionCell2> make(const kit::Coder& coder);

    // "checkmark.circle" in the palette's accent colour, drawn in its own colours (nullptr when
    // the symbol is missing).
    const std::shared_ptr<kit::Image> tickImage;
    // Shows tickImage; hidden until the row's access is authorised.
    const std::shared_ptr<kit::ImageView> tickImageView;
};

}  // namespace velmora
