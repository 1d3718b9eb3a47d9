#include <cmath>

#include "UITestSupport.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ShapeLayer.h"
#include "kit/ui/View.h"

using namespace kit;

namespace {
struct StopRecorder : AnimationDelegate {
    std::vector<bool> stops;
    int starts = 0;
    void animationDidStart(Animation&) override { ++starts; }
    void animationDidStop(Animation&, bool finished) override { stops.push_back(finished); }
};

double value(const Layer& l, const char* key) { return std::get<double>(*l.presentationValue(key)); }
}  // namespace

class AnimationTest : public UITest {};

TEST_F(AnimationTest, BasicAnimationRunsOnTheClockAndReportsFinished) {
    auto ring = ShapeLayer::make();
    ring->strokeEnd = 0;
    auto recorder = std::make_shared<StopRecorder>();
    auto anim = BasicAnimation::make("strokeEnd");
    anim->toValue = 1.0;
    anim->duration = 3;
    anim->fillMode = FillMode::forwards;
    anim->delegate = recorder;
    ring->addAnimation(anim, "basicAnim");
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_DOUBLE_EQ(value(*ring, "strokeEnd"), 0);
    advance(1.5);
    EXPECT_NEAR(value(*ring, "strokeEnd"), 0.5, 1e-9);  // linear by default
    auto shown = std::dynamic_pointer_cast<const ShapeLayer>(ring->presentationLayer());
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->strokeEnd, 0.5, 1e-9);
    EXPECT_TRUE(recorder->stops.empty());
    advance(1.5);
    EXPECT_EQ(recorder->stops, std::vector<bool>{true});
    // Removed on completion: the model value (0) shows again.
    EXPECT_FALSE(ring->hasAnimations());
    EXPECT_DOUBLE_EQ(value(*ring, "strokeEnd"), 0);
    advance(10);
    EXPECT_EQ(recorder->stops.size(), 1u);
}

TEST_F(AnimationTest, RemovalReportsUnfinishedOnTheNextTurnAndReplacementStopsTheOld) {
    auto layer = ShapeLayer::make();
    layer->strokeEnd = 0;
    auto recorder = std::make_shared<StopRecorder>();
    auto start = [&](const char* key) {
        auto a = BasicAnimation::make("strokeEnd");
        a->toValue = 1.0;
        a->duration = 3;
        a->delegate = recorder;
        layer->addAnimation(a, key);
    };
    start("basicAnim");
    advance(1);
    layer->removeAllAnimations();
    EXPECT_DOUBLE_EQ(value(*layer, "strokeEnd"), 0);  // empty at once
    EXPECT_TRUE(recorder->stops.empty());             // reported after the current turn
    idle();
    EXPECT_EQ(recorder->stops, std::vector<bool>{false});
    advance(5);
    EXPECT_EQ(recorder->stops.size(), 1u);

    recorder->stops.clear();
    start("k");
    advance(1);
    start("k");  // same key: the first is removed
    idle();
    EXPECT_EQ(recorder->stops, std::vector<bool>{false});
    // The replacement starts from what was on screen.
    EXPECT_NEAR(value(*layer, "strokeEnd"), 1.0 / 3, 1e-9);
    advance(3);
    EXPECT_EQ(recorder->stops, (std::vector<bool>{false, true}));
}

TEST_F(AnimationTest, NotRemovedOnCompletionHoldsItsEndValueWithFillForwards) {
    auto layer = Layer::make();
    auto a = BasicAnimation::make("opacity");
    a->fromValue = 1.0;
    a->toValue = 0.0;
    a->duration = 1;
    a->fillMode = FillMode::forwards;
    a->isRemovedOnCompletion = false;
    layer->addAnimation(a, "fade");
    advance(2);
    EXPECT_TRUE(layer->hasAnimations());
    EXPECT_DOUBLE_EQ(value(*layer, "opacity"), 0);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);
}

