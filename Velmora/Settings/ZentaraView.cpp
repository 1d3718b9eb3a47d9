/*
 * Builds the showcase as declarative views. ZentaraView::body reads the available size, makes one
 * ProductCard per catalogue entry and puts each list into a horizontal carousel bound to one of
 * the two position states, followed by page dots that read that same state. A card's Learn More
 * button calls the static learnMore, which presents the product page on the weakly held navigation
 * controller.
 */
#include "Velmora/Settings/ZentaraView.h"

#include "Velmora/Settings/CenterSnapping.h"
#include "kit/declarative/Views.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/URL.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SafariViewController.h"

namespace velmora {

using namespace kit::declarative;

namespace {

// Turns 0–255 channels into the 0–1 range, fully opaque: srgb(44, 44, 48) is about 0.173, 0.173,
// 0.188.
kit::Color srgb(double r, double g, double b) { return kit::Color::rgba(r / 255, g / 255, b / 255, 1); }

// The key is localised, and the maximum-width frame with leading alignment keeps the title at the
// left edge instead of centred.
View heading(const std::string& key) {
    return Text(kit::NSLocalizedString(key))
        .font(kit::Font::systemFont(34, kit::FontWeight::bold))
        .frame(FrameLimits{.maxWidth = infinity}, Alignment::leading())
        .padding(Edge::vertical);
}

// Highlights the page at position in white and the rest in grey 117/255; an empty position is
// passed on as it is.
View dots(int count, std::optional<int> position) {
    return PageDots(count, position, kit::Color::whiteColor(), kit::Color::white(117.0 / 255), 10).padding(Edge::vertical, 8);
}

}  // namespace

View ZentaraView::body() const {
    auto lensesState = lensesPosition;
    auto filtersState = filtersPosition;
    auto nav = navController;
    return GeometryReader([lensesState, filtersState, nav](kit::Size s) {
               std::vector<View> lensCards, filterCards;
               // Lens cards take each model's index as their scroll identifier; filter cards
               // ignore index and are numbered 0, 1, 2 in list order, which is what the filter
               // position state holds.
               for (auto& row : lenses())
                   lensCards.push_back(snappingItem(make<ProductCard>(row, s, nav, false)).id(row.index));
               int position = 0;
               for (auto& row : filters())
                   filterCards.push_back(snappingItem(make<ProductCard>(row, s, nav, true)).id(position++));
               // Both carousels share this. The scroll position is read from and written to the
               // bound state, and snapping uses cardSpacing, the stack's gap, so a card comes to
               // rest centred; with clipping off, neighbours stay drawn past the scroll bounds.
               auto carousel = [](std::vector<View> cards, Binding<std::optional<int>> bound) {
                   View scroll = ScrollView(Axis::horizontal, HStack(std::move(cards), VerticalAlignment::center, cardSpacing))
                                     .scrollPosition(bound);
                   return centerSnappingScroll(scroll, Axis::horizontal, cardSpacing).scrollIndicatorsHidden().scrollClipDisabled(true);
               };
               return ScrollView(Axis::vertical,
                                 VStack({heading("Zentara Lenses"), carousel(lensCards, lensesState.binding()),
                                         dots(static_cast<int>(lenses().size()), lensesState.get()), heading("Zentara Filters"),
                                         carousel(filterCards, filtersState.binding()),
                                         dots(static_cast<int>(filters().size()), filtersState.get())})
                                     .padding(),
                                 true);
           })
        .preferredColorScheme(ColorScheme::dark);
}

void ProductCard::learnMore(const ProductModel& model, const std::weak_ptr<kit::NavigationController>& navController) {
    // An address that does not parse presents nothing; the browser gets the string itself, not a
    // parsed URL.
    if (!kit::URL::make(model.urlString)) return;
    auto page = std::make_shared<kit::SafariViewController>(model.urlString);
    if (auto nav = navController.lock()) nav->present(page, true);
}

View ProductCard::body() const {
    auto product = model;
    auto nav = navController;
    View picture = kit::declarative::Image(model.imageResource).resizable().aspectRatio(kit::declarative::Image::ContentMode::fill);
    View learn = Button([product, nav] { learnMore(product, nav); },
                        Text(kit::NSLocalizedString("Learn More"))
                            .foregroundColor(kit::Color::whiteColor())
                            .font(kit::Font::systemFont(17))
                            .overlay(Shape::roundedRectangle(17).stroke(kit::Color::white(151.0 / 255), 1).frame(119, 32)));
    // Width trace: on a 390-point area the stack is 390 − 50 = 340 wide, the 9-point side padding
    // makes 358, and the dark background covers that; the 530 minimum height applies to the framed
    // stack.
    return VStack({Text(model.title).font(kit::Font::systemFont(22, kit::FontWeight::semibold)),
                   (isFilter ? picture.frame(150, 200) : picture.frame(210, 210)).padding(Edge::top, 25),
                   Text(kit::NSLocalizedString("Specifications"))
                       .font(kit::Font::systemFont(17))
                       .frame(FrameLimits{.maxWidth = infinity}, Alignment::leading())
                       .padding(Edge::horizontal)
                       .padding(Edge::top, 25),
                   Text(model.description)
                       .font(kit::Font::systemFont(15))
                       .foregroundColor(srgb(152, 152, 159))
                       .frame(FrameLimits{.maxWidth = infinity}, Alignment::leading())
                       .padding(Edge::horizontal)
                       .padding(Edge::top, 5),
                   learn.padding(Edge::top, 40)},
                  HorizontalAlignment::center, 0)
        .frame(size.width - 50, std::nullopt)
        .frame(FrameLimits{.minHeight = 530})
        .padding(Edge::horizontal, 9)
        .background(Shape::roundedRectangle(16).fill(srgb(44, 44, 48)));
}

}  // namespace velmora
