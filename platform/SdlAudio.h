#pragma once
// SDL's audio init and device open/close are not thread-safe, and a sound system that
// hangs must not hang a caller: every SDL audio call of the process, by the wave-out and
// the wave-in stand-ins alike, runs on one worker thread (platform/WaveOutSdl.cpp).
#include <functional>

namespace lyra {

// Runs task on the worker and waits for it, for at most a fixed bound; false when it
// has not finished by then (it still runs later, so it must own what it touches).
bool SdlAudioRun(std::function<void()> task);
// Queues task on the worker without waiting.
void SdlAudioPost(std::function<void()> task);
// Worker thread only: SDL's audio subsystem is up (brought up anew after a lost server
// when nothing is open); the count of open devices, so it is quit only when none is.
bool SdlAudioEnsureInit();
void SdlAudioDeviceOpened();
void SdlAudioDeviceClosed();

}  // namespace lyra
