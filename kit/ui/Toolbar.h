#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/NavigationItem.h"
#include "kit/ui/View.h"
#include "kit/ui/VisualEffectView.h"

namespace kit {

// How a bar's background looks: the default translucent material, a transparent one, or an
// opaque colour; a background effect frosts what lies behind the bar under that.
struct BarAppearance {
    enum class Background { defaultBackground, transparent, opaque };
    BarAppearance(Background kind = Background::defaultBackground, std::optional<Color> colour = std::nullopt,
                  std::optional<BlurEffect> effect = std::nullopt)
        : background(kind), backgroundColor(colour), backgroundEffect(effect) {}
    Background background = Background::defaultBackground;
    std::optional<Color> backgroundColor;
    std::optional<BlurEffect> backgroundEffect;
};

// The toolbar role: bar button items in a row, flexible spaces sharing what room is left, fixed
// spaces of their width; the bar is 49 points high above the bottom safe area.
class Toolbar : public View {
public:
    static constexpr double height = 49;
    Toolbar();

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The views made for the items (spaces have none), in item order.
    const std::vector<std::shared_ptr<View>>& itemViews() const { return views_; }
    // Read at each layout pass (setting items lays the bar out again).
    BarAppearance standardAppearance;
    // The look while content scrolls under the bar's edge (the simulated screen draws the
    // standard appearance).
    std::optional<BarAppearance> scrollEdgeAppearance;

    void layoutSubviews() override;
    bool hasContents() const override { return true; }
    void drawContents(GraphicsContext& context) const override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;  // parallel to items_, nullptr for spaces
    std::shared_ptr<VisualEffectView> effectView_;  // the appearance's background effect, behind the items
};

}  // namespace kit
