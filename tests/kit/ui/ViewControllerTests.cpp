/*
 * Tests the lifecycle of view controllers in a window: when a view loads, the order of appearance
 * callbacks, modal presentation and dismissal in each style, and child containment. Screen writes
 * every callback into the shared journal vector, and each test compares that journal with the
 * exact sequence it expects. The fixture shows a root Screen in a key window and drains the run
 * loop before each test. Animated transitions finish only when a test advances the manual clock by
 * ViewController::transitionDuration.
 */
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Coder.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Shared by all Screens so that the order of calls between controllers can be checked. Nothing
// clears it automatically, so each test or fixture clears it before the steps it checks.
std::vector<std::string> journal;

// Every override logs "name.event" and ignores the animated flag.
struct Screen : ViewController {
    explicit Screen(std::string n) : name(std::move(n)) {}
    // Screens built only in code refuse to be unarchived.
    static std::shared_ptr<Screen> fromCoder(Coder&) { fatal("init(coder:) has not been implemented"); }
    std::string name;
    void loadView() override {
        journal.push_back(name + ".loadView");
        // The override only adds the journal entry. The view itself is still made by
        // ViewController::loadView, which the tests rely on whenever they read view().
        ViewController::loadView();
    }
    void viewDidLoad() override { journal.push_back(name + ".viewDidLoad"); }
    void viewWillAppear(bool) override { journal.push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name + ".didDisappear"); }
    void viewDidLayoutSubviews() override { journal.push_back(name + ".didLayout"); }
};
}  // namespace

class ViewControllerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Cleared first to drop entries left by an earlier test, and again after idle so the
        // root's own load and appearance calls are not in what each test checks.
        journal.clear();
        window = Window::make();
        root = std::make_shared<Screen>("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Runs the queued work so the root has appeared before any test presents from it.
        idle();
        journal.clear();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Screen> root;
};

// Uses its own window. Loading happens synchronously inside setRootViewController and sizes the
// view to the window, 390 by 844. The appearance calls wait for makeKeyAndVisible and the idle
// pass, and the new window becomes the key window.
TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUseAndRootAppears) {
    journal.clear();
    auto w = Window::make();
    auto s = std::make_shared<Screen>("s");
    EXPECT_FALSE(s->isViewLoaded());
    w->setRootViewController(s);
    EXPECT_EQ(journal, (std::vector<std::string>{"s.loadView", "s.viewDidLoad"}));
    EXPECT_EQ(s->view()->frame(), Rect(0, 0, 390, 844));
    w->makeKeyAndVisible();
    idle();
    EXPECT_EQ(journal, (std::vector<std::string>{"s.loadView", "s.viewDidLoad", "s.willAppear", "s.didLayout", "s.didAppear"}));
    EXPECT_EQ(Window::keyWindow(), w.get());
}

TEST_F(ViewControllerTest, FullScreenPresentationAndDismissalInOrder) {
    auto modal = std::make_shared<Screen>("modal");
    modal->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    bool presented = false;
    // The completion is held until the transition ends, so presented stays false until the clock
    // is advanced.
    root->present(modal, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_FALSE(presented);
    advance(ViewController::transitionDuration);
    EXPECT_TRUE(presented);
    // The modal loads first, then both willAppear/willDisappear calls come before the modal's
    // layout, and the root's didDisappear comes last, after the modal has appeared.
    EXPECT_EQ(journal, (std::vector<std::string>{"modal.loadView", "modal.viewDidLoad", "modal.willAppear", "root.willDisappear",
                                                 "modal.didLayout", "modal.didAppear", "root.didDisappear"}));
    EXPECT_EQ(root->view()->window(), nullptr);  // covered and taken off screen
    EXPECT_EQ(window->topViewController(), modal.get());

    // Presenting again while presenting does nothing.
    auto other = std::make_shared<Screen>("other");
    root->present(other, false);
    EXPECT_EQ(root->presentedViewController(), modal);

    journal.clear();
    bool dismissed = false;
    modal->dismiss(true, [&] { dismissed = true; });  // a presented controller dismisses itself
    advance(ViewController::transitionDuration);
    EXPECT_TRUE(dismissed);
    // Dismissal reverses the roles: the root lays out before the modal's didDisappear, and
    // root.didAppear ends the sequence.
    EXPECT_EQ(journal, (std::vector<std::string>{"modal.willDisappear", "root.willAppear", "root.didLayout", "modal.didDisappear",
                                                 "root.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->window(), nullptr);
    // The root's view returns to the window once it is uncovered.
    EXPECT_EQ(root->view()->window(), window.get());
}

TEST_F(ViewControllerTest, SheetsLeaveThePresenterOnScreenAndStacksDismissTogether) {
    auto sheet = std::make_shared<Screen>("sheet");
    // With no style set the presentation is a sheet. Because animated is false, all five calls
    // happen before present returns, and the root gets no disappear calls because it stays on
    // screen.
    root->present(sheet, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"sheet.loadView", "sheet.viewDidLoad", "sheet.willAppear", "sheet.didLayout",
                                                 "sheet.didAppear"}));
    EXPECT_EQ(root->view()->window(), window.get());
    // 47 is the top inset of the simulated window, so the sheet starts below it.
    EXPECT_GT(sheet->view()->frame().minY(), 47);

    auto top = std::make_shared<Screen>("top");
    top->modalPresentationStyle = ModalPresentationStyle::overFullScreen;
    sheet->present(top, false);
    journal.clear();
    root->dismiss(false);  // dismisses the sheet and what it presented
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(top->view()->window(), nullptr);
    EXPECT_EQ(sheet->view()->window(), nullptr);
    // The topmost controller goes first, finishing willDisappear and didDisappear before the one
    // beneath starts. The root gets no callbacks because it never left the screen.
    EXPECT_EQ(journal, (std::vector<std::string>{"top.willDisappear", "top.didDisappear", "sheet.willDisappear",
                                                 "sheet.didDisappear"}));
}

TEST_F(ViewControllerTest, ChildrenGetAppearanceCallsWithTheirParent) {
    auto parent = std::make_shared<Screen>("parent");
    auto child = std::make_shared<Screen>("child");
    // Containment order: addChild, then add the child's view, then didMove, all before the parent
    // is presented.
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMove(parent.get());
    EXPECT_EQ(child->parent(), parent.get());
    journal.clear();
    parent->modalPresentationStyle = ModalPresentationStyle::fullScreen;
    // In a non-animated full-screen presentation, the child's willAppear follows its parent's, its
    // didLayout comes before the parent's, and its didAppear comes after the parent's.
    root->present(parent, false);
    // A controller hears that its view has laid out its subviews once they are laid out, its
    // children's views among them.
    EXPECT_EQ(journal, (std::vector<std::string>{"parent.willAppear", "child.willAppear", "root.willDisappear",
                                                 "child.didLayout", "parent.didLayout", "parent.didAppear", "child.didAppear",
                                                 "root.didDisappear"}));
    // Presenting from a child presents from its container.
    auto modal = std::make_shared<Screen>("modal");
    child->present(modal, false);
    // The modal is recorded on the parent, not on the child that asked for it.
    EXPECT_EQ(parent->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), parent.get());
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(parent->children().empty());
}

TEST_F(ViewControllerTest, UnarchivingFactoryStopsTheAppWithItsMessage) {
    // With the trap in scope the test expects fatal to surface as a FatalError it can catch. FAIL
    // marks the case where fromCoder returns instead.
    FatalTrap trap;
    Coder coder;
    try {
        Screen::fromCoder(coder);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("init(coder:) has not been implemented"), std::string::npos);
    }
}