TEST_F(AnimationTest, BlockAnimationsAnimateFromTheScreenValueAndCompleteOnce) {
    auto v = View::make(Rect(0, 0, 100, 100));
    std::vector<bool> done;
    View::animate(0.25, 0, AnimationOptions::curveLinear, [&] {
        v->setAlpha(0);
        v->setCenter({150, 50});
    }, [&](bool finished) { done.push_back(finished); });
    // The model changes at once; the screen follows over the duration.
    EXPECT_DOUBLE_EQ(v->alpha(), 0);
    EXPECT_DOUBLE_EQ(value(*v->layer(), "opacity"), 1);
    advance(0.125);
    EXPECT_NEAR(value(*v->layer(), "opacity"), 0.5, 1e-9);
    Point p = std::get<Point>(*v->layer()->presentationValue("position"));
    EXPECT_NEAR(p.x, 100, 1e-9);
    advance(0.125);
    EXPECT_EQ(done, std::vector<bool>{true});

    // A delay holds the start value; an interrupting animation of the same property makes the
    // first complete with false.
    done.clear();
    View::animate(1, 0.5, AnimationOptions{}, [&] { v->setAlpha(1); }, [&](bool f) { done.push_back(f); });
    advance(0.25);
    EXPECT_DOUBLE_EQ(value(*v->layer(), "opacity"), 0);
    View::animate(0.5, [&] { v->setAlpha(0.5); }, [&](bool f) { done.push_back(f); });
    idle();
    EXPECT_EQ(done, std::vector<bool>{false});
    advance(0.5);
    EXPECT_EQ(done, (std::vector<bool>{false, true}));

    // Nothing to animate: completion(true) on the next turn; performWithoutAnimation records nothing.
    done.clear();
    View::animate(0.3, [&] { View::performWithoutAnimation([&] { v->setAlpha(0.2); }); }, [&](bool f) { done.push_back(f); });
    EXPECT_FALSE(v->layer()->hasAnimations());
    advance(0.3);
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(AnimationTest, RotationAnimatesAsATurnAndSpringsSettleOnTarget) {
    auto v = View::make(Rect(0, 0, 40, 40));
    View::animate(0.25, 0, AnimationOptions::curveLinear, [&] { v->setTransform(AffineTransform::rotation(M_PI / 2)); });
    advance(0.125);
    auto t = std::get<AffineTransform>(*v->layer()->presentationValue("transform"));
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 4, 1e-9);
    EXPECT_NEAR(std::hypot(t.a, t.b), 1, 1e-9);  // no shrinking half way

    View::animate(0.5, 0, 0.5, 0, AnimationOptions{}, [&] { v->setCenter({100, 20}); });
    bool overshot = false;
    for (int i = 0; i < 50; ++i) {
        advance(0.01);
        if (std::get<Point>(*v->layer()->presentationValue("position")).x > 100.5) overshot = true;
    }
    EXPECT_TRUE(overshot);  // under-damped
    advance(0.1);
    EXPECT_EQ(std::get<Point>(*v->layer()->presentationValue("position")), (Point{100, 20}));
}

TEST_F(AnimationTest, AViewsOwnLayerAnimatesInsideBlocksOtherLayersDoNot) {
    auto v = View::make(Rect(0, 0, 100, 100));
    auto loose = Layer::make();
    View::animate(0.5, 0.2, AnimationOptions::curveLinear, [&] {
        v->layer()->setOpacity(0);
        loose->setOpacity(0);
    });
    EXPECT_DOUBLE_EQ(value(*v->layer(), "opacity"), 1);
    EXPECT_DOUBLE_EQ(value(*loose, "opacity"), 0);
    advance(0.45);
    EXPECT_NEAR(value(*v->layer(), "opacity"), 0.5, 1e-9);
    advance(0.3);
    EXPECT_DOUBLE_EQ(value(*v->layer(), "opacity"), 0);
    EXPECT_FALSE(v->layer()->hasAnimations());
}
