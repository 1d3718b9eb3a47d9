#pragma once
// A rectangle that takes part in Auto Layout like a view but draws nothing and receives no
// touches. A guide belongs to one view (View::addLayoutGuide); its layoutFrame is in that view's
// coordinates and is written by the layout pass. The safe-area layout guide of a view
// (View::safeAreaLayoutGuide()) is the view's bounds inset by its safe-area insets; it follows
// the insets at every layout pass.
#include <memory>
#include <string>

#include "kit/graphics/Geometry.h"
#include "kit/ui/LayoutAnchor.h"

namespace kit {

class LayoutGuide : public std::enable_shared_from_this<LayoutGuide> {
public:
    static std::shared_ptr<LayoutGuide> make() { return std::make_shared<LayoutGuide>(); }
    LayoutGuide() = default;
    LayoutGuide(const LayoutGuide&) = delete;
    LayoutGuide& operator=(const LayoutGuide&) = delete;

    // The view the guide belongs to (nullptr until added to one).
    View* owningView() const { return owningView_; }
    Rect layoutFrame() const { return layoutFrame_; }
    bool isSafeAreaGuide() const { return safeArea_; }
    std::string identifier;

    LayoutXAxisAnchor leadingAnchor();
    LayoutXAxisAnchor trailingAnchor();
    LayoutXAxisAnchor leftAnchor();
    LayoutXAxisAnchor rightAnchor();
    LayoutXAxisAnchor centerXAnchor();
    LayoutYAxisAnchor topAnchor();
    LayoutYAxisAnchor bottomAnchor();
    LayoutYAxisAnchor centerYAnchor();
    LayoutDimension widthAnchor();
    LayoutDimension heightAnchor();

    // Records the owning view. The guides of View::addLayoutGuide are found when a constraint
    // between a guide and a view at or below its owner is activated, and by every layout pass.
    void setOwningView(View* view) { owningView_ = view; }

private:
    friend class LayoutEngine;
    friend class View;
    View* owningView_ = nullptr;
    Rect layoutFrame_;
    bool safeArea_ = false;
};

}  // namespace kit
