#include "sdl_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace sim {
namespace {

// The name each function has in the library: SDL's headers make some of them macros.
const char* ExportName(const char* name) {
  const std::string n = name;
  if (n == "BlitSurface") return "SDL_UpperBlit";
  return nullptr;
}

struct Loaded {
  SdlLibrary library{};
  std::string error;  // empty when it loaded
};

Loaded Load() {
  Loaded out;
  // The library a program or test linked itself is the one it gets again, with its event queue.
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    out.error = std::string("SDL2 could not be loaded: ") + dlerror();
    return out;
  }
  auto find = [&](const char* name, auto& pointer) {
    const char* special = ExportName(name);
    const std::string symbol = special != nullptr ? special : std::string("SDL_") + name;
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, symbol.c_str()));
    if (pointer == nullptr && out.error.empty()) out.error = "SDL2 has no " + symbol;
  };
#define KR_SDL_FIND(name) find(#name, out.library.name);
  KR_SDL_FUNCTIONS(KR_SDL_FIND)
#undef KR_SDL_FIND
  return out;  // the library stays loaded for the rest of the process, as a linked one would
}

}  // namespace

kr::Result<const SdlLibrary*> LoadSdl() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) return kr::Error{loaded.error};
  return &loaded.library;
}

}  // namespace sim
