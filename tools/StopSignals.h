#pragma once
// SIGINT and SIGTERM for the commands that run in real time (play, record): blocked in
// every thread and taken through a signalfd by the command's wait loop, which sees them at
// once, stops the engine and exits with 128 + the signal's number, as shells expect.
#include <cstdint>

namespace lyra::cli {

// Blocks the two signals for the process and opens the descriptor that takes them (once;
// later calls do nothing). Call it before any thread is made.
void CatchStopSignals();
// The signal that asked for a stop, or 0.
int StopSignal();
// 128 + StopSignal().
inline int StopExitCode() { return 128 + StopSignal(); }
// Sleeps for ms milliseconds or until a stop signal comes; true when one has come.
bool WaitForStopSignal(uint32_t ms);

}  // namespace lyra::cli
