#pragma once
#include <memory>
#include <optional>

#include "kit/ui/Control.h"

namespace kit {

// The page indicator: one dot per page, the current one brighter, centred in the bounds.
class PageControl : public Control {
public:
    static std::shared_ptr<PageControl> make() { return std::make_shared<PageControl>(); }
    PageControl();

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    // Clamped to the pages there are.
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    std::optional<Color> pageIndicatorTintColor;         // default white at 0.3
    std::optional<Color> currentPageIndicatorTintColor;  // default white

    static constexpr double dotDiameter = 8;
    static constexpr double dotSpacing = 8;
    static constexpr double height = 26;

    Size intrinsicContentSize() const override;
    bool hasContents() const override { return pages_ > (hidesForSinglePage ? 1 : 0); }
    void drawContents(GraphicsContext& context) const override;

private:
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace kit
