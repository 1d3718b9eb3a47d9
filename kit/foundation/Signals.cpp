#include "kit/foundation/Signals.h"

#include <pthread.h>
#include <signal.h>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"

namespace kit {

void stopMainRunLoopOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Thread::startForProcessLifetime("signal watch", QoS::userInteractive, [set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) RunLoop::main().stop();
        }
    });
}

}  // namespace kit
