#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "kit/capture/CaptureConnection.h"

namespace kit {

class CaptureSession;

// Something a capture session delivers media to. Its connection exists while the session also
// has a camera input.
class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;

    std::vector<std::shared_ptr<CaptureConnection>> connections() const {
        std::lock_guard lock(outputMutex_);
        if (!connection_) return {};
        return {connection_};
    }
    std::shared_ptr<CaptureConnection> connectionWithMediaType(MediaType) const {
        std::lock_guard lock(outputMutex_);
        return connection_;
    }

    // The orientation a new connection of this output starts with.
    virtual CaptureVideoOrientation initialVideoOrientation() const { return CaptureVideoOrientation::landscapeRight; }

protected:
    std::shared_ptr<CaptureSession> session() const {
        std::lock_guard lock(outputMutex_);
        return session_.lock();
    }
    // The connection, for callers that hold outputMutex_.
    std::shared_ptr<CaptureConnection> connectionWithMediaTypeLocked() const { return connection_; }
    mutable std::mutex outputMutex_;

private:
    friend class CaptureSession;
    void attach(const std::shared_ptr<CaptureSession>& session, std::shared_ptr<CaptureConnection> connection) {
        std::lock_guard lock(outputMutex_);
        session_ = session;
        connection_ = std::move(connection);
    }
    std::weak_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
};

}  // namespace kit
