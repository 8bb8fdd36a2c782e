// Two simulated threads in virtual time touch one variable, with or without synchronisation.
// Built with ThreadSanitizer, the unsynchronised run must be reported as a data race and the
// synchronised one must not: the contexts of virtual time hide no race between simulated threads.
//
//   race_probe racy | synchronised
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "kernel/machine.h"

namespace {

struct Shared {
  int value = 0;
  HANDLE written = nullptr;  // set after the write; null: no synchronisation
};

DWORD WINAPI Writer(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  s->value = 42;
  if (s->written != nullptr) SetEvent(s->written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool racy = argc > 1 && std::strcmp(argv[1], "racy") == 0;
  if (argc < 2 || (!racy && std::strcmp(argv[1], "synchronised") != 0)) {
    std::fprintf(stderr, "usage: race_probe racy | synchronised\n");
    return 2;
  }
  sim::Machine machine;
  int seen = 0;
  machine.Run([&] {
    static Shared shared;
    if (!racy) shared.written = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, Writer, &shared, 0, nullptr);
    if (racy) {
      Sleep(10);  // the writer has run by now, but sleeping orders nothing
    } else {
      WaitForSingleObject(shared.written, INFINITE);
    }
    seen = shared.value;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    if (shared.written != nullptr) CloseHandle(shared.written);
  });
  machine.Shutdown();
  std::printf("read %d\n", seen);
  return seen == 42 ? 0 : 1;
}
