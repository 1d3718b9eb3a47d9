#include "kit/foundation/Signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadName.h"

namespace kit {

void stopMainRunLoopOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        setCurrentThreadName("signal watch");
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) RunLoop::main().stop();
        }
    }).detach();
}

}  // namespace kit
