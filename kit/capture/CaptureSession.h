#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "kit/capture/CaptureInput.h"
#include "kit/capture/CaptureOutput.h"

namespace kit {

class CaptureDeviceInput;
class CaptureVideoDataOutput;
class CapturePhotoOutput;
class FrameFeed;

// Connects one camera input to a video data output and a photo output and, while running, makes
// the camera's frames flow to them.
//
// A session holds at most one camera input, one video data output and one photo output; an output
// gets its connection when the session has both it and a camera input. Changes made between
// beginConfiguration() and commitConfiguration() take effect together at the commit; outside a
// transaction they take effect at once. Adding what canAdd… refuses is a programming error and
// stops the app. startRunning() and stopRunning() return when the frames have started or stopped.
// All members are thread-safe; a session is usually configured on one serial queue.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();

    void beginConfiguration();
    void commitConfiguration();

    bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
    void addInput(const std::shared_ptr<CaptureInput>& input);
    void removeInput(const std::shared_ptr<CaptureInput>& input);
    std::vector<std::shared_ptr<CaptureInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    void startRunning();
    void stopRunning();
    // False once the camera's source has failed.
    bool isRunning() const;

    // Whether the session may switch the camera to a wide-colour space. Stored only: frames are
    // always delivered in sRGB.
    bool automaticallyConfiguresCaptureDeviceForWideColor() const;
    void setAutomaticallyConfiguresCaptureDeviceForWideColor(bool value);

    CaptureSession() = default;

private:
    friend class CapturePhotoOutput;
    std::shared_ptr<FrameFeed> feed() const;
    bool canAddInputLocked(const std::shared_ptr<CaptureInput>& input) const;
    bool canAddOutputLocked(const std::shared_ptr<CaptureOutput>& output) const;
    void rewireLocked();  // rebuilds connections; restarts frames when due
    void applyLocked();

    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<CaptureInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    int configurationDepth_ = 0;
    bool pendingChanges_ = false;
    bool running_ = false;
    bool wideColor_ = true;
    std::shared_ptr<FrameFeed> feed_;
};

}  // namespace kit
