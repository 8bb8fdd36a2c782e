// DEAFPROG.EXE: a program that holds KRM1: open and never quits: it takes WM_QUIT like any
// other message and waits for the next, as a program stuck in a loop of its own would. What a
// scenario that ends with it still running reports.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HANDLE control = CreateFileW(u"KRM1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  MSG m;
  for (;;) GetMessageW(&m, nullptr, 0, 0);
  CloseHandle(control);
  return 0;
}
