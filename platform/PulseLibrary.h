#pragma once
// The sound server's client library, loaded the first time a capture needs it rather
// than linked: a process that records nothing (every decode, the player) does not map it
// and what it pulls in. The capture backend's calls go through this table.
//
// Threads: Load() may be called from any thread; the first call loads once. The library
// stays loaded until the process ends.
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

namespace lyra {

struct PulseLibrary {
  decltype(&::pa_mainloop_new) mainloop_new;
  decltype(&::pa_mainloop_free) mainloop_free;
  decltype(&::pa_mainloop_get_api) mainloop_get_api;
  decltype(&::pa_mainloop_iterate) mainloop_iterate;
  decltype(&::pa_context_new) context_new;
  decltype(&::pa_context_connect) context_connect;
  decltype(&::pa_context_disconnect) context_disconnect;
  decltype(&::pa_context_get_state) context_get_state;
  decltype(&::pa_context_unref) context_unref;
  decltype(&::pa_context_get_source_info_list) context_get_source_info_list;
  decltype(&::pa_operation_get_state) operation_get_state;
  decltype(&::pa_operation_unref) operation_unref;
  decltype(&::pa_simple_new) simple_new;
  decltype(&::pa_simple_free) simple_free;
  decltype(&::pa_simple_read) simple_read;
  decltype(&::pa_simple_flush) simple_flush;

  // The table, or null when the library cannot be loaded (then there is no server to
  // capture from this way).
  static const PulseLibrary* Load();
};

}  // namespace lyra
