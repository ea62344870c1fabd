#pragma once
// A wave-out device that "plays" each buffer by handing its bytes to a sink as fast as the
// engine fills them: what the engine would send to the sound card (the capture engine of
// engine/VOdorCapture.h). Buffers are played on a thread of the device's own, which is "the
// sound system's notification thread" of WaveOut.h and keeps to its contract (notices in
// order, never while the queue lock is held; Reset and Close deliver on the caller's thread).
#include <functional>
#include <memory>

#include "platform/WaveOut.h"

namespace lyra {

// Called on the device's thread for every buffer played, in order; false stops the sink
// (later buffers still complete, their bytes are dropped).
using CaptureSink = std::function<bool(const uint8_t* data, uint32_t bytes)>;

std::unique_ptr<WaveOutBackend> CreateCaptureWaveOutBackend(CaptureSink sink);

}  // namespace lyra
