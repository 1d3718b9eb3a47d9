#pragma once
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class LayoutConstraint;
class LayoutGuide;

enum class StackAxis { horizontal, vertical };
enum class StackDistribution { fill, fillEqually, equalSpacing, equalCentering };
enum class StackAlignment { fill, leading, center, trailing };

// The stack view role: lines up its arranged subviews along an axis with `spacing`. As on the
// platform, the arranged subviews stop translating their autoresizing masks and are placed by
// constraints that the stack keeps on itself (so their own width and height constraints take
// part instead of clashing with a frame):
//   along the axis  the first starts at the stack's start, each next one `spacing` after the one
//                   before, the last ends at the stack's end; fill leaves the lengths to the
//                   views' intrinsic sizes and priorities (a view without one takes the rest),
//                   fillEqually makes them equal, equalSpacing makes the gaps equal (at least
//                   `spacing`), equalCentering the distances between their centres;
//   across it       fill pins both edges; leading, center, trailing align them, within the stack,
//                   which then fits the largest.
// A view without an intrinsic size in a direction the constraints leave open keeps the size it
// had when it was arranged (at a very low priority). Hidden arranged views take no room (they
// wait at the stack's start with their own size). Its own intrinsic size is that of the line-up.
class StackView : public View {
public:
    static std::shared_ptr<StackView> make(std::vector<std::shared_ptr<View>> views = {}) {
        auto s = std::make_shared<StackView>();
        for (auto& v : views) s->addArrangedSubview(v);
        return s;
    }

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(std::shared_ptr<View> view);
    void removeArrangedSubview(const View* view);

    StackAxis axis() const { return axis_; }
    void setAxis(StackAxis axis);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution distribution);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment alignment);

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;

private:
    void changed();
    // Replaces the constraints that place the arranged subviews.
    void updateArrangedConstraints();
    std::vector<std::shared_ptr<View>> arranged_;
    std::vector<std::shared_ptr<LayoutConstraint>> arrangedConstraints_;
    std::vector<std::shared_ptr<LayoutGuide>> spacers_;
    std::vector<Size> keptSizes_;       // per arranged view: its size when it was arranged
    std::vector<bool> constrainedHidden_;  // per arranged view: hidden when the constraints were made
    StackAxis axis_ = StackAxis::horizontal;
    double spacing_ = 0;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
};

}  // namespace kit
