// TESTPROG.EXE: a program whose command line says what it does before WinMain returns, so the
// tests can check what the machine makes of a program's run and its end. Words, in any order:
//   exit=N        return N from WinMain          exitthread=N  end with ExitThread(N)
//   heap          leave a 24-byte block            event         leave an event handle open
//   dc            leave a window DC unreleased     brush         leave a brush undeleted
//   window        leave a visible window           timer         leave a thread timer
//   worker        a second thread that leaves a 16-byte block, waited for
//   wait          wait for a posted message (WM_QUIT ends it), dispatching what comes
#include <windows.h>


namespace {

int g_starts = 0;  // a global: a module loaded afresh counts from 0 again

bool Has(const WCHAR* line, const char16_t* word) { return wcsstr(line, word) != nullptr; }

int Number(const WCHAR* line, const char16_t* key) {
  const WCHAR* at = wcsstr(line, key);
  return at == nullptr ? -1 : _wtoi(at + wcslen(key));
}

LRESULT CALLBACK ProgramWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) OutputDebugStringW(u"TESTPROG: WM_DESTROY\n");
  return DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI SecondThread(LPVOID) {
  LocalAlloc(LMEM_FIXED, 16);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
  ++g_starts;
  WCHAR title[64] = {};
  LoadStringW(hInstance, 1, title, 64);
  WCHAR line[256];
  wsprintfW(line, u"TESTPROG: start %d, process %u, show %d, previous %d, title '%s', line '%s'\n", g_starts,
            GetCurrentProcessId(), nCmdShow, hPrevInstance == nullptr ? 0 : 1, title, lpCmdLine);
  OutputDebugStringW(line);
  if (Has(lpCmdLine, u"heap")) LocalAlloc(LMEM_FIXED, 24);
  if (Has(lpCmdLine, u"event")) CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (Has(lpCmdLine, u"brush")) CreateSolidBrush(RGB(1, 2, 3));
  if (Has(lpCmdLine, u"window") || Has(lpCmdLine, u"dc")) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProgramWndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = u"TestProgram";
    if (RegisterClassW(&wc) == 0) OutputDebugStringW(u"TESTPROG: class not registered\n");
    HWND hwnd = CreateWindowExW(0, u"TestProgram", title, WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr, hInstance, nullptr);
    if (Has(lpCmdLine, u"dc")) GetDC(hwnd);
  }
  if (Has(lpCmdLine, u"timer")) SetTimer(nullptr, 0, 1000, nullptr);
  if (Has(lpCmdLine, u"worker")) {
    HANDLE t = CreateThread(nullptr, 0, SecondThread, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  if (Has(lpCmdLine, u"wait")) {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  }
  if (Has(lpCmdLine, u"exitthread=")) ExitThread(static_cast<DWORD>(Number(lpCmdLine, u"exitthread=")));
  int code = Number(lpCmdLine, u"exit=");
  return code < 0 ? 0 : code;
}
