/*
 * Makes the anchors through which a layout guide enters constraints, each pairing the guide with
 * one attribute. It also builds a view's safe-area guide the first time that guide is asked for.
 */
#include "kit/ui/LayoutGuide.h"

#include "kit/ui/View.h"

namespace kit {

LayoutXAxisAnchor LayoutGuide::leadingAnchor() { return {LayoutItem(*this), LayoutAttribute::leading}; }
LayoutXAxisAnchor LayoutGuide::trailingAnchor() { return {LayoutItem(*this), LayoutAttribute::trailing}; }
LayoutXAxisAnchor LayoutGuide::leftAnchor() { return {LayoutItem(*this), LayoutAttribute::left}; }
LayoutXAxisAnchor LayoutGuide::rightAnchor() { return {LayoutItem(*this), LayoutAttribute::right}; }
LayoutXAxisAnchor LayoutGuide::centerXAnchor() { return {LayoutItem(*this), LayoutAttribute::centerX}; }
LayoutYAxisAnchor LayoutGuide::topAnchor() { return {LayoutItem(*this), LayoutAttribute::top}; }
LayoutYAxisAnchor LayoutGuide::bottomAnchor() { return {LayoutItem(*this), LayoutAttribute::bottom}; }
LayoutYAxisAnchor LayoutGuide::centerYAnchor() { return {LayoutItem(*this), LayoutAttribute::centerY}; }
LayoutDimension LayoutGuide::widthAnchor() { return {LayoutItem(*this), LayoutAttribute::width}; }
LayoutDimension LayoutGuide::heightAnchor() { return {LayoutItem(*this), LayoutAttribute::height}; }

// Declared in View.h: the guide is made on first use and lives as long as the view.
std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
    // The guide is built once and kept in the view. Its first layoutFrame is the bounds size
    // placed at the origin and inset by the safe-area insets: 375 × 812 with top 44 and bottom 34
    // gives (0, 44, 375, 734).
    if (!safeAreaLayoutGuideStorage) {
        auto guide = LayoutGuide::make();
        // The owner and the safe-area flag are set directly here, not through addLayoutGuide.
        guide->owningView_ = this;
        guide->safeArea_ = true;
        guide->identifier = "SafeAreaLayoutGuide";
        Rect b = bounds();
        guide->layoutFrame_ = Rect(0, 0, b.width(), b.height()).inset(safeAreaInsets());
        safeAreaLayoutGuideStorage = std::move(guide);
    }
    return safeAreaLayoutGuideStorage;
}

}  // namespace kit
