#pragma once

namespace kit {

// Something a capture session takes media from.
class CaptureInput {
public:
    virtual ~CaptureInput() = default;
};

}  // namespace kit
