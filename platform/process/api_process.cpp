// CreateProcessW and GetExitCodeProcess over the machine's processes.
#include <windows.h>

#include "process/processes.h"

extern "C" {

BOOL WINAPI CreateProcessW(LPCWSTR lpszImageName, LPWSTR lpszCmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL fInheritHandles, DWORD fdwCreate, LPVOID lpvEnvironment, LPWSTR lpszCurDir,
                           LPVOID lpsiStartInfo, LPPROCESS_INFORMATION lppiProcInfo) {
  if (lpszImageName == nullptr || fInheritHandles || fdwCreate != 0 || lpvEnvironment != nullptr ||
      lpszCurDir != nullptr || lpsiStartInfo != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Processes& ps = sim::Machine::Current().Get<sim::Processes>();
  DWORD id = ps.Start(lpszImageName, lpszCmdLine != nullptr ? lpszCmdLine : u"", SW_SHOW);
  if (id == 0) return FALSE;
  if (lppiProcInfo != nullptr) {
    lppiProcInfo->hProcess = ps.OpenHandle(id);
    lppiProcInfo->hThread = ps.OpenHandle(id);
    lppiProcInfo->dwProcessId = id;
    lppiProcInfo->dwThreadId = ps.MainThreadId(id);
  }
  return TRUE;
}

// A process handle is a handle on its main thread, whose exit code is the process's.
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) { return GetExitCodeThread(hProcess, lpExitCode); }

}  // extern "C"
