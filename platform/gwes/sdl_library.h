// SDL2 as the front end uses it, loaded the first time a window opens: a run without a window
// maps none of SDL's libraries (its video, audio, X11 and Wayland stacks), which would cost a
// scenario most of its start-up. SDL's headers give the types; the functions come from dlopen.
#pragma once

#include <SDL.h>

#include <string>

#include "kr/result.h"

namespace sim {

#define KR_SDL_FUNCTIONS(X) \
  X(BlitSurface)            \
  X(CloseAudioDevice)       \
  X(CreateRGBSurfaceWithFormatFrom) \
  X(CreateWindow)           \
  X(DestroyWindow)          \
  X(FreeSurface)            \
  X(GetCurrentVideoDriver)  \
  X(GetError)               \
  X(GetWindowSurface)       \
  X(getenv)                 \
  X(InitSubSystem)          \
  X(OpenAudioDevice)        \
  X(PauseAudioDevice)       \
  X(PollEvent)              \
  X(QueueAudio)             \
  X(Quit)                   \
  X(QuitSubSystem)          \
  X(TLSCleanup)             \
  X(UpdateWindowSurface)    \
  X(WasInit)

struct SdlLibrary {
#define KR_SDL_POINTER(name) decltype(&::SDL_##name) name;
  KR_SDL_FUNCTIONS(KR_SDL_POINTER)
#undef KR_SDL_POINTER
};

// SDL's functions, loaded once per process (SDL_BlitSurface is SDL_UpperBlit in the library);
// an error naming what is missing when the library or one of them cannot be found.
kr::Result<const SdlLibrary*> LoadSdl();

}  // namespace sim
