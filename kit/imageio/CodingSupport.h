#pragma once
// What the image coding files share: the JPEG codec's handle and error text, and how wide a large
// picture's rows are spread over the global queues.
#include <turbojpeg.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "kit/foundation/Parallel.h"

namespace kit::imageio_detail {

struct TJHandle {
    tjhandle h;
    explicit TJHandle(tjhandle handle) : h(handle) {}
    ~TJHandle() {
        if (h) tjDestroy(h);
    }
    TJHandle(const TJHandle&) = delete;
    TJHandle& operator=(const TJHandle&) = delete;
};

inline std::string tjError(tjhandle h) { return h ? tjGetErrorStr2(h) : "could not start the JPEG codec"; }

// How many pieces a large picture is coded in at once.
inline unsigned codingThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

// Runs fn(begin, end) over [0, count) split across threads when the work is large enough.
inline void parallelRows(int count, size_t workPerRow, const std::function<void(int, int)>& fn) {
    const bool large = static_cast<size_t>(count) * workPerRow >= (1u << 20);
    parallelChunks(count, large ? static_cast<int>(codingThreads()) : 1, fn);
}

}  // namespace kit::imageio_detail
