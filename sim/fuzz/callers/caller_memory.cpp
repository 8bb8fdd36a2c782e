/*
 * Lays out three areas of host pages, one per role, and finds writes that land outside the allowed
 * ranges. For each call the order is Reset, then Place and PlaceCount to choose the pointers, Fill
 * for the contents, Snapshot, the call itself, and StrayWrite. Snapshot and StrayWrite walk kRoles
 * in the same order over one flat copy, so a change to the layout has to be made in both.
 */
#include "caller_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace krfuzz::callers {
namespace {

constexpr Role kRoles[] = {Role::kIn, Role::kOut, Role::kCount};
const char* RoleName(Role r) { return r == Role::kIn ? "in" : r == Role::kOut ? "out" : "count"; }

// [a, a + n) ∩ [b, b + m) as an offset into the second range and a length.
bool Intersect(const uint8_t* a, size_t n, const uint8_t* b, size_t m, size_t* at, size_t* length) {
  // Addresses are compared as integers, since the two ranges may belong to different objects. With
  // a = 100, n = 10, b = 105 and m = 20 the overlap is 105 to 110, so the offset is 0 and the
  // length 5. Ranges that only touch, or an empty first range, give false.
  uintptr_t lo = std::max(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
  uintptr_t hi = std::min(reinterpret_cast<uintptr_t>(a) + n, reinterpret_cast<uintptr_t>(b) + m);
  if (lo >= hi) return false;
  *at = lo - reinterpret_cast<uintptr_t>(b);
  *length = hi - lo;
  return true;
}

bool Within(const uint8_t* p, std::span<const Extent> extents) {
  auto at = reinterpret_cast<uintptr_t>(p);
  for (const Extent& e : extents) {
    auto begin = reinterpret_cast<uintptr_t>(e.begin);
    // Subtracting the start first avoids begin + length, which could wrap for a huge length.
    if (e.begin != nullptr && at >= begin && at - begin < e.length) return true;
  }
  return false;
}

}  // namespace

CallerMemory& CallerMemory::Of(int caller) {
  static CallerMemory first;
  static CallerMemory second;
  return caller == 0 ? first : second;
}

CallerMemory::CallerMemory() {
  const size_t bytes = kAreaBytes * std::size(kRoles);
  // Reserves all 24 pages without access; the loop then opens only the data pages and the
  // read-only page of each area, and the rest stay as gaps that fault.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("caller memory: mmap");
    std::abort();
  }
  base_ = static_cast<uint8_t*>(p);
  for (Role r : kRoles) {
    if (mprotect(Data(r), kDataPages * kPage, PROT_READ | PROT_WRITE) != 0) {
      std::perror("caller memory: mprotect");
      std::abort();
    }
    SetReadOnly(r, true);
  }
  snapshot_.resize(std::size(kRoles) * (kDataPages + 1) * kPage);
}

void CallerMemory::SetReadOnly(Role role, bool read_only) {
  if (mprotect(ReadOnly(role), kPage, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
    std::perror("caller memory: mprotect");
    std::abort();
  }
}

void CallerMemory::Reset() {
  for (Role r : kRoles) {
    std::memset(Data(r), kGuard, kDataPages * kPage);
    // Nothing but Fill can change a read-only page; one that still holds the guard value is
    // left as it is, without two changes of protection.
    const uint8_t* read_only = ReadOnly(r);
    // If the first byte is the guard and each byte equals the next, the whole page is guard.
    if (read_only[0] == kGuard && std::memcmp(read_only, read_only + 1, kPage - 1) == 0) continue;
    SetReadOnly(r, false);
    std::memset(ReadOnly(r), kGuard, kPage);
    SetReadOnly(r, true);
  }
}

uint8_t* CallerMemory::Place(Role role, BufferKind kind, uint8_t offset, uint32_t length, const uint8_t* in,
                             uint32_t in_length) {
  switch (kind) {
    case BufferKind::kNormal:
      return Data(role) + kGuardBytes;
    case BufferKind::kMisaligned:
      // Adds 1, 2 or 3 to an aligned address, so the result is never a multiple of 4: offset 5
      // gives 64 + 1 + 2 = 67.
      return Data(role) + kGuardBytes + 1 + offset % 3;
    case BufferKind::kNull:
      return nullptr;
    case BufferKind::kUnmapped:
      // The offset reaches at most 255 * 16 = 4080, so the start stays in the area's first,
      // unmapped page, though a long buffer can run on into the data pages.
      return Area(role) + offset * 16u;
    case BufferKind::kStraddling: {
      // The first bytes mapped, the rest (at least one) in the unmapped page after them.
      uint32_t mapped = length == 0 ? 0 : std::min<uint32_t>(length - 1, 1u + offset * 5u);
      return Data(role) + kDataPages * kPage - mapped;
    }
    case BufferKind::kReadOnly:
      return ReadOnly(role) + offset * 4u;
    case BufferKind::kSameAsIn:
      return const_cast<uint8_t*>(in);
    case BufferKind::kInsideIn:
      if (in == nullptr) return nullptr;
      // Capped at the in buffer's length, so the pointer is at most one past its end.
      return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(in) + std::min<uint32_t>(offset, in_length));
  }
  return nullptr;
}

