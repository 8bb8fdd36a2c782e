// Reading and writing memory a caller of the stack's API handed in, without trusting it: a
// pointer that cannot be read or written makes the call fail instead of the machine.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "kernel/guarded.h"

namespace sim::usb {

template <class T>
bool ReadCaller(const void* from, T* to) {
  return from != nullptr && CopyFromCaller(to, from, sizeof(T));
}

template <class T>
bool WriteCaller(void* to, const T& value) {
  return to != nullptr && CopyToCaller(to, &value, sizeof(T));
}

// A zero-terminated string of at most max_chars characters; nullopt when it is longer or
// cannot be read.
inline std::optional<std::u16string> ReadCallerString(LPCWSTR from, size_t max_chars) {
  std::u16string s;
  if (!CopyStringFromCaller(s, from, max_chars)) return std::nullopt;
  return s;
}

}  // namespace sim::usb
