#include "callers_seeds.h"

#include <cstddef>

#include "touch_settings.h"

namespace krfuzz::callers {
namespace {

// Slots the seeds use.
constexpr uint8_t kControl = 0;  // KRM1:
constexpr uint8_t kTouch = 1;    // KRU1:
constexpr uint8_t kClass = 2;    // HID1:

uint8_t CodeIndex(uint32_t code) {
  for (size_t i = 0; i < kKnownCodeCount; ++i) {
    if (kKnownCodes[i] == code) return static_cast<uint8_t>(i);
  }
  return 0;
}

BufferChoice Buffer(uint32_t length, Fill fill = Fill::kZeros, BufferKind kind = BufferKind::kNormal, uint8_t offset = 0) {
  BufferChoice b;
  b.kind = kind;
  b.offset = offset;
  b.length = length;
  b.fill = fill;
  return b;
}

class Program {
 public:
  explicit Program(uint32_t seed) { input_.seed = seed; }
  Program& Open(uint8_t slot, uint8_t target) {
    Step s;
    s.op = Op::kOpen;
    s.slot = slot;
    s.target = target;
    s.access = 3;
    return Add(s);
  }
  Program& Close(uint8_t slot) {
    Step s;
    s.op = Op::kClose;
    s.slot = slot;
    return Add(s);
  }
  Program& Control(uint8_t slot, uint32_t code, BufferChoice in, BufferChoice out, CountKind count = CountKind::kNormal) {
    Step s;
    s.op = Op::kControl;
    s.slot = slot;
    s.code_index = CodeIndex(code);
    s.code = code;
    s.in = std::move(in);
    s.out = std::move(out);
    s.count = count;
    return Add(s);
  }
  Program& Read(uint8_t slot, BufferChoice out, CountKind count = CountKind::kNormal) {
    Step s;
    s.op = Op::kRead;
    s.slot = slot;
    s.out = std::move(out);
    s.count = count;
    return Add(s);
  }
  Program& Write(uint8_t slot, BufferChoice in, CountKind count = CountKind::kNormal) {
    Step s;
    s.op = Op::kWrite;
    s.slot = slot;
    s.in = std::move(in);
    s.count = count;
    return Add(s);
  }
  Program& Seek(uint8_t slot, int32_t distance, uint8_t method) {
    Step s;
    s.op = Op::kSeek;
    s.slot = slot;
    s.distance = distance;
    s.method = method;
    return Add(s);
  }
  Program& Sleep(uint8_t ms) {
    Step s;
    s.op = Op::kSleep;
    s.sleep_ms = ms;
    return Add(s);
  }
  Program& Touch(uint8_t x, uint8_t y) {
    Step s;
    s.op = Op::kTouch;
    s.x = x;
    s.y = y;
    return Add(s);
  }
  Program& Lift() { return Touch(0xFF, 0xFF); }
  Program& Unplug() {
    Step s;
    s.op = Op::kUnplug;
    return Add(s);
  }
  Program& Plug() {
    Step s;
    s.op = Op::kPlug;
    return Add(s);
  }
  // The control panel's start: KRM1: opened and its window registered.
  Program& Register() {
    return Open(kControl, 1).Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(4, Fill::kWindow), Buffer(0));
  }
  Program& GetRecord(uint8_t slot = kTouch) {
    return Control(slot, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(SETTINGS_RECORD_SIZE));
  }
  Program& SetRecord(uint8_t slot = kTouch) {
    return Control(slot, IOCTL_SET_SETTINGS_RECORD, Buffer(SETTINGS_RECORD_SIZE, Fill::kRecord), Buffer(0));
  }
  // The last step is the second caller's.
  Program& OnSecond() {
    input_.steps.back().second = true;
    return *this;
  }
  CallersInput Take() { return std::move(input_); }

 private:
  Program& Add(Step s) {
    input_.steps.push_back(std::move(s));
    return *this;
  }
  CallersInput input_;
};

}  // namespace

