#pragma once

#include <unistd.h>

#include <cstddef>

namespace kr::pe {

// The host's page: the unit of mmap and mprotect (4096 bytes on x86, as on the i386 target).
inline std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace kr::pe
