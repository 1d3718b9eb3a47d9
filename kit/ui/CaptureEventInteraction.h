#pragma once
#include <functional>
#include <memory>

namespace kit {

enum class CaptureEventPhase : int { began = 0, ended = 1, cancelled = 2 };

struct CaptureEvent {
    CaptureEventPhase phase = CaptureEventPhase::began;
};

// Delivers presses of the hardware capture buttons (the volume buttons) to the app while enabled.
// The host sends a press as two events, began and ended, on the main thread.
class CaptureEventInteraction : public std::enable_shared_from_this<CaptureEventInteraction> {
public:
    using Handler = std::function<void(const CaptureEvent&)>;
    static std::shared_ptr<CaptureEventInteraction> make(Handler handler);
    ~CaptureEventInteraction();

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // What the host calls for a physical press (volume up or down): began, then ended.
    static void sendButtonPress();
    static void send(const CaptureEvent& event);

private:
    explicit CaptureEventInteraction(Handler handler) : handler_(std::move(handler)) {}
    Handler handler_;
    bool enabled_ = false;
};

}  // namespace kit