std::vector<std::pair<std::string, CallersInput>> SeedInputs() {
  std::vector<std::pair<std::string, CallersInput>> seeds;
  // The control panel: registered, the touch screen's record read, changed and written back,
  // the test tone, pointer output suspended and resumed.
  seeds.emplace_back("panel", Program(1)
                                  .Register()
                                  .Sleep(200)
                                  .Open(kTouch, 0)
                                  .GetRecord()
                                  .SetRecord()
                                  .Control(kTouch, IOCTL_TEST_TONE, Buffer(0), Buffer(0))
                                  .Control(kTouch, IOCTL_SUSPEND_POINTER_OUTPUT, Buffer(0), Buffer(0))
                                  .Control(kTouch, IOCTL_RESUME_POINTER_OUTPUT, Buffer(0), Buffer(0))
                                  .Close(kTouch)
                                  .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_OFF, Buffer(0), Buffer(0))
                                  .Take());
  // The record read and written while the touch screen is pulled out.
  seeds.emplace_back("removal", Program(2)
                                    .Register()
                                    .Sleep(150)
                                    .Open(kTouch, 0)
                                    .GetRecord()
                                    .Unplug()
                                    .GetRecord()
                                    .SetRecord()
                                    .Sleep(1)
                                    .GetRecord()
                                    .Sleep(20)
                                    .GetRecord()
                                    .Close(kTouch)
                                    .Take());
  // Calls while the touch screen is still being set up, then after.
  seeds.emplace_back("attach", Program(3)
                                   .Open(kTouch, 0)
                                   .Register()
                                   .Sleep(5)
                                   .Open(kTouch, 0)
                                   .GetRecord()
                                   .Sleep(30)
                                   .Open(kTouch, 0)
                                   .SetRecord()
                                   .Sleep(100)
                                   .Open(kTouch, 0)
                                   .GetRecord()
                                   .Take());
  // The class device: reads, writes, seeks and controls, none of which it serves.
  seeds.emplace_back("class", Program(4)
                                  .Sleep(200)
                                  .Open(kClass, 2)
                                  .Read(kClass, Buffer(64))
                                  .Write(kClass, Buffer(8, Fill::kPattern))
                                  .Seek(kClass, 0, 0)
                                  .Control(kClass, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(64))
                                  .Close(kClass)
                                  .Take());
  // Reads, writes and seeks of the touch driver's devices.
  seeds.emplace_back("files", Program(5)
                                  .Sleep(200)
                                  .Open(kTouch, 0)
                                  .Open(kControl, 1)
                                  .Read(kTouch, Buffer(38))
                                  .Write(kTouch, Buffer(38, Fill::kRecord))
                                  .Seek(kTouch, 4, 1)
                                  .Read(kControl, Buffer(4))
                                  .Write(kControl, Buffer(4, Fill::kWindow))
                                  .Seek(kControl, -1, 2)
                                  .Take());
  // Hostile buffers on a present touch screen.
  seeds.emplace_back("buffers", Program(6)
                                    .Sleep(200)
                                    .Open(kTouch, 0)
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kUnmapped))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kStraddling, 3))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kReadOnly))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kMisaligned, 1), CountKind::kMisaligned)
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38), CountKind::kInsideOut)
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38), CountKind::kReadOnly)
                                    .Control(kTouch, IOCTL_SET_SETTINGS_RECORD, Buffer(38, Fill::kRecord), Buffer(38, Fill::kZeros, BufferKind::kSameAsIn))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(64, Fill::kRecord), Buffer(38, Fill::kZeros, BufferKind::kInsideIn, 5))
                                    .Control(kTouch, IOCTL_SET_SETTINGS_RECORD, Buffer(38, Fill::kRecord, BufferKind::kStraddling, 2), Buffer(0))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(37))
                                    .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kNull))
                                    .Take());
  // Registrations: a window that is not one, off, the program's window again, and the touch
  // screen pulled out and plugged in again twice.
  seeds.emplace_back("registrations", Program(7)
                                          .Open(kControl, 1)
                                          .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(4, Fill::kPattern), Buffer(0))
                                          .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_OFF, Buffer(0), Buffer(0))
                                          .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(4, Fill::kWindow), Buffer(0))
                                          .Sleep(200)
                                          .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(4, Fill::kWindow), Buffer(0))
                                          .Unplug()
                                          .Sleep(50)
                                          .Plug()
                                          .Sleep(200)
                                          .Unplug()
                                          .Plug()
                                          .Sleep(10)
                                          .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(3, Fill::kWindow), Buffer(0))
                                          .Take());
  // Two callers on one touch screen: records read and written by both at once, the second one
  // pulling the touch screen out while the first reads.
  seeds.emplace_back("two-callers", Program(8)
                                        .Register()
                                        .Sleep(200)
                                        .Open(kTouch, 0)
                                        .GetRecord().OnSecond()
                                        .SetRecord()
                                        .SetRecord().OnSecond()
                                        .GetRecord()
                                        .Sleep(0).OnSecond()
                                        .Unplug().OnSecond()
                                        .GetRecord()
                                        .SetRecord().OnSecond()
                                        .Sleep(30)
                                        .Take());
  // The record written while the finger is on the touch screen (the report loop acts on the
  // options the write changes), pointer output suspended under the finger, and the touch screen
  // pulled out while touched.
  seeds.emplace_back("touching", Program(10)
                                     .Sleep(200)
                                     .Open(kTouch, 0)
                                     .GetRecord()
                                     .Touch(100, 100)
                                     .Sleep(20)
                                     .SetRecord()
                                     .Control(kTouch, IOCTL_SUSPEND_POINTER_OUTPUT, Buffer(0), Buffer(0))
                                     .Sleep(10)
                                     .Touch(150, 120)
                                     .Control(kTouch, IOCTL_RESUME_POINTER_OUTPUT, Buffer(0), Buffer(0))
                                     .Lift()
                                     .Sleep(60)
                                     .Touch(20, 30)
                                     .SetRecord().OnSecond()
                                     .Sleep(5)
                                     .Unplug()
                                     .GetRecord()
                                     .Take());
  // Nulls the drivers see: no count place, no out buffer, no in buffer, with their lengths.
  seeds.emplace_back("nulls", Program(9)
                                  .Sleep(200)
                                  .Open(kTouch, 0)
                                  .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38), CountKind::kNull)
                                  .Control(kTouch, IOCTL_SET_SETTINGS_RECORD, Buffer(38, Fill::kRecord), Buffer(0), CountKind::kNull)
                                  .Control(kTouch, IOCTL_GET_SETTINGS_RECORD, Buffer(0), Buffer(38, Fill::kZeros, BufferKind::kNull))
                                  .Control(kTouch, IOCTL_SET_SETTINGS_RECORD, Buffer(38, Fill::kZeros, BufferKind::kNull), Buffer(0))
                                  .Open(kControl, 1)
                                  .Control(kControl, IOCTL_DEVICE_CHANGE_NOTIFY_ON, Buffer(4, Fill::kZeros, BufferKind::kNull), Buffer(0))
                                  .Take());
  return seeds;
}

}  // namespace krfuzz::callers
