/*
 * Builds the settings row cell in code. The style argument is ignored and the subtitle style is
 * passed to the base, then the detail label is restyled once, at construction.
 */
#include "Velmora/Settings/SubtitleTableViewCell.h"

#include "kit/foundation/Fatal.h"
#include "kit/foundation/SimulatedDevice.h"

namespace velmora {

SubtitleTableViewCell::SubtitleTableViewCell(kit::TableViewCellStyle, std::string reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::subtitle, std::move(reuseIdentifier)) {
    detailTextLabel()->setTextColor(kit::Color::lightGrayColor());
    // The version is read only here, so a cell keeps this detail font for its whole life.
    if (kit::SimulatedDevice::shared().systemMajorVersion() >= 26)
        detailTextLabel()->setFont(kit::Font::systemFont(12, kit::FontWeight::regular));
}

SubtitleTableViewCell::SubtitleTableViewCell(const kit::Coder&)
    : kit::TableViewCell(kit::TableViewCellStyle::subtitle, std::string()) {
    kit::fatal("init(coder:) has not been implemented");
}

}  // namespace velmora
