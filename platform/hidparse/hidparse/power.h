// Recognising a system power or sleep button press in an input report, from the preparsed data
// that Parse() made for the report's top-level collection.
//
// The buttons are looked for in collections that are Generic Desktop / System Control (0x01,
// 0x80) or Consumer / Consumer Control (0x0c, 0x01). In either kind of collection both sets of
// usages count: System Power Down (0x01, 0x81) and Power (0x0c, 0x30) are the power button,
// System Sleep (0x01, 0x82) and Sleep (0x0c, 0x32) the sleep button; keyboards put the Generic
// Desktop bits in their consumer control collection too. A variable field is pressed when its
// value is not 0; an array field when one of its elements holds the button's usage index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kr/result.h"

namespace kr::hidparse {

inline constexpr std::uint32_t kPowerButtonPressed = 1;
inline constexpr std::uint32_t kSleepButtonPressed = 2;

enum class PowerCheckError : std::uint8_t {
  kInvalidPreparsedData,  // not a blob that Parse() made, or cut short
};

// Preparsed data starts with a header of this many bytes that holds the blob's whole length.
inline constexpr std::size_t kPreparsedHeaderLength = 20;

// The blob's whole length read from its header, or nullopt when the header is not one of ours.
std::optional<std::size_t> PreparsedDataLength(std::span<const std::uint8_t> header);

// The buttons pressed in an input report as the device sent it: with its report ID byte first
// when the device uses report IDs. Reports of other IDs, and elements that a short report cuts
// off, press nothing.
kr::Result<std::uint32_t, PowerCheckError> CheckPowerButtons(std::span<const std::uint8_t> preparsed_data,
                                                           std::span<const std::uint8_t> report);

}  // namespace kr::hidparse
