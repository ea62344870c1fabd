/*
 * Opens the SDL2 shared library at run time and fills one process-wide table of function pointers
 * from it. Load does this on its first call, while IfLoaded only looks at the result. Both hand
 * out the table only once the ok flag says that every symbol was found.
 */
#include "platform/SdlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace lyra {

namespace {

struct Loaded {
  std::once_flag once;
  SdlLibrary table{};
  std::atomic<bool> ok{false};
};

Loaded& State() {
  static Loaded state;  // the dynamic linker's state is process-wide anyway
  return state;
}

template <typename F>
bool Bind(void* h, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(::dlsym(h, name));
  return *slot != nullptr;
}

}  // namespace

const SdlLibrary* SdlLibrary::Load() {
  Loaded& s = State();
  // A failed attempt is final: call_once counts the early return as done, so later calls get null
  // without trying again.
  std::call_once(s.once, [&s] {
    void* h = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    SdlLibrary& t = s.table;
    // The chain stops at the first missing symbol and leaves the later slots null, so a partly
    // filled table must stay hidden.
    const bool all = Bind(h, "SDL_InitSubSystem", &t.InitSubSystem) && Bind(h, "SDL_QuitSubSystem", &t.QuitSubSystem) &&
                     Bind(h, "SDL_SetHintWithPriority", &t.SetHintWithPriority) &&
                     Bind(h, "SDL_ClearError", &t.ClearError) && Bind(h, "SDL_GetError", &t.GetError) &&
                     Bind(h, "SDL_GetCurrentAudioDriver", &t.GetCurrentAudioDriver) &&
                     Bind(h, "SDL_GetNumAudioDrivers", &t.GetNumAudioDrivers) &&
                     Bind(h, "SDL_GetAudioDriver", &t.GetAudioDriver) &&
                     Bind(h, "SDL_OpenAudioDevice", &t.OpenAudioDevice) &&
                     Bind(h, "SDL_CloseAudioDevice", &t.CloseAudioDevice) &&
                     Bind(h, "SDL_PauseAudioDevice", &t.PauseAudioDevice) &&
                     Bind(h, "SDL_GetAudioDeviceStatus", &t.GetAudioDeviceStatus) &&
                     Bind(h, "SDL_GetNumAudioDevices", &t.GetNumAudioDevices) &&
                     Bind(h, "SDL_GetAudioDeviceName", &t.GetAudioDeviceName) &&
                     Bind(h, "SDL_GetAudioDeviceSpec", &t.GetAudioDeviceSpec) && Bind(h, "SDL_TLSCleanup", &t.TLSCleanup);
    // An SDL without one of them is too old to use; it stays mapped but unused.
    s.ok.store(all, std::memory_order_release);
  });
  return s.ok.load(std::memory_order_acquire) ? &s.table : nullptr;
}

const SdlLibrary* SdlLibrary::IfLoaded() {
  Loaded& s = State();
  // Skips call_once, so only this acquire, paired with the release store, makes the filled slots
  // visible to the calling thread.
  return s.ok.load(std::memory_order_acquire) ? &s.table : nullptr;
}

}  // namespace lyra
