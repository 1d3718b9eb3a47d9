#include "Velmora/Settings/SubtitleTableViewCell.h"

#include "kit/foundation/SimulatedDevice.h"

namespace velmora {

SubtitleTableViewCell::SubtitleTableViewCell(kit::TableViewCellStyle, std::string reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::subtitle, std::move(reuseIdentifier)) {
    detailTextLabel()->setTextColor(kit::Color::white(2.0 / 3.0));
    if (kit::SimulatedDevice::shared().systemMajorVersion() >= 26)
        detailTextLabel()->setFont(kit::Font::systemFont(12, kit::FontWeight::regular));
}

}  // namespace velmora
