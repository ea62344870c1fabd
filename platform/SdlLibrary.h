#pragma once
// SDL2, loaded the first time the sound system is needed rather than linked: a process
// that never opens a device (`lyrabox-cli info`, the decoders' work) does not map SDL and
// the sound-server, X11 and Wayland libraries it pulls in. Include after <SDL.h>; the SDL
// calls of the backends go through this table.
//
// Threads: Load() may be called from any thread; the first call loads once
// (std::call_once). The library stays loaded until the process ends.
#include <SDL.h>

namespace lyra {

struct SdlLibrary {
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_SetHintWithPriority) SetHintWithPriority;
  decltype(&::SDL_ClearError) ClearError;
  decltype(&::SDL_GetError) GetError;
  decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&::SDL_GetNumAudioDrivers) GetNumAudioDrivers;
  decltype(&::SDL_GetAudioDriver) GetAudioDriver;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&::SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
  decltype(&::SDL_TLSCleanup) TLSCleanup;

  // The table, or null when SDL2 cannot be loaded (then there is no sound system).
  static const SdlLibrary* Load();
  // The table if loaded already, else null; never loads.
  static const SdlLibrary* IfLoaded();
};

}  // namespace lyra
