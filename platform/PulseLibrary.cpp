/*
 * Fills one process-wide table with the sound server's client functions, looked up by name during
 * the first Load, and hands it out only if every lookup succeeded.
 */
#include "platform/PulseLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace lyra {

namespace {

// F is deduced from the slot, so the cast gives each symbol the type its table field declares.
template <typename F>
bool Bind(void* h, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(::dlsym(h, name));
  return *slot != nullptr;
}

}  // namespace

const PulseLibrary* PulseLibrary::Load() {
  static std::once_flag once;
  static PulseLibrary table{};
  static bool ok = false;
  std::call_once(once, [] {
    // The simple API's library brings the main one with it; dlsym searches both.
    void* h = ::dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    // ok stays false and the once flag is spent, so a failed open is not retried by later calls.
    if (!h) return;
    PulseLibrary& t = table;
    // The chain stops at the first missing symbol, leaving the later slots null; ok is then false
    // and Load withholds the partly filled table.
    ok = Bind(h, "pa_mainloop_new", &t.mainloop_new) && Bind(h, "pa_mainloop_free", &t.mainloop_free) &&
         Bind(h, "pa_mainloop_get_api", &t.mainloop_get_api) &&
         Bind(h, "pa_mainloop_iterate", &t.mainloop_iterate) && Bind(h, "pa_context_new", &t.context_new) &&
         Bind(h, "pa_context_connect", &t.context_connect) &&
         Bind(h, "pa_context_disconnect", &t.context_disconnect) &&
         Bind(h, "pa_context_get_state", &t.context_get_state) &&
         Bind(h, "pa_context_unref", &t.context_unref) &&
         Bind(h, "pa_context_get_source_info_list", &t.context_get_source_info_list) &&
         Bind(h, "pa_operation_get_state", &t.operation_get_state) &&
         Bind(h, "pa_operation_unref", &t.operation_unref) && Bind(h, "pa_simple_new", &t.simple_new) &&
         Bind(h, "pa_simple_free", &t.simple_free) && Bind(h, "pa_simple_read", &t.simple_read) &&
         Bind(h, "pa_simple_flush", &t.simple_flush);
  });
  return ok ? &table : nullptr;
}

}  // namespace lyra
