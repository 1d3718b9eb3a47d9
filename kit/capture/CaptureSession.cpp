/*
 * Holds a capture session's inputs and outputs under one mutex and turns them into connections and
 * a frame feed. Every change goes through rewireLocked, which at once gives each output a
 * connection to the single camera input, or none; applyLocked then stops any old FrameFeed and,
 * while running with a camera, starts a new one aimed at the video and photo outputs. Inside a
 * beginConfiguration/commitConfiguration pair the feed rebuild waits for the outermost commit.
 */
#include "kit/capture/CaptureSession.h"

#include <algorithm>

#include "kit/capture/CaptureDeviceInput.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/capture/FrameFeed.h"
#include "kit/foundation/Fatal.h"

namespace kit {
namespace {

template <class T, class U>
bool isA(const std::shared_ptr<U>& p) {
    // Checks the dynamic type of the pointee; a null pointer yields false.
    return dynamic_cast<T*>(p.get()) != nullptr;
}

}  // namespace

std::shared_ptr<CaptureSession> CaptureSession::make() { return std::make_shared<CaptureSession>(); }

CaptureSession::~CaptureSession() {
    // Stops frames first, then deactivates and detaches every output so none keeps a connection or
    // a path back to this session.
    if (feed_) feed_->stop();
    for (auto& output : outputs_) {
        if (auto connection = output->connectionWithMediaType(MediaType::video)) connection->setActive(false);
        output->attach({}, nullptr);
    }
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(mutex_);
    // An unmatched commit is ignored; only the outermost commit applies, and only if something
    // changed meanwhile.
    if (configurationDepth_ == 0) return;
    if (--configurationDepth_ == 0 && pendingChanges_) applyLocked();
}

// MARK: - Inputs and outputs

bool CaptureSession::canAddInputLocked(const std::shared_ptr<CaptureInput>& input) const {
    // Only camera inputs are accepted; with the camera check below, a session holds at most one
    // input.
    if (!isA<CaptureDeviceInput>(input)) return false;
    if (std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end()) return false;
    // One camera at a time.
    return std::none_of(inputs_.begin(), inputs_.end(), [](const auto& i) { return isA<CaptureDeviceInput>(i); });
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
    std::lock_guard lock(mutex_);
    return canAddInputLocked(input);
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input) {
    std::lock_guard lock(mutex_);
    // Adding something canAddInput would refuse stops the app, so callers check first.
    if (!canAddInputLocked(input)) fatal("The capture session cannot add this input");
    inputs_.push_back(input);
    rewireLocked();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
    std::lock_guard lock(mutex_);
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it == inputs_.end()) return;
    inputs_.erase(it);
    rewireLocked();
}

std::vector<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutputLocked(const std::shared_ptr<CaptureOutput>& output) const {
    if (!output) return false;
    if (std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return false;
    // At most one video data output and one photo output; outputs of any other kind are not
    // limited.
    auto sameKind = [&](const std::shared_ptr<CaptureOutput>& other) {
        return (isA<CaptureVideoDataOutput>(output) && isA<CaptureVideoDataOutput>(other)) ||
               (isA<CapturePhotoOutput>(output) && isA<CapturePhotoOutput>(other));
    };
    return std::none_of(outputs_.begin(), outputs_.end(), sameKind);
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    std::lock_guard lock(mutex_);
    return canAddOutputLocked(output);
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    std::lock_guard lock(mutex_);
    if (!canAddOutputLocked(output)) fatal("The capture session cannot add this output");
    outputs_.push_back(output);
    rewireLocked();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    std::lock_guard lock(mutex_);
    auto it = std::find(outputs_.begin(), outputs_.end(), output);
    if (it == outputs_.end()) return;
    // Detached before erasing, since rewireLocked only visits outputs still listed and would leave
    // the removed one connected.
    output->attach({}, nullptr);
    outputs_.erase(it);
    rewireLocked();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// MARK: - Running

void CaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    // Repeated starts or stops are ignored without rewiring.
    if (running_) return;
    running_ = true;
    rewireLocked();
}

void CaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    rewireLocked();
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    // Reports false once the feed has failed, even though running_ stays set.
    return running_ && !(feed_ && feed_->failed());
}

bool CaptureSession::automaticallyConfiguresCaptureDeviceForWideColor() const {
    std::lock_guard lock(mutex_);
    return wideColor_;
}

void CaptureSession::setAutomaticallyConfiguresCaptureDeviceForWideColor(bool value) {
    std::lock_guard lock(mutex_);
    // Only stored here; nothing in this file reads it when configuring a device.
    wideColor_ = value;
}

std::shared_ptr<FrameFeed> CaptureSession::feed() const {
    std::lock_guard lock(mutex_);
    return feed_;
}

// Connections follow the inputs and outputs at once (so they can be set up inside a
// transaction); the frames follow at the end of the transaction.
void CaptureSession::rewireLocked() {
    // The last camera input wins; canAddInput allows only one.
    std::shared_ptr<CaptureDevice> device;
    for (auto& input : inputs_)
        if (auto d = std::dynamic_pointer_cast<CaptureDeviceInput>(input)) device = d->device();
    // Requires the session to be owned by a shared_ptr, as make() does.
    auto self = shared_from_this();
    for (auto& output : outputs_) {
        auto current = output->connectionWithMediaType(MediaType::video);
        // A connection survives when the camera is unchanged, keeping its orientation; a new
        // camera gets a fresh connection at the output's initial orientation.
        if (!device) output->attach(self, nullptr);
        else if (!current || current->device() != device)
            output->attach(self, std::make_shared<CaptureConnection>(device, output->initialVideoOrientation()));
        else output->attach(self, current);
    }
    if (configurationDepth_ > 0) pendingChanges_ = true;
    else applyLocked();
}

void CaptureSession::applyLocked() {
    // The feed is always torn down and rebuilt, even when only an output changed.
    pendingChanges_ = false;
    if (feed_) {
        feed_->stop();
        feed_.reset();
    }
    FrameFeed::Targets targets;
    for (auto& input : inputs_)
        if (auto d = std::dynamic_pointer_cast<CaptureDeviceInput>(input)) targets.device = d->device();
    for (auto& output : outputs_) {
        auto connection = output->connectionWithMediaType(MediaType::video);
        // Connections are active only while running with a camera.
        if (connection) connection->setActive(running_ && targets.device);
        if (auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output)) {
            targets.videoOutput = video;
            targets.videoConnection = connection;
        } else if (isA<CapturePhotoOutput>(output)) {
            targets.photoConnection = connection;
        }
    }
    // No feed runs without a camera or while stopped, and then photo captures find no active
    // connection.
    if (running_ && targets.device) feed_ = FrameFeed::start(std::move(targets));
}

}  // namespace kit
