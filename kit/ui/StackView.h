#pragma once
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

enum class StackAxis { horizontal, vertical };
enum class StackDistribution { fill, fillEqually, equalSpacing, equalCentering };
enum class StackAlignment { fill, leading, center, trailing };

// The stack view role: lines up its arranged subviews along an axis with `spacing`, sizing them
// from their intrinsic sizes (fill: the first view that has no intrinsic length takes the rest;
// fillEqually: equal lengths). Its own intrinsic size is that of the line-up. Hidden arranged
// views take no room.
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
    std::vector<std::shared_ptr<View>> arranged_;
    StackAxis axis_ = StackAxis::horizontal;
    double spacing_ = 0;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
};

}  // namespace kit
