/*
 * Declares haptic generators that fire nothing and only count: selection, impact and notification
 * calls each add to their own total, which the static Haptics queries read back and reset clears.
 */
#pragma once
#include <memory>

namespace kit {

// Haptics. The simulated phone has no motor: every haptic is counted, so tests (and the console
// host) can tell how many fired. Main thread.
struct Haptics {
    static int selectionCount();
    static int impactCount();
    static int notificationCount();
    // Zeroes all three totals at once, so a test can count from a clean start.
    static void reset();
};

enum class ImpactFeedbackStyle { light, medium, heavy, soft, rigid };
enum class NotificationFeedbackType { success, warning, error };

class SelectionFeedbackGenerator {
public:
    // Instances hold no state, so every generator made adds to the same shared count.
    static std::shared_ptr<SelectionFeedbackGenerator> make() { return std::make_shared<SelectionFeedbackGenerator>(); }
    // Preparing has no effect here; a call to selectionChanged counts without it.
    void prepare() {}
    void selectionChanged();
};

class ImpactFeedbackGenerator {
public:
    static std::shared_ptr<ImpactFeedbackGenerator> make(ImpactFeedbackStyle style = ImpactFeedbackStyle::medium) {
        return std::make_shared<ImpactFeedbackGenerator>(style);
    }
    // The style is stored only to be returned by style(); impacts of every style add to one count.
    explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style = ImpactFeedbackStyle::medium) : style_(style) {}
    ImpactFeedbackStyle style() const { return style_; }
    void prepare() {}
    void impactOccurred();
    void impactOccurred(double intensity);

private:
    ImpactFeedbackStyle style_;
};

class NotificationFeedbackGenerator {
public:
    static std::shared_ptr<NotificationFeedbackGenerator> make() { return std::make_shared<NotificationFeedbackGenerator>(); }
    void prepare() {}
    // The feedback type is not kept; success, warning and error all add to one count.
    void notificationOccurred(NotificationFeedbackType type);
};

}  // namespace kit