uint8_t* CallerMemory::PlaceCount(CountKind kind, uint8_t* out) {
  switch (kind) {
    case CountKind::kNormal: return Data(Role::kCount) + kGuardBytes;
    case CountKind::kNull: return nullptr;
    case CountKind::kUnmapped: return Area(Role::kCount) + 8;
    case CountKind::kReadOnly: return ReadOnly(Role::kCount);
    case CountKind::kMisaligned: return Data(Role::kCount) + kGuardBytes + 1;
    case CountKind::kInsideOut: return out;
  }
  return nullptr;
}

void CallerMemory::Fill(uint8_t* p, std::span<const uint8_t> bytes) {
  if (p == nullptr || bytes.empty()) return;
  for (Role r : kRoles) {
    size_t at = 0, n = 0;
    if (Intersect(p, bytes.size(), Data(r), kDataPages * kPage, &at, &n)) {
      // The source index skips what lies before the data pages: 30 bytes placed 10 before them
      // copy the last 20, from index 10.
      std::memcpy(Data(r) + at, bytes.data() + (Data(r) + at - p), n);
    }
    if (Intersect(p, bytes.size(), ReadOnly(r), kPage, &at, &n)) {
      SetReadOnly(r, false);
      std::memcpy(ReadOnly(r) + at, bytes.data() + (ReadOnly(r) + at - p), n);
      SetReadOnly(r, true);
    }
  }
}

bool CallerMemory::Mapped(const uint8_t* p, size_t n) const {
  if (p == nullptr) return false;
  for (Role r : kRoles) {
    size_t at = 0, length = 0;
    // An unmapped page separates the data pages from the read-only one, so a range mapped as a
    // whole lies within a single part. An empty range counts as not mapped.
    if (Intersect(p, n, Data(r), kDataPages * kPage, &at, &length) && length == n) return true;
    if (Intersect(p, n, ReadOnly(r), kPage, &at, &length) && length == n) return true;
  }
  return false;
}

void CallerMemory::Snapshot() {
  uint8_t* to = snapshot_.data();
  for (Role r : kRoles) {
    std::memcpy(to, Data(r), kDataPages * kPage);
    std::memcpy(to + kDataPages * kPage, ReadOnly(r), kPage);
    to += (kDataPages + 1) * kPage;
  }
}

std::optional<std::string> CallerMemory::StrayWrite(std::span<const Extent> writable) const {
  const uint8_t* was = snapshot_.data();
  for (Role r : kRoles) {
    const struct {
      const uint8_t* now;
      size_t bytes;
      const char* what;
    } parts[] = {{Data(r), kDataPages * kPage, "read-write"}, {ReadOnly(r), kPage, "read-only"}};
    for (const auto& part : parts) {
      // A quick comparison of the whole part; only when it differs are the bytes searched for one
      // outside the writable extents.
      if (std::memcmp(part.now, was, part.bytes) != 0) {
        for (size_t i = 0; i < part.bytes; ++i) {
          if (part.now[i] == was[i] || Within(part.now + i, writable)) continue;
          char text[160];
          std::snprintf(text, sizeof text, "byte %zu of the %s area's %s page(s) changed from %02X to %02X", i,
                        RoleName(r), part.what, was[i], part.now[i]);
          return std::string(text);
        }
      }
      // Advances even when the part is unchanged, to keep in step with the order Snapshot copied
      // in.
      was += part.bytes;
    }
  }
  return std::nullopt;
}

}  // namespace krfuzz::callers
