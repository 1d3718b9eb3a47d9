/*
 * Builds a header or footer view: a content view holding one grey 13-point label that wraps. It
 * measures the height the label needs at a given width, and at layout places the label against the
 * outer margin, below the text for a header and above it for a footer.
 */
#include "kit/ui/TableViewHeaderFooterView.h"

#include <algorithm>

namespace kit {

TableViewHeaderFooterView::TableViewHeaderFooterView(Kind kind, std::string reuseIdentifier)
    : kind_(kind), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = View::make();
    addSubview(contentView_);
    textLabel_ = Label::make();
    textLabel_->setFont(Font::systemFont(13));
    textLabel_->setTextColor(Color::systemGray());
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(LineBreakMode::byWordWrapping);
    contentView_->addSubview(textLabel_);
}

double TableViewHeaderFooterView::heightForWidth(double width) const {
    // Example: a 375-point width leaves 343 for the text. A label 32 points high there gives 32 +
    // 6 + 8 = 46.
    double textWidth = std::max(0.0, width - 2 * sideMargin);
    return textLabel_->textSize(textWidth).height + outerMargin + innerMargin;
}

void TableViewHeaderFooterView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    contentView_->setFrame(b);
    double textWidth = std::max(0.0, b.width() - 2 * sideMargin);
    // The label height is capped to the room above the outer margin, so a header's y below never
    // goes negative when the view is shorter than its text.
    double h = std::min(textLabel_->textSize(textWidth).height, std::max(0.0, b.height() - outerMargin));
    double y = kind_ == Kind::header ? b.height() - outerMargin - h : outerMargin;
    textLabel_->setFrame(Rect(sideMargin, y, textWidth, h));
}

}  // namespace kit
