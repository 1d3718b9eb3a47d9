#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kit {

class MTLTexture;

// A texture that a view shows once it is presented.
class MTLDrawable {
public:
    MTLDrawable(std::shared_ptr<MTLTexture> texture, std::function<void(MTLDrawable&)> onPresent = {});

    std::shared_ptr<MTLTexture> texture() const { return texture_; }
    // Marks the drawable presented (called by the command buffer that presents it).
    void present();
    bool isPresented() const;
    // Blocks until present() has run.
    void waitUntilPresented() const;

private:
    std::shared_ptr<MTLTexture> texture_;
    std::function<void(MTLDrawable&)> onPresent_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool presented_ = false;
};

}  // namespace kit
