// A PE module that imports a function the machine's coredll does not have (kernel32's Beep, from
// an import library that wrongly names coredll.dll for it): its load must fail, naming the import.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HANDLE, DWORD, LPVOID) { return Beep(440, 10); }
