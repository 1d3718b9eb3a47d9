#include "kit/foundation/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>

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
    if (kThreadSanitizer) chunks = 1;
    chunks = std::max(1, std::min(chunks, count));
    if (chunks == 1) {
        body(0, count);
        return;
    }
    cv::parallel_for_(cv::Range(0, chunks), [&](const cv::Range& r) {
        for (int c = r.start; c < r.end; ++c) {
            int begin = static_cast<int>(static_cast<int64_t>(count) * c / chunks);
            int end = static_cast<int>(static_cast<int64_t>(count) * (c + 1) / chunks);
            if (begin < end) body(begin, end);
        }
    }, chunks);
}

}  // namespace kit
