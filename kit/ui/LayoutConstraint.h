#pragma once
// One Auto Layout relation:
//   first.attribute  relation  multiplier × second.attribute + constant
// (or first.attribute relation constant, for a dimension without a second anchor), held with a
// priority 1…1000 (1000, required, is the default; see LayoutPriority in View.h).
//
// A constraint takes part in layout while it is active: activating it adds it to the nearest
// common ancestor of its items (View::constraints()); deactivating removes it. Constant, priority
// and activity may change at any time; the next layout pass applies the change. A required
// constraint that contradicts the other required constraints is broken (it then acts with a
// priority below every other) and "Unable to simultaneously satisfy constraints." is printed; it is
// tried as required again when other constraints or views go away or constants change.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/LayoutAnchor.h"

namespace kit {

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    // The general form; `second` empty relates `first` to the constant alone.
    static std::shared_ptr<LayoutConstraint> make(const LayoutAnchor& first, LayoutRelation relation,
                                                  const std::optional<LayoutAnchor>& second, double multiplier,
                                                  double constant);
    LayoutConstraint(const LayoutAnchor& first, LayoutRelation relation, const std::optional<LayoutAnchor>& second,
                     double multiplier, double constant);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    // Activates (deactivates) each constraint of the list, in order.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    const LayoutAnchor& firstAnchor() const { return first_; }
    const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    // Clamped to 1…1000.
    void setPriority(float priority);

    bool isActive() const;
    // Activating a constraint whose items share no common ancestor prints a message and leaves it
    // inactive.
    void setActive(bool active);

    // Free text shown in descriptions (and console messages) of this constraint.
    std::string identifier;
    // "<View 0x…>.width == 0.75 × <View 0x…>.height + 10 @750" style.
    std::string description() const;

    // The view whose constraints() list holds this constraint (nullptr while inactive). Kept by
    // the layout engine.
    View* holder() const { return holder_; }

private:
    friend class LayoutEngine;
    LayoutAnchor first_;
    std::optional<LayoutAnchor> second_;
    LayoutRelation relation_ = LayoutRelation::equal;
    double multiplier_ = 1;
    double constant_ = 0;
    float priority_ = 1000;
    View* holder_ = nullptr;
    std::weak_ptr<View> holderRef_;
    bool holderTracked_ = false;  // false while the holder was not yet shared (in its constructor)
};

}  // namespace kit
