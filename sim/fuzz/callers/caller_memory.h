// The memory a fuzzed caller passes to the stream devices: host pages laid out so that every
// kind of buffer has somewhere to point (callers_input.h, BufferKind), and a check, after each
// call, that nothing but the buffers the call may write has changed.
//
// One area per role (in, out, count), each:
//   [unmapped page][4 pages read-write][unmapped page][read-only page][unmapped page]
// Before a call every read-write byte is set to a guard value and the buffers are placed and
// filled; after it, every byte outside the extents the call may write must still hold what it
// held (so the guard bytes before and after each buffer, the in buffer's bytes and the read-only
// page are all checked at once).
//
// The machine copies a caller's bytes through the host kernel when they are not its own memory
// (kernel/guarded.h), so these pages need no registration: mapped ones copy, the others fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "callers_input.h"

namespace krfuzz::callers {

enum class Role : uint8_t { kIn, kOut, kCount };

// A range the call may write.
struct Extent {
  const uint8_t* begin = nullptr;
  uint64_t length = 0;
};

class CallerMemory {
 public:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kDataPages = 4;
  static constexpr size_t kGuardBytes = 64;  // before a normal buffer

  // The pages of the first (0) or second (1) caller, mapped on first use and kept (the fuzzer
  // runs many inputs).
  static CallerMemory& Of(int caller);

  // Sets every read-write byte and the read-only pages to the guard value.
  void Reset();
  // Where a buffer of this kind and length points; kSameAsIn and kInsideIn point into `in`.
  uint8_t* Place(Role role, BufferKind kind, uint8_t offset, uint32_t length, const uint8_t* in = nullptr,
                 uint32_t in_length = 0);
  // Where a count place of this kind points; kInsideOut is the out buffer's start.
  uint8_t* PlaceCount(CountKind kind, uint8_t* out);
  // Writes `bytes` at p, skipping what is not mapped (read-only pages are written all the same).
  void Fill(uint8_t* p, std::span<const uint8_t> bytes);
  // Copies of the mapped bytes, taken after the buffers are filled.
  void Snapshot();
  // The first byte outside `writable` that changed since Snapshot, described; nullopt if none.
  std::optional<std::string> StrayWrite(std::span<const Extent> writable) const;
  // Whether [p, p + n) is mapped (read-write or read-only) as a whole.
  bool Mapped(const uint8_t* p, size_t n) const;

 private:
  CallerMemory();
  uint8_t* Area(Role role) const { return base_ + static_cast<size_t>(role) * kAreaBytes; }
  uint8_t* Data(Role role) const { return Area(role) + kPage; }
  uint8_t* ReadOnly(Role role) const { return Data(role) + (kDataPages + 1) * kPage; }
  void SetReadOnly(Role role, bool read_only);

  static constexpr size_t kAreaBytes = (kDataPages + 4) * kPage;
  static constexpr uint8_t kGuard = 0xE7;
  uint8_t* base_ = nullptr;
  std::vector<uint8_t> snapshot_;  // each area's read-write pages and its read-only page
};

}  // namespace krfuzz::callers
