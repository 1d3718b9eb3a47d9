#pragma once
#include <functional>

namespace kit {

// Runs body(begin, end) over [0, count) split into chunks on the process's worker threads (OpenCV's
// pool) and returns when every chunk is done; the chunks may run at the same time, so what one
// writes the others must not touch. In thread-sanitised builds the chunks run on threads started
// for the call instead (the pool lives in an uninstrumented library, whose synchronisation the
// sanitiser cannot see), still at the same time, so that races between them are reported.
void parallelChunks(int count, int chunks, const std::function<void(int, int)>& body);

// Makes OpenCV's own parallel loops run on the calling thread in thread-sanitised builds (see
// parallelChunks); does nothing otherwise. Cheap to call repeatedly. Every module that calls OpenCV
// calls this first.
void keepOpenCVSerialUnderThreadSanitizer();

}  // namespace kit
