#pragma once
// The engine with a capturing device in place of the sound card: every buffer the engine
// would play is handed to a sink, in play order and as fast as the sink takes it. The
// stream goes through the same detection, decoder, chain and ring as in the player, so
// what a capture writes is what the player plays.
#include <cstdint>
#include <string>

#include "engine/VOdor.h"
#include "platform/WaveOutCapture.h"

namespace lyra {

// A new engine whose only output device is the sink (called on the device's thread), or
// null. Release it with ReleaseEngine.
VOdor* CreateCaptureEngine(CaptureSink sink);

// Why the engine's last playback ended before its end, as the engine's error text (the
// decoder's text for a decoding failure); empty when it ran to its end, was stopped, or
// the engine is not ours. Read it once playing and paused are both 0.
std::string LastPlaybackFailure(VOdor* engine);

}  // namespace lyra
