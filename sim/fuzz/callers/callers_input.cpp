#include "callers_input.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "byte_reader.h"
#include "touch_settings.h"

namespace krfuzz::callers {

const uint32_t kKnownCodes[] = {
    IOCTL_TEST_TONE,
    IOCTL_GET_SETTINGS_RECORD,
    IOCTL_SET_SETTINGS_RECORD,
    IOCTL_RESUME_POINTER_OUTPUT,
    IOCTL_SUSPEND_POINTER_OUTPUT,
    IOCTL_DEVICE_CHANGE_NOTIFY_ON,
    IOCTL_DEVICE_CHANGE_NOTIFY_OFF,
    IOCTL_GET_SETTINGS_RECORD | 3,      // the same function, METHOD_NEITHER
    IOCTL_SET_SETTINGS_RECORD | 1,      // METHOD_IN_DIRECT
    IOCTL_DEVICE_CHANGE_NOTIFY_ON | 2,  // METHOD_OUT_DIRECT
    0xFFFF3000u,                        // function 0xC00, below the first
    0xFFFF3014u,                        // function 0xC05, past the last
    0xFFFF3408u,                        // function 0xD02
    1u,
    0xFFFFFFFFu,
    0x00223004u,  // another device type, the same function
};
const size_t kKnownCodeCount = std::size(kKnownCodes);
// The table is format 1's, frozen: a code added to it would change what every stored input with
// a higher code byte decodes to (a new code needs a new format version).
static_assert(std::size(kKnownCodes) == 16, "format 1 has sixteen known control codes");

namespace {

// kind & 15 picks the kind: mostly well-formed buffers, each hostile kind now and then.
constexpr BufferKind kBufferKinds[16] = {
    BufferKind::kNormal,     BufferKind::kNormal,     BufferKind::kNormal,   BufferKind::kNormal,
    BufferKind::kNormal,     BufferKind::kNormal,     BufferKind::kNull,     BufferKind::kUnmapped,
    BufferKind::kStraddling, BufferKind::kStraddling, BufferKind::kReadOnly, BufferKind::kMisaligned,
    BufferKind::kMisaligned, BufferKind::kSameAsIn,   BufferKind::kInsideIn, BufferKind::kNormal,
};

constexpr uint8_t KindByte(BufferKind kind, uint8_t offset) {
  for (uint8_t i = 0; i < 16; ++i) {
    if (kBufferKinds[i] == kind) return static_cast<uint8_t>(i | (offset & 15) << 4);
  }
  return 0;
}

using Reader = krfuzz::ByteReader;
using Writer = krfuzz::ByteWriter;

uint32_t ReadLength(Reader& r) {
  uint8_t l = r.U8(SETTINGS_RECORD_SIZE);
  if (l < 0xF0) return l;
  switch (l) {
    case 0xF0: return r.U16();
    case 0xF1: return r.U32();
    case 0xF2: return 0xFFFFFFFFu;
    case 0xF3: return 0x80000000u;
    case 0xF4: return SETTINGS_RECORD_SIZE;
    case 0xF5: return 4;
    case 0xF6: return SETTINGS_RECORD_SIZE - 1;
    case 0xF7: return SETTINGS_RECORD_SIZE + 1;
    case 0xF8: return 0x1000;
    case 0xF9: return 0x10000;
    default: return SETTINGS_RECORD_SIZE;
  }
}

void WriteLength(Writer& w, uint32_t length) {
  if (length < 0xF0) {
    w.U8(static_cast<uint8_t>(length));
  } else if (length == 0xFFFFFFFFu) {
    w.U8(0xF2);
  } else if (length <= 0xFFFF) {
    w.U8(0xF0);
    w.U16(static_cast<uint16_t>(length));
  } else {
    w.U8(0xF1);
    w.U32(length);
  }
}

BufferChoice ReadBuffer(Reader& r) {
  BufferChoice b;
  uint8_t kind = r.U8();
  b.kind = kBufferKinds[kind & 15];
  b.offset = static_cast<uint8_t>(kind >> 4);
  b.length = ReadLength(r);
  b.fill = static_cast<Fill>(r.U8() % 5);
  if (b.fill == Fill::kBytes) b.bytes = r.Bytes(r.U8());
  return b;
}

void WriteBuffer(Writer& w, const BufferChoice& b) {
  w.U8(KindByte(b.kind, b.offset));
  WriteLength(w, b.length);
  w.U8(static_cast<uint8_t>(b.fill));
  if (b.fill == Fill::kBytes) {
    size_t n = std::min<size_t>(b.bytes.size(), 255);
    w.U8(static_cast<uint8_t>(n));
    w.Bytes(std::span(b.bytes).first(n));
  }
}

void ReadCode(Reader& r, Step& s) {
  uint8_t c = r.U8();
  if (c < 0xF0) {
    s.code_index = static_cast<uint8_t>(c % kKnownCodeCount);
    s.code = kKnownCodes[s.code_index];
  } else {
    s.raw_code = true;
    s.code = r.U32();
  }
}

// op % 16 -> what the step does: controls are the most frequent.
constexpr Op kOps[16] = {Op::kOpen,    Op::kOpen,    Op::kClose,   Op::kControl, Op::kControl, Op::kControl,
                         Op::kControl, Op::kControl, Op::kControl, Op::kRead,    Op::kWrite,   Op::kSeek,
                         Op::kUnplug,  Op::kPlug,    Op::kSleep,   Op::kTouch};

uint8_t OpByte(Op op) {
  for (uint8_t i = 0; i < 16; ++i) {
    if (kOps[i] == op) return i;
  }
  return 14;
}

}  // namespace

CallersInput Decode(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  CallersInput input;
  input.seed = r.U32(1);
  while (!r.empty() && input.steps.size() < kMaxSteps) {
    Step s;
    const uint8_t op = r.U8();
    s.op = kOps[op & 15];
    s.second = (op & 0x80) != 0;
    switch (s.op) {
      case Op::kOpen:
        s.slot = r.U8() % kSlots;
        s.target = r.U8() % kOpenTargets;
        s.access = r.U8(3) & 3;
        break;
      case Op::kClose:
        s.slot = r.U8() % kSlots;
        break;
      case Op::kControl:
        s.slot = r.U8() % kSlots;
        ReadCode(r, s);
        s.in = ReadBuffer(r);
        s.out = ReadBuffer(r);
        s.count = static_cast<CountKind>(r.U8() % 6);
        break;
      case Op::kRead:
        s.slot = r.U8() % kSlots;
        s.out = ReadBuffer(r);
        s.count = static_cast<CountKind>(r.U8() % 6);
        break;
      case Op::kWrite:
        s.slot = r.U8() % kSlots;
        s.in = ReadBuffer(r);
        s.count = static_cast<CountKind>(r.U8() % 6);
        break;
      case Op::kSeek:
        s.slot = r.U8() % kSlots;
        s.distance = static_cast<int32_t>(r.U32());
        s.method = r.U8() % 4;
        break;
      case Op::kUnplug:
      case Op::kPlug:
        break;
      case Op::kSleep:
        s.sleep_ms = r.U8();
        break;
      case Op::kTouch:
        s.x = r.U8(0xFF);
        s.y = r.U8(0xFF);
        break;
    }
    // A read has no in buffer and a write no out buffer: kinds that refer to them mean normal.
    if (s.op == Op::kWrite || s.op == Op::kRead) {
      if (s.out.kind == BufferKind::kSameAsIn || s.out.kind == BufferKind::kInsideIn) s.out.kind = BufferKind::kNormal;
    }
    if (s.in.kind == BufferKind::kSameAsIn || s.in.kind == BufferKind::kInsideIn) s.in.kind = BufferKind::kNormal;
    input.steps.push_back(std::move(s));
  }
  return input;
}

std::vector<uint8_t> Encode(const CallersInput& input) {
  Writer w;
  w.U32(input.seed);
  for (const Step& s : input.steps) {
    w.U8(static_cast<uint8_t>(OpByte(s.op) | (s.second ? 0x80 : 0)));
    switch (s.op) {
      case Op::kOpen:
        w.U8(s.slot);
        w.U8(s.target);
        w.U8(s.access);
        break;
      case Op::kClose:
        w.U8(s.slot);
        break;
      case Op::kControl:
        w.U8(s.slot);
        if (s.raw_code) {
          w.U8(0xF0);
          w.U32(s.code);
        } else {
          w.U8(s.code_index);
        }
        WriteBuffer(w, s.in);
        WriteBuffer(w, s.out);
        w.U8(static_cast<uint8_t>(s.count));
        break;
      case Op::kRead:
        w.U8(s.slot);
        WriteBuffer(w, s.out);
        w.U8(static_cast<uint8_t>(s.count));
        break;
      case Op::kWrite:
        w.U8(s.slot);
        WriteBuffer(w, s.in);
        w.U8(static_cast<uint8_t>(s.count));
        break;
      case Op::kSeek:
        w.U8(s.slot);
        w.U32(static_cast<uint32_t>(s.distance));
        w.U8(s.method);
        break;
      case Op::kUnplug:
      case Op::kPlug:
        break;
      case Op::kSleep:
        w.U8(s.sleep_ms);
        break;
      case Op::kTouch:
        w.U8(s.x);
        w.U8(s.y);
        break;
    }
  }
  return w.bytes();
}

namespace {

const char* KindName(BufferKind k) {
  switch (k) {
    case BufferKind::kNormal: return "normal";
    case BufferKind::kNull: return "null";
    case BufferKind::kUnmapped: return "unmapped";
    case BufferKind::kStraddling: return "straddling";
    case BufferKind::kReadOnly: return "read-only";
    case BufferKind::kMisaligned: return "misaligned";
    case BufferKind::kSameAsIn: return "in==out";
    case BufferKind::kInsideIn: return "inside-in";
  }
  return "?";
}

const char* CountName(CountKind k) {
  static const char* const names[] = {"normal", "null", "unmapped", "read-only", "misaligned", "inside-out"};
  return names[static_cast<uint8_t>(k) % 6];
}

std::string Buffer(const BufferChoice& b) {
  char text[96];
  std::snprintf(text, sizeof text, "%s/%u len %u fill %u", KindName(b.kind), b.offset, b.length,
                static_cast<unsigned>(b.fill));
  return text;
}

std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

std::string DescribeCall(const Step& s) {
  char text[256];
  switch (s.op) {
    case Op::kOpen: {
      std::string what = s.target < kOpenEvent ? Narrow(kOpenNames[s.target])
                         : s.target == kOpenEvent ? std::string("an event")
                                                  : std::string("INVALID_HANDLE_VALUE");
      std::snprintf(text, sizeof text, "open %s into slot %u (access %u)", what.c_str(), s.slot, s.access);
      break;
    }
    case Op::kClose: std::snprintf(text, sizeof text, "close slot %u", s.slot); break;
    case Op::kControl:
      std::snprintf(text, sizeof text, "control slot %u code %08X in [%s] out [%s] count %s", s.slot, s.code,
                    Buffer(s.in).c_str(), Buffer(s.out).c_str(), CountName(s.count));
      break;
    case Op::kRead:
      std::snprintf(text, sizeof text, "read slot %u [%s] count %s", s.slot, Buffer(s.out).c_str(), CountName(s.count));
      break;
    case Op::kWrite:
      std::snprintf(text, sizeof text, "write slot %u [%s] count %s", s.slot, Buffer(s.in).c_str(), CountName(s.count));
      break;
    case Op::kSeek: std::snprintf(text, sizeof text, "seek slot %u by %d method %u", s.slot, s.distance, s.method); break;
    case Op::kUnplug: std::snprintf(text, sizeof text, "unplug"); break;
    case Op::kPlug: std::snprintf(text, sizeof text, "plug again"); break;
    case Op::kSleep: std::snprintf(text, sizeof text, "sleep %u ms", s.sleep_ms); break;
    case Op::kTouch:
      if (s.x == 0xFF && s.y == 0xFF) {
        std::snprintf(text, sizeof text, "lift the finger");
      } else {
        std::snprintf(text, sizeof text, "touch at (%u, %u)", s.x * 3u, s.y * 2u);
      }
      break;
  }
  return text;
}

}  // namespace

std::string Describe(const Step& s) { return (s.second ? "second: " : "") + DescribeCall(s); }

std::string Describe(const CallersInput& input) {
  std::string out = "seed " + std::to_string(input.seed) + "\n";
  for (size_t i = 0; i < input.steps.size(); ++i) out += "  " + std::to_string(i) + ": " + Describe(input.steps[i]) + "\n";
  return out;
}

}  // namespace krfuzz::callers
