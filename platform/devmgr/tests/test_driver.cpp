// A small stream driver for the device manager's tests. It logs every entry-point call, and its
// registry key steers it: "FailInit" (DWORD) makes Init refuse, "ActivateOnInit" (string) names a
// key that Init activates and Deinit deactivates again.
#include <devload.h>
#include <windows.h>

#include <string.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char g_log[8192];

void Log(const char* what) {
  size_t n = strlen(g_log);
  if (n + strlen(what) + 2 < sizeof g_log) {
    strcat(g_log, what);
    strcat(g_log, ";");
  }
}

struct Context {
  DWORD signature;
  HANDLE nested;  // a device that Init activated
};

DWORD ReadDword(HKEY key, LPCWSTR name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return 0;
  }
  return value;
}

// Opens the driver's own key, whose path the active key's "Key" value holds.
HKEY OpenDriverKey(LPCWSTR active_key) {
  HKEY active = nullptr, driver = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, active_key, 0, 0, &active) != ERROR_SUCCESS) return nullptr;
  WCHAR path[MAX_PATH];
  DWORD size = sizeof path;
  if (RegQueryValueExW(active, u"Key", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS) {
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &driver);
  }
  RegCloseKey(active);
  return driver;
}

DWORD_PTR DoInit(LPCWSTR active_key, LPCVOID) {
  Log("init");
  HKEY key = OpenDriverKey(active_key);
  if (key == nullptr || ReadDword(key, u"FailInit") != 0) {
    if (key) RegCloseKey(key);
    return 0;
  }
  auto* c = static_cast<Context*>(LocalAlloc(LPTR, sizeof(Context)));
  c->signature = 0x54535444;
  WCHAR nested[MAX_PATH];
  DWORD size = sizeof nested;
  if (RegQueryValueExW(key, u"ActivateOnInit", nullptr, nullptr, reinterpret_cast<BYTE*>(nested), &size) ==
      ERROR_SUCCESS) {
    c->nested = ActivateDeviceEx(nested, nullptr, 0, nullptr);
  }
  RegCloseKey(key);
  return reinterpret_cast<DWORD_PTR>(c);
}

BOOL DoDeinit(DWORD_PTR context) {
  Log("deinit");
  auto* c = reinterpret_cast<Context*>(context);
  if (c->nested != nullptr) DeactivateDevice(c->nested);
  LocalFree(c);
  return TRUE;
}

}  // namespace

EXPORT const char* TstLog() { return g_log; }

EXPORT DWORD_PTR TST_Init(LPCWSTR active_key, LPCVOID bus) { return DoInit(active_key, bus); }
EXPORT BOOL TST_Deinit(DWORD_PTR context) { return DoDeinit(context); }
EXPORT DWORD_PTR Init(LPCWSTR active_key, LPCVOID bus) { return DoInit(active_key, bus); }
EXPORT BOOL Deinit(DWORD_PTR context) { return DoDeinit(context); }

EXPORT DWORD_PTR TST_Open(DWORD_PTR context, DWORD access, DWORD share) {
  Log(access == GENERIC_READ && share == FILE_SHARE_READ ? "open read shared" : "open");
  return context;
}

EXPORT BOOL TST_Close(DWORD_PTR) {
  Log("close");
  return TRUE;
}

EXPORT DWORD TST_Read(DWORD_PTR, LPVOID buffer, DWORD count) {
  memset(buffer, 'r', count);
  return count;
}

EXPORT DWORD TST_Write(DWORD_PTR, LPCVOID, DWORD count) { return count / 2; }

EXPORT DWORD TST_Seek(DWORD_PTR, long amount, WORD type) { return static_cast<DWORD>(amount * 10 + type); }

// 1: echo the input to the output; 2: write 16 bytes past the output; 3: take 100 ms.
EXPORT BOOL TST_IOControl(DWORD_PTR, DWORD code, PBYTE in, DWORD in_len, PBYTE out, DWORD out_len, PDWORD returned) {
  switch (code) {
    case 1: {
      DWORD n = in_len < out_len ? in_len : out_len;
      memcpy(out, in, n);
      if (returned != nullptr) *returned = n;
      return TRUE;
    }
    case 2:
      memset(out, 'x', out_len + 16);
      return TRUE;
    case 3:
      Log("slow call starts");
      Sleep(100);
      Log("slow call ends");
      return TRUE;
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}
