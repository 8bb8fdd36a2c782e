// Numbers as scenario lines and command-line flags write them: decimal, or hexadecimal after 0x,
// checked against the range the caller allows. The message of a rejected word says why, for
// the caller to put behind the name of the line or flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kr/result.h"

namespace krsim {

// The number, or the error that says why the word is none in range: "'abc' is not a number",
// "70000 is out of range (0 to 65535)".
kr::Result<uint64_t> ParseNumber(std::string_view word, uint64_t min, uint64_t max);

// The same for a value that may be negative (a leading '-').
kr::Result<int64_t> ParseSigned(std::string_view word, int64_t min, int64_t max);

// How much of a word of the input a message echoes.
inline constexpr size_t kMaxEchoBytes = 80;

// A word of the input as a message echoes it: in quotes, and when it is longer than
// kMaxEchoBytes cut there, with its whole length: 'abc...' (1048576 bytes).
std::string Quoted(std::string_view word);
// The same without the quotes (a path): abc... (1048576 bytes).
std::string Echoed(std::string_view word);

}  // namespace krsim
