// The program entry point that CE's C runtime gives a program (EXEENTRY=WinMainCRTStartup), for
// the target build, which links no C runtime. CE starts a program's main thread at the entry point
// with WinMain's own arguments; the C runtime's would construct globals first, which the
// deliverables do not have (the target check makes sure). WinMain's result is the thread's: its
// return ends the main thread, and with it the program, with that code.
#include <windows.h>

extern "C" int WINAPI WinMainCRTStartup(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                         int nCmdShow) {
  return WinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
