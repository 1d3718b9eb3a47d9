/*
 * Tests a showcase view hosted declaratively on a navigation controller in a 390×844 window. It
 * checks the lens and filter catalogues, counts the pictures, dots and cards that the view draws,
 * and checks that Learn More presents a Safari page. SetUp builds the window, the navigation
 * controller and the hosting controller. settle() then drains queues, advances the run loop and
 * lays out, so the view tree shows every state change before it is inspected.
 */
#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "Velmora/Settings/ZentaraView.h"
#include "kit/declarative/HostingController.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace velmora;

namespace {

// Walks the tree depth first, appending each view before its descendants; the starting view itself
// is never added.
void collect(kit::View& v, std::vector<kit::View*>& out) {
    for (auto& s : v.subviews()) {
        out.push_back(s.get());
        collect(*s, out);
    }
}

// Converts the view's bounds with a null destination, giving the rectangle used below to aim
// window taps.
kit::Rect inWindow(kit::View* v) { return v->convertRectTo(v->bounds(), nullptr); }

}  // namespace

class ShowcaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = kit::Window::make();
        // The fixed width of 390 points and the zero safe-area insets make the card width exactly
        // 390 − 32 = 358.
        window->setFrame(kit::Rect(0, 0, 390, 844));
        window->setWindowSafeAreaInsets(kit::EdgeInsets{});
        root = std::make_shared<kit::ViewController>();
        nav = kit::NavigationController::make(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The view gets the navigation controller so that Learn More has something to present on.
        view = std::make_shared<ZentaraView>(nav);
        showcase = std::make_shared<kit::declarative::HostingController>(kit::declarative::component(view));
        nav->pushViewController(showcase, false);
        settle();
    }
    void settle() {
        // Runs five rounds because each pass can queue more work or layout, and each round
        // advances the clock 0.5 s so that timers fire.
        for (int i = 0; i < 5; ++i) {
            kit::DispatchQueue::drainAll();
            kit::RunLoop::main().advance(0.5);
            kit::RunLoop::main().runUntilIdle();
            window->layoutAndDisplayIfNeeded();
        }
    }
    std::vector<kit::View*> all() {
        std::vector<kit::View*> out;
        // Starts below the hosting controller's view, so that view is not in the result.
        collect(*showcase->view(), out);
        return out;
    }
    testing_support::AppEnvironment env;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<ZentaraView> view;
    std::shared_ptr<kit::declarative::HostingController> showcase;
};

TEST_F(ShowcaseTest, CatalogueCardsPicturesAndDots) {
    // These counts drive the totals below: 7 square pictures, 8 tall ones, and 7 + 8 = 15 dots and
    // cards.
    ASSERT_EQ(lenses().size(), 7u);
    ASSERT_EQ(filters().size(), 8u);
    for (size_t i = 0; i < lenses().size(); ++i) {
        EXPECT_EQ(lenses()[i].index, int(i));
        EXPECT_TRUE(lenses()[i].imageResource.ends_with("_210x210"));
    }
    for (size_t i = 0; i < filters().size(); ++i) {
        EXPECT_EQ(filters()[i].index, int(i));
        EXPECT_TRUE(filters()[i].imageResource.ends_with("_150x200"));
    }
    // Built once: every product keeps its identifier, its own, from one use of the lists to the next.
    auto identifiers = [] {
        std::vector<std::string> out;
        for (const auto* list : {&lenses(), &filters()})
            for (const auto& product : *list) out.push_back(product.id);
        return out;
    };
    const auto first = identifiers();
    EXPECT_EQ(identifiers(), first);
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());

    int squarePictures = 0, tallPictures = 0, dots = 0, whiteDots = 0, cards = 0;
    // Classifies views only by bounds size and background colour, so an unrelated view of the same
    // size and colour would be counted as well.
    for (auto* v : all()) {
        kit::Size s = v->bounds().size;
        if (auto* iv = dynamic_cast<kit::ImageView*>(v); iv && iv->image()) {
            if (s == kit::Size(210, 210)) ++squarePictures;
            if (s == kit::Size(150, 200)) ++tallPictures;
        }
        // A dot is a 10×10 view with a background colour; white marks the current position in its
        // row.
        if (s == kit::Size(10, 10) && v->backgroundColor()) {
            ++dots;
            if (*v->backgroundColor() == kit::Color::whiteColor()) ++whiteDots;
        }
        // A card is matched by its exact background colour, one card per product in the two lists.
        if (v->backgroundColor() == kit::Color::rgba(44 / 255.0, 44 / 255.0, 48 / 255.0, 1)) {
            ++cards;
            EXPECT_EQ(s.width, 358);  // 390 − 32, background included
            EXPECT_GE(s.height, 530);
        }
    }
    EXPECT_EQ(squarePictures, 7);
    EXPECT_EQ(tallPictures, 8);
    EXPECT_EQ(dots, 15);
    EXPECT_EQ(whiteDots, 2);  // the first of each row
    EXPECT_EQ(cards, 15);

    // No position: every dot of that row grey.
    view->lensesPosition.set(std::nullopt);
    settle();
    whiteDots = 0;
    for (auto* v : all())
        if (v->bounds().size == kit::Size(10, 10) && v->backgroundColor() == kit::Color::whiteColor()) ++whiteDots;
    EXPECT_EQ(whiteDots, 1);
}

TEST_F(ShowcaseTest, LearnMoreOpensTheProductPageOnTheNavigationController) {
    kit::Label* learnMore = nullptr;
    // Takes the first Learn More in pre-order, which is expected to be the first lens card, since
    // the URL is compared with lenses()[0].
    for (auto* v : all())
        if (auto* l = dynamic_cast<kit::Label*>(v); l && l->text() == "Learn More") {
            learnMore = l;
            break;
        }
    ASSERT_TRUE(learnMore);
    kit::Rect r = inWindow(learnMore);
    window->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    settle();
    auto page = std::dynamic_pointer_cast<kit::SafariViewController>(nav->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url(), lenses()[0].urlString);
    // Dismissing first means the final null check only sees what the two direct calls might
    // present.
    page->dismiss(false);
    settle();

    // An address that is no URL, or no navigation controller: nothing.
    ProductModel broken = lenses()[0];
    broken.urlString = "not a url";
    // Calls learnMore directly, bypassing the card, with a malformed URL and then with an empty
    // navigation pointer.
    ProductCard::learnMore(broken, nav);
    ProductCard::learnMore(lenses()[0], {});
    settle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}
