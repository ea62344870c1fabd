#pragma once
// SIGINT and SIGTERM for the commands that run in real time (play, record): the handler
// only notes the signal (a flag and a byte down a pipe), the command's wait loop sees it
// at once, stops the engine and exits with 128 + the signal's number, as shells expect.
#include <cstdint>

namespace lyra::cli {

// Installs the handlers (once; later calls do nothing).
void CatchStopSignals();
// The signal that asked for a stop, or 0.
int StopSignal();
// 128 + StopSignal().
inline int StopExitCode() { return 128 + StopSignal(); }
// Sleeps for ms milliseconds or until a stop signal comes; true when one has come.
bool WaitForStopSignal(uint32_t ms);

}  // namespace lyra::cli
