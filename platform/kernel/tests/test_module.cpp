// A small module for the loader's tests: a global that starts at 7, and counters of its DllMain calls.
#include <windows.h>

namespace {
int g_value = 7;
int g_thread_attaches = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_ATTACH) ++g_thread_attaches;
  if (reason == DLL_PROCESS_ATTACH) OutputDebugStringW(u"TESTMOD attach\n");
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringW(u"TESTMOD detach\n");
  (void)module;
  return TRUE;
}

__attribute__((visibility("default"))) int GetValue() { return g_value; }
__attribute__((visibility("default"))) void SetValue(int v) { g_value = v; }
__attribute__((visibility("default"))) int ThreadAttaches() { return g_thread_attaches; }
__attribute__((visibility("default"))) BOOL DisableThreadCalls(HMODULE self) { return DisableThreadLibraryCalls(self); }

}  // extern "C"
