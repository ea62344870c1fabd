#pragma once
// The program's start: single instance, switches, and the main window's loop.
namespace lyra {

// Runs the program; returns the exit code.
int RunLyrabox(int argc, char** argv);

}  // namespace lyra
