#include "kit/foundation/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Sanitizers.h"

namespace kit {

void keepOpenCVSerialUnderThreadSanitizer() {
    if constexpr (kThreadSanitizer) {
        static const bool once = [] {
            cv::setNumThreads(0);
            return true;
        }();
        (void)once;
    }
}

void parallelChunks(int count, int chunks, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    chunks = std::max(1, std::min(chunks, count));
    if (chunks == 1) {
        body(0, count);
        return;
    }
    DispatchQueue::global(currentQualityOfService()).concurrentPerform(static_cast<size_t>(chunks), [&](size_t c) {
        int begin = static_cast<int>(static_cast<int64_t>(count) * static_cast<int64_t>(c) / chunks);
        int end = static_cast<int>(static_cast<int64_t>(count) * static_cast<int64_t>(c + 1) / chunks);
        if (begin < end) body(begin, end);
    });
}

}  // namespace kit
