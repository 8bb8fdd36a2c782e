// The input of the callers fuzz target, format version 1: a program that opens the drivers'
// stream devices (KRU1:, KRM1:, HID1:, ...) and calls them with arbitrary codes, lengths and
// buffers while a touch screen is plugged in, pulled out and plugged in again.
//
// Every input decodes to a whole program: a field read past the end of the input takes its
// default, and every value is folded into its range. Little-endian throughout.
//
//   header  u32 scheduler seed                          (default 1)
//   steps   until the input ends, at most kMaxSteps:
//     u8 op            op & 15: 0-1 open, 2 close, 3-8 control, 9 read, 10 write, 11 seek,
//                      12 unplug now, 13 plug again, 14 sleep, 15 touch; bit 7 set: the step is the
//                      second caller's (a thread of its own, which runs its steps in order
//                      while the first caller goes on)
//     open     u8 slot (% kSlots), u8 target (% 10: the names of kOpenNames, 8 an event
//              handle, 9 INVALID_HANDLE_VALUE), u8 access (bit 0 GENERIC_READ, bit 1 GENERIC_WRITE)
//     close    u8 slot
//     control  u8 slot, code, buffer in, buffer out, count
//     read     u8 slot, buffer, count
//     write    u8 slot, buffer, count
//     seek     u8 slot, u32 distance, u8 method (% 4; 3 an undefined one)
//     sleep    u8 milliseconds
//     touch    u8 x, u8 y: the finger down at screen pixel (3x, 2y), or lifted when both are 0xFF
//   code    u8 c: c < 0xF0 the known code kKnownCodes[c % size], else a u32 code follows
//   buffer  u8 kind (kind & 15 indexes kBufferKinds; kind >> 4 is its offset parameter),
//           length, u8 fill (% 5) and for kBytes u8 n and n bytes
//   length  u8 l: l < 0xF0 the length l; 0xF0 u16 follows; 0xF1 u32 follows; 0xF2 0xFFFFFFFF;
//           0xF3 0x80000000; 0xF4 38; 0xF5 4; 0xF6 37; 0xF7 39; 0xF8 4096; 0xF9 65536;
//           above: 38
//   count   u8 (% 6) the CountKind of the bytes-returned (read, written) place
//
// A slot that holds no handle passes INVALID_HANDLE_VALUE. Encode writes exactly what Decode
// reads, for the seed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace krfuzz::callers {

inline constexpr size_t kMaxSteps = 48;
inline constexpr uint8_t kSlots = 6;

enum class Op : uint8_t { kOpen, kClose, kControl, kRead, kWrite, kSeek, kUnplug, kPlug, kSleep, kTouch };

// Where a buffer's pointer points.
enum class BufferKind : uint8_t {
  kNormal,      // mapped, writable, guard bytes on both sides
  kNull,        // a null pointer with the length as given
  kUnmapped,    // into a page that is not mapped
  kStraddling,  // starts mapped and runs into an unmapped page before its length ends
  kReadOnly,    // a page that can be read but not written
  kMisaligned,  // like kNormal, at an odd address (offset 1-3 past an aligned one)
  kSameAsIn,    // out only: the in buffer's pointer (in == out)
  kInsideIn,    // out only: into the in buffer, offset bytes past its start
};

enum class Fill : uint8_t {
  kZeros,
  kBytes,    // bytes of the input, zeros after them
  kRecord,   // the last settings record a call returned, or the controller's defaults
  kWindow,   // the program's window handle in the first four bytes, zeros after
  kPattern,  // 0x5A, 0x5B, ...
};

struct BufferChoice {
  BufferKind kind = BufferKind::kNormal;
  uint8_t offset = 0;  // kind's parameter, 0-15
  uint32_t length = 0;
  Fill fill = Fill::kZeros;
  std::vector<uint8_t> bytes;  // for Fill::kBytes
};

// Where the bytes-returned (read, written) place points.
enum class CountKind : uint8_t { kNormal, kNull, kUnmapped, kReadOnly, kMisaligned, kInsideOut };

struct Step {
  Op op = Op::kSleep;
  uint8_t slot = 0;
  uint8_t target = 0;   // open: an index into the open targets
  uint8_t access = 3;   // open
  uint32_t code = 0;    // control
  bool raw_code = false;
  uint8_t code_index = 0;
  BufferChoice in;        // control in; write's buffer
  BufferChoice out;       // control out; read's buffer
  CountKind count = CountKind::kNormal;
  int32_t distance = 0;  // seek
  uint8_t method = 0;    // seek
  uint8_t sleep_ms = 0;
  uint8_t x = 0, y = 0;  // touch; both 0xFF: lift
  bool second = false;   // the second caller's step
};

struct CallersInput {
  uint32_t seed = 1;
  std::vector<Step> steps;
};

// Names a program opens; open targets 8 and 9 are an event and INVALID_HANDLE_VALUE.
inline constexpr const char16_t* kOpenNames[] = {u"KRU1:", u"KRM1:", u"HID1:", u"KRU2:",
                                                 u"HID2:", u"KRU0:", u"kru1:", u"KRM1"};
inline constexpr uint8_t kOpenTargets = 10;
inline constexpr uint8_t kOpenEvent = 8;
inline constexpr uint8_t kOpenInvalid = 9;

// The codes the drivers know and their neighbours: the touch screen's, the control device's,
// the same functions with other transfer methods, and codes next to them.
extern const uint32_t kKnownCodes[];
extern const size_t kKnownCodeCount;

CallersInput Decode(std::span<const uint8_t> bytes);
std::vector<uint8_t> Encode(const CallersInput& input);

// One line per step, for reports.
std::string Describe(const CallersInput& input);
std::string Describe(const Step& step);

}  // namespace krfuzz::callers
