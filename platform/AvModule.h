#pragma once
// The on-demand module (liblyra_av.so): the codecs whose libraries are heavy to map
// (libavformat, libavcodec and everything they pull in). It is found at a fixed place
// relative to the running program (build tree and installed layout alike), loaded the
// first time one of its symbols is asked for, and kept until the process ends: objects
// it made may live anywhere, so it is never unloaded.
//
// Threads: any thread may ask; the first load happens once (std::call_once).
namespace lyra {

// Bumped whenever the interfaces the module implements change shape: a module built for
// another version is treated as missing rather than called through a stale vtable.
inline constexpr int kAvModuleAbi = 1;
inline constexpr char kAvModuleAbiSymbol[] = "lyra_av_abi";

// An exported symbol of the module; null when the module is missing, cannot be loaded,
// was built for another interface, or lacks the symbol.
void* AvModuleSymbol(const char* name);

}  // namespace lyra
