#pragma once
#include <cstdint>

namespace kit {

// System sounds by identifier (1108 is the camera shutter). The simulated system plays no sound;
// it only remembers which sounds the app has disposed of, so a still taken afterwards is silent.
void AudioServicesDisposeSystemSoundID(uint32_t soundID);
bool isSystemSoundDisposed(uint32_t soundID);

}  // namespace kit
