#pragma once
#include <memory>
#include <string>

#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

// The view a table shows for a section's header or footer title: a content view with one text
// label, which wraps. Headers align their text to the bottom of the view, footers to the top, so
// a header hugs its rows and a footer hangs below them. The table makes one for every section
// title; delegates may restyle it before it is shown (willDisplayHeaderView / FooterView).
class TableViewHeaderFooterView : public View {
public:
    enum class Kind { header, footer };
    TableViewHeaderFooterView(Kind kind, std::string reuseIdentifier = {});

    Kind kind() const { return kind_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }

    // The height the title needs at `width` (the label's wrapped height plus the margins).
    double heightForWidth(double width) const;

    void layoutSubviews() override;

    static constexpr double sideMargin = 16;
    static constexpr double outerMargin = 6;  // below a header's text, above a footer's
    static constexpr double innerMargin = 8;  // above a header's text, below a footer's

private:
    Kind kind_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
};

}  // namespace kit
