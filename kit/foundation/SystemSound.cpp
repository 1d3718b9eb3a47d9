#include "kit/foundation/SystemSound.h"

#include <mutex>
#include <set>

namespace kit {
namespace {
std::mutex mutex;
std::set<uint32_t> disposed;
}  // namespace

void AudioServicesDisposeSystemSoundID(uint32_t soundID) {
    std::lock_guard lock(mutex);
    disposed.insert(soundID);
}

bool isSystemSoundDisposed(uint32_t soundID) {
    std::lock_guard lock(mutex);
    return disposed.count(soundID) > 0;
}

}  // namespace kit
