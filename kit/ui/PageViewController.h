#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class PageViewController;
class PageControl;
class PanGestureRecognizer;

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    // The page left of `controller` (nullptr: none).
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController& pager, ViewController& controller) = 0;
    // The page right of `controller` (nullptr: none).
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController& pager, ViewController& controller) = 0;
    // A data source that gives a page count (0 or more) gets a page indicator at the bottom,
    // showing presentationIndex as the current page; the default (negative) shows none. Both are
    // asked again after every turn and layout pass.
    virtual int presentationCount(PageViewController& pager) { return -1; }
    virtual int presentationIndex(PageViewController& pager) { return 0; }
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionTo(PageViewController& pager, const std::vector<std::shared_ptr<ViewController>>& pending) {}
    virtual void didFinishAnimating(PageViewController& pager, bool finished,
                                    const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) {}
};

enum class PageNavigationDirection { forward, reverse };

// The page view controller role (scroll style, horizontal): one page on screen; a horizontal
// drag brings in the neighbour that the data source gives (left: before, right: after) and, on
// release past half the width or with a flick, turns to it. Data source and delegate are weak.
class PageViewController : public ViewController {
public:
    static std::shared_ptr<PageViewController> make() { return std::make_shared<PageViewController>(); }
    PageViewController();

    std::weak_ptr<PageViewControllerDataSource> dataSource;
    std::weak_ptr<PageViewControllerDelegate> delegate;
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return pages_; }
    // Shows `controllers.front()`. Animated: it slides in from the right (forward) or the left
    // (reverse) over 0.3 s. The delegate is not told (as the platform does not tell it).
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, PageNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // The page indicator, at the bottom of the safe area; hidden unless the data source gives a
    // page count.
    const std::shared_ptr<PageControl>& pageControl() const { return pageControl_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    static constexpr double turnDuration = 0.3;

private:
    void handlePan();
    void install(const std::shared_ptr<ViewController>& page);
    void finishTurn(std::shared_ptr<ViewController> previous, std::shared_ptr<ViewController> next, bool completed,
                    bool notify, std::function<void(bool)> completion);
    std::vector<std::shared_ptr<ViewController>> pages_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PageControl> pageControl_;
    void updatePageControl();
    std::shared_ptr<ViewController> pending_;
    int pendingSide_ = 0;  // -1 left (before), +1 right (after)
    bool turning_ = false;
};

}  // namespace kit
