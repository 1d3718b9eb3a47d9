#include "kit/foundation/ThreadName.h"

#include <pthread.h>

namespace kit {

void setCurrentThreadName(const std::string& name) {
    // Linux keeps 15 bytes and a terminator; longer names are refused outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string currentThreadName() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace kit
