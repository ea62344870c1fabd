#pragma once
// The program's start: single instance, switches, and the main window's loop.
#include "app/LaunchOptions.h"

namespace lyra {

// Runs the program; returns the exit code.
int RunLyrabox(int argc, char** argv, const LaunchOptions& options);

}  // namespace lyra
