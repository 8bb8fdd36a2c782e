// Base types of the Win32 API, sized as on the 32-bit target where it matters: every integer type
// keeps its target width; pointer-sized types follow the host's pointers.
#pragma once

#include <cstddef>
#include <cstdint>

// The calling conventions of CE's declarations. They mean something on 32-bit x86, where the
// machine runs code of the target build: __stdcall (the callee pops its arguments) for the API
// and its callbacks, __cdecl for what CE declares without one and for variadic functions.
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#define CALLBACK __attribute__((stdcall))
#define NTAPI __attribute__((stdcall))
#define WINAPIV __attribute__((cdecl))
#else
#define WINAPI
#define CALLBACK
#define NTAPI
#define WINAPIV
#endif
#define APIENTRY WINAPI
#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define VOID void

#ifndef NULL
#define NULL 0
#endif
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
typedef unsigned char BOOLEAN;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef UCHAR* PUCHAR;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef unsigned short WORD;
typedef unsigned short USHORT;
typedef USHORT* PUSHORT;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef short SHORT;
typedef int INT;
typedef unsigned int UINT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef ULONG* PULONG;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef UINT* PUINT;
// 64-bit integers are aligned to 8 bytes in records, as the target's compiler aligns them (the
// host's 32-bit x86 ABI aligns them to 4).
typedef std::int64_t LONGLONG __attribute__((aligned(8)));
typedef std::uint64_t ULONGLONG __attribute__((aligned(8)));
typedef std::uint64_t DWORD64 __attribute__((aligned(8)));
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef SIZE_T* PSIZE_T;
typedef LONG NTSTATUS;
typedef LONG HRESULT;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;

// Wide characters are 16 bits on the target; on the host char16_t gives exactly that.
typedef char16_t WCHAR;
typedef WCHAR* PWCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
// The u prefix is pasted onto the argument as written, so this works on string and character
// literals only: TEXT(NAME) becomes the identifier uNAME, even if NAME is itself a macro.
#define TEXT(s) u##s
#define _T(s) u##s
#define UNICODE 1

// Message parameters and results are as wide as a pointer so that they can carry one; on a 64-bit
// host, passing them through LONG or DWORD cuts off the upper half.
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LRESULT;

// Handles are opaque: their values fit in 32 bits; INVALID_HANDLE_VALUE is all ones.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
typedef HANDLE HLOCAL;
// The cast through LONG_PTR widens -1 to pointer size first, so all bits are set on a 64-bit host
// too.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Declared without parameters, so a caller has to cast it to the function's real signature before
// calling with arguments.
typedef INT_PTR(WINAPI* FARPROC)();

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The two halves overlay QuadPart, low half first, which fits little-endian hosts: QuadPart
// 0x100000002 reads as LowPart 2 and HighPart 1.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS;
typedef PHYSICAL_ADDRESS* PPHYSICAL_ADDRESS;

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define MAX_PATH 260

// A compile-time assertion, as the SDK spells it: a false condition is an array of negative size.
#define C_ASSERT(e) typedef char __C_ASSERT__[(e) ? 1 : -1]
