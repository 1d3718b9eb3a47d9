#include "kit/foundation/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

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
    auto runChunk = [&](int c) {
        int begin = static_cast<int>(static_cast<int64_t>(count) * c / chunks);
        int end = static_cast<int>(static_cast<int64_t>(count) * (c + 1) / chunks);
        if (begin < end) body(begin, end);
    };
    if constexpr (kThreadSanitizer) {
        // The sanitiser cannot see how OpenCV's uninstrumented pool hands work over and waits for
        // it, so here every chunk but the first runs on a thread of its own, started and joined in
        // instrumented code: the chunks still run at the same time, and a race between them (or
        // with the caller after the join) is reported.
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(chunks - 1));
        for (int c = 1; c < chunks; ++c) threads.emplace_back(runChunk, c);
        runChunk(0);
        for (auto& t : threads) t.join();
        return;
    }
    cv::parallel_for_(cv::Range(0, chunks), [&](const cv::Range& r) {
        for (int c = r.start; c < r.end; ++c) runChunk(c);
    }, chunks);
}

}  // namespace kit
