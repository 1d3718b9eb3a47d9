#include "kit/gpu/MTLDrawable.h"

namespace kit {

MTLDrawable::MTLDrawable(std::shared_ptr<MTLTexture> texture, std::function<void(MTLDrawable&)> onPresent)
    : texture_(std::move(texture)), onPresent_(std::move(onPresent)) {}

void MTLDrawable::present() {
    {
        std::lock_guard lock(mutex_);
        presented_ = true;
    }
    if (onPresent_) onPresent_(*this);
    cv_.notify_all();
}

bool MTLDrawable::isPresented() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

void MTLDrawable::waitUntilPresented() const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return presented_; });
}

}  // namespace kit
