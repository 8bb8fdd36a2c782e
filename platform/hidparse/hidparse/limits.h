// The bounds the parser enforces, so that a hostile descriptor cannot make it allocate or loop
// without limit. Every one of them names the limit in the failure message when broken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kr::hidparse {

// The HID descriptor gives the report descriptor's length in 16 bits (HID 1.11, 6.2.1).
inline constexpr std::size_t kMaxDescriptorLength = 65535;

// A collection number travels in one byte of the class driver's collection record.
inline constexpr std::size_t kMaxTopLevelCollections = 255;

// Far beyond any real device (they nest three or four deep); bounds the parser's work per item.
inline constexpr std::size_t kMaxCollectionDepth = 64;

// Real devices push once or twice; each level holds one copy of the global state.
inline constexpr std::size_t kMaxPushDepth = 16;

// Bounds the loops over a field's elements in the power check.
inline constexpr std::uint32_t kMaxReportCount = 65535;

// Report lengths travel in 16 bits and include the report ID byte.
inline constexpr std::uint32_t kMaxReportLength = 65535;
inline constexpr std::uint64_t kMaxReportBits = std::uint64_t{kMaxReportLength - 1} * 8;

// The class driver's collection record gives the preparsed data's length in 16 bits.
inline constexpr std::size_t kMaxPreparsedDataLength = 65535;

}  // namespace kr::hidparse
