#pragma once
#include <string>

#include "kit/ui/Coder.h"
#include "kit/ui/TableView.h"

namespace velmora {

// An ordinary settings row: always the subtitle style whatever style is asked for, the detail
// text in light grey (and, from system version 26, in the 12-point system font).
class SubtitleTableViewCell : public kit::TableViewCell {
public:
    SubtitleTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);
    // Built in code only: from an archive it stops the app.
    explicit SubtitleTableViewCell(const kit::Coder& coder);
};

}  // namespace velmora
