#include "platform/AvModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#ifndef LYRA_AV_MODULE_RELATIVE
#define LYRA_AV_MODULE_RELATIVE "../lib/lyrabox/liblyra_av.so"
#endif

namespace lyra {

namespace {

// The module's path: relative to the folder of the running program, so that the build
// tree (build/bin beside build/lib) and an installed prefix find theirs alike.
std::string ModulePath() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path + LYRA_AV_MODULE_RELATIVE;
}

struct Loaded {
  std::once_flag once;
  void* handle = nullptr;
};

Loaded& Module() {
  // The dynamic linker's state is process-wide anyway; this only remembers its answer.
  static Loaded loaded;
  std::call_once(loaded.once, [] {
    const std::string path = ModulePath();
    if (path.empty()) return;
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    using AbiFn = int (*)();
    auto abi = reinterpret_cast<AbiFn>(::dlsym(h, kAvModuleAbiSymbol));
    if (!abi || abi() != kAvModuleAbi) {
      ::dlclose(h);  // nothing of it was used
      return;
    }
    loaded.handle = h;
  });
  return loaded;
}

}  // namespace

void* AvModuleSymbol(const char* name) {
  void* h = Module().handle;
  return h ? ::dlsym(h, name) : nullptr;
}

}  // namespace lyra
