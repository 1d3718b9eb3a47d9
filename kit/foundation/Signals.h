#pragma once

namespace kit {

// From now on SIGINT and SIGTERM stop the main run loop (the program then ends normally) instead
// of killing the process. Call before starting other threads: it blocks the two signals in the
// calling thread, which threads started later inherit, and waits for them on a thread of its own.
void stopMainRunLoopOnSignals();

}  // namespace kit
