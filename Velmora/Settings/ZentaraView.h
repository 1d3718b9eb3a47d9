#pragma once
#include <memory>
#include <optional>

#include "Velmora/Settings/ProductModel.h"
#include "kit/declarative/View.h"

namespace kit {
class NavigationController;
}

namespace velmora {

// The product showcase: the maker's lenses and filters in two horizontal carousels of cards that
// come to rest with one card centred, each followed by a row of page dots that follows the card
// in view. Product pages open in the in-app browser, presented on `navController` (nothing
// happens without one).
class ZentaraView : public kit::declarative::Component {
public:
    explicit ZentaraView(std::weak_ptr<kit::NavigationController> navigation = {}) : navController(std::move(navigation)) {}

    kit::declarative::State<std::optional<int>> lensesPosition{0};
    kit::declarative::State<std::optional<int>> filtersPosition{0};
    const std::weak_ptr<kit::NavigationController> navController;

    kit::declarative::View body() const override;

    // The gap between cards.
    static constexpr double cardSpacing = 36;
};

// One product card: heading, picture (210 × 210 for a lens, 150 × 200 for a filter),
// "Specifications", the description and "Learn More", on a rounded dark card `size.width` − 32
// wide and at least 530 high.
class ProductCard : public kit::declarative::Component {
public:
    ProductCard(ProductModel product, kit::Size area, std::weak_ptr<kit::NavigationController> navigation, bool filter)
        : model(std::move(product)), size(area), navController(std::move(navigation)), isFilter(filter) {}

    const ProductModel model;
    const kit::Size size;
    const std::weak_ptr<kit::NavigationController> navController;
    const bool isFilter;

    kit::declarative::View body() const override;
    // What "Learn More" does: the product page in the in-app browser on the navigation controller.
    static void learnMore(const ProductModel& model, const std::weak_ptr<kit::NavigationController>& navController);
};

}  // namespace velmora
