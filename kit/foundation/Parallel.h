#pragma once
#include <functional>

namespace kit {

// Runs body(begin, end) over [0, count) split into `chunks` chunks of nearly equal size, on the
// global queue of the calling thread's quality of service and the calling thread
// (DispatchQueue::concurrentPerform), and returns when every chunk is done; the chunks may run at
// the same time, so what one writes the others must not touch.
void parallelChunks(int count, int chunks, const std::function<void(int, int)>& body);

// Makes OpenCV's own parallel loops run on the calling thread in thread-sanitised builds: its pool
// lives in an uninstrumented library, whose synchronisation the sanitiser cannot see. Does nothing
// otherwise. Cheap to call repeatedly. Every module that calls OpenCV calls this first.
void keepOpenCVSerialUnderThreadSanitizer();

}  // namespace kit
