// The KRU and KRM control requests: buffers, the settings record and the working options,
// suspension, concurrency, and registration for announcements.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "class_double.h"
#include "testing/harness.h"
#include "touch_rig.h"

namespace touchtest {
namespace {

using sim::testing::Clean;

struct BufferCase {
  const char* name;
  DWORD code;
  DWORD in_length;   // 0xFFFFFFFF: no input buffer
  DWORD out_length;  // 0xFFFFFFFF: no output buffer
  BOOL result;
  DWORD returned;    // 0xFFFFFFFF: left as it was
};

TEST(Control, KruBuffersShortMissingAndLong) {
  const std::vector<BufferCase> cases = {
      {"get into 38 bytes", IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 38, TRUE, 38},
      {"get into 64 bytes", IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 64, TRUE, 38},
      {"get into 37 bytes", IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 37, FALSE, 0xFFFFFFFF},
      {"get without output", IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 0xFFFFFFFF, FALSE, 0xFFFFFFFF},
      {"set from 38 bytes", IOCTL_SET_SETTINGS_RECORD, 38, 0xFFFFFFFF, TRUE, 0},
      {"set from 64 bytes", IOCTL_SET_SETTINGS_RECORD, 64, 0xFFFFFFFF, TRUE, 0},
      {"set from 37 bytes", IOCTL_SET_SETTINGS_RECORD, 37, 0xFFFFFFFF, FALSE, 0xFFFFFFFF},
      {"set without input", IOCTL_SET_SETTINGS_RECORD, 0xFFFFFFFF, 0xFFFFFFFF, FALSE, 0xFFFFFFFF},
      {"suspend", IOCTL_SUSPEND_POINTER_OUTPUT, 0xFFFFFFFF, 0xFFFFFFFF, TRUE, 0xFFFFFFFF},
      {"resume", IOCTL_RESUME_POINTER_OUTPUT, 0xFFFFFFFF, 0xFFFFFFFF, TRUE, 0xFFFFFFFF},
      {"an unknown code", 0xFFFF3014, 0xFFFFFFFF, 0xFFFFFFFF, FALSE, 0xFFFFFFFF},
  };
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    ClassDouble& dev = ts.dev;
    HANDLE kru = ts.kru;
    DeviceSettingsRecord current{};
    ASSERT_TRUE(ts.rig.GetRecord(kru, &current));
    for (const BufferCase& c : cases) {
      SCOPED_TRACE(c.name);
      BYTE in[64], out[64];
      std::memcpy(in, &current, 38);
      std::memset(out, 0xEE, sizeof out);
      DWORD returned = 0xFFFFFFFF;
      size_t writes = dev.feature_writes().size();
      BOOL ok = DeviceIoControl(kru, c.code, c.in_length == 0xFFFFFFFF ? nullptr : in,
                                c.in_length == 0xFFFFFFFF ? 0 : c.in_length, c.out_length == 0xFFFFFFFF ? nullptr : out,
                                c.out_length == 0xFFFFFFFF ? 0 : c.out_length, &returned, nullptr);
      EXPECT_EQ(ok, c.result);
      EXPECT_EQ(returned, c.returned);
      if (c.code == IOCTL_GET_SETTINGS_RECORD && c.result) {
        EXPECT_EQ(out[38], 0xEE);  // only the first 38 bytes are written
      } else {
        EXPECT_EQ(out[0], 0xEE);  // a failed or other request leaves the output alone
      }
      if (c.code == IOCTL_SET_SETTINGS_RECORD) {
        EXPECT_EQ(dev.feature_writes().size(), writes + (c.result ? 1 : 0));
      }
    }
    EXPECT_TRUE(DeviceIoControl(kru, 0xFFFF3004, nullptr, 0, nullptr, 0, nullptr, nullptr) == FALSE);
    DWORD read = 1;
    BYTE buf[4];
    EXPECT_TRUE(ReadFile(kru, buf, 4, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(SetFilePointer(kru, 0, nullptr, FILE_BEGIN), 0xFFFFFFFFu);
  });
  EXPECT_TRUE(Clean(run));
}

// Every refused request leaves the reason as the last error, whatever the thread held before: a
// missing or short buffer, a code or an operation the device does not have, or the failed
// transfer's own code.
struct RefusalCase {
  const char* name;
  bool control_device;  // KRM1: rather than KRU1:
  DWORD code;
  DWORD in_length;      // 0xFFFFFFFF: no input buffer
  DWORD out_length;     // 0xFFFFFFFF: no output buffer
  DWORD read_failure;   // the controller fails record reads with this code; 0: it does not
  DWORD write_failure;  // likewise record writes
  DWORD error;
};

TEST(Control, EveryRefusedRequestLeavesItsReasonAsTheLastError) {
  const std::vector<RefusalCase> cases = {
      {"get into 37 bytes", false, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 37, 0, 0, ERROR_INVALID_PARAMETER},
      {"get without output", false, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, ERROR_INVALID_PARAMETER},
      {"get with an output of length 0", false, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 0, 0, 0,
       ERROR_INVALID_PARAMETER},
      {"set from 37 bytes", false, IOCTL_SET_SETTINGS_RECORD, 37, 0xFFFFFFFF, 0, 0, ERROR_INVALID_PARAMETER},
      {"set without input", false, IOCTL_SET_SETTINGS_RECORD, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, ERROR_INVALID_PARAMETER},
      {"an unknown code on KRU", false, 0xFFFF3014, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, ERROR_NOT_SUPPORTED},
      {"a KRM code on KRU", false, IOCTL_DEVICE_CHANGE_NOTIFY_OFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, ERROR_NOT_SUPPORTED},
      {"get, the controller times out", false, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 38, ERROR_TIMEOUT, 0,
       ERROR_TIMEOUT},
      {"get, the controller fails", false, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 64, ERROR_GEN_FAILURE, 0,
       ERROR_GEN_FAILURE},
      {"set, the controller is gone", false, IOCTL_SET_SETTINGS_RECORD, 38, 0xFFFFFFFF, 0, ERROR_DEVICE_NOT_CONNECTED,
       ERROR_DEVICE_NOT_CONNECTED},
      {"register from 2 bytes", true, IOCTL_DEVICE_CHANGE_NOTIFY_ON, 2, 0xFFFFFFFF, 0, 0, ERROR_INVALID_PARAMETER},
      {"register from 3 bytes, one short", true, IOCTL_DEVICE_CHANGE_NOTIFY_ON, 3, 0xFFFFFFFF, 0, 0,
       ERROR_INVALID_PARAMETER},
      {"register without input", true, IOCTL_DEVICE_CHANGE_NOTIFY_ON, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0,
       ERROR_INVALID_PARAMETER},
      {"an unknown code on KRM", true, 0x1234, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, ERROR_NOT_SUPPORTED},
      {"a KRU code on KRM", true, IOCTL_GET_SETTINGS_RECORD, 0xFFFFFFFF, 38, 0, 0, ERROR_NOT_SUPPORTED},
  };
  constexpr DWORD kStale = 0x5EED;  // what the thread held before each request
  auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    DeviceSettingsRecord current{};
    ASSERT_TRUE(ts.rig.GetRecord(ts.kru, &current));
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(c.name);
      ts.dev.set_fail_feature_reads(c.read_failure != 0, c.read_failure);
      ts.dev.set_fail_feature_writes(c.write_failure != 0, c.write_failure);
      BYTE in[64], out[64];
      std::memcpy(in, &current, 38);
      DWORD returned = 0;
      SetLastError(kStale);
      BOOL ok = DeviceIoControl(c.control_device ? ts.rig.control() : ts.kru, c.code,
                                c.in_length == 0xFFFFFFFF ? nullptr : in, c.in_length == 0xFFFFFFFF ? 0 : c.in_length,
                                c.out_length == 0xFFFFFFFF ? nullptr : out,
                                c.out_length == 0xFFFFFFFF ? 0 : c.out_length, &returned, nullptr);
      EXPECT_EQ(ok, FALSE);
      EXPECT_EQ(GetLastError(), c.error);
    }
    ts.dev.set_fail_feature_reads(false);
    ts.dev.set_fail_feature_writes(false);
    for (HANDLE h : {ts.kru, ts.rig.control()}) {
      SCOPED_TRACE(h == ts.kru ? "seek on KRU" : "seek on KRM");
      SetLastError(kStale);
      EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Control, WritesCarryReserved1AsZeroAndNeverTheReportId) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    DeviceSettingsRecord r{};
    ASSERT_TRUE(ts.rig.GetRecord(ts.kru, &r));
    r.ReportId = 0x77;
    r.Reserved1 = 0x55;
    r.Reserved15 = 0x15;
    ASSERT_TRUE(ts.rig.SetRecord(ts.kru, r));
    std::vector<BYTE> sent = ts.dev.feature_writes().back();
    ASSERT_EQ(sent.size(), 37u);
    EXPECT_EQ(sent[0], 0);  // Reserved1
    EXPECT_EQ(sent[14], 0x15);  // record byte 15: the data start at record byte 1
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Control, OnlyASuccessfulSetChangesWhatTheDriverDoes) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) {
      r.ClickMode = 1;
      r.FeedbackSound = 3;
      r.FeedbackTone = 2000;
      r.FeedbackDuration = 10;
    }));
    // The controller's options change behind the driver's back: a read does not take them up.
    ts.dev.SetControllerField("FeedbackSound", 2);
    ts.dev.SetControllerField("FeedbackTone", 3000);
    DeviceSettingsRecord r{};
    ASSERT_TRUE(ts.rig.GetRecord(ts.kru, &r));
    ASSERT_EQ(r.FeedbackSound, 2);
    r.FeedbackSound = 4;
    ts.dev.set_fail_feature_writes(true);
    EXPECT_FALSE(ts.rig.SetRecord(ts.kru, r));  // and a failed write does not either
    ts.dev.set_fail_feature_writes(false);
    ASSERT_TRUE(ts.rig.GetRecord(ts.kru, &r));
    DWORD t0 = GetTickCount();
    ts.dev.Report(1, 100, 100);
    Sleep(20);
    ts.dev.Report(0, 100, 100);
    Sleep(20);
    EXPECT_EQ(ts.rig.Tones(t0), std::vector<std::string>{"20 2000 10ms"});  // lift-off only, as set
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Control, SuspendedReportsAreDroppedAndResumeComparesWithTheLastProcessedOne) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    TouchRig& rig = ts.rig;
    ClassDouble& dev = ts.dev;
    HANDLE kru = ts.kru;
    ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) {
      r.ClickMode = 4;
      r.AutoRightButtonMirror = 0;
      r.FeedbackSound = 4;
    }));
    DWORD t0 = GetTickCount();
    dev.Report(1, 100, 100);  // down, processed: left button down
    Sleep(20);
    ASSERT_TRUE(DeviceIoControl(kru, IOCTL_SUSPEND_POINTER_OUTPUT, nullptr, 0, nullptr, 0, nullptr, nullptr));
    dev.Touch(400, 300);
    dev.Report(0, 100, 100);
    dev.Report(1, 200, 200);
    Sleep(20);
    DeviceSettingsRecord live{};
    ASSERT_TRUE(rig.GetRecord(kru, &live));  // still answered, with the live touch
    EXPECT_NE(live.TouchFlag, 0);
    ASSERT_TRUE(DeviceIoControl(kru, IOCTL_RESUME_POINTER_OUTPUT, nullptr, 0, nullptr, 0, nullptr, nullptr));
    dev.Report(1, 300, 300);  // the finger is still down: no new touch-down, no tone
    Sleep(20);
    std::vector<std::string> events = rig.Pointer(t0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find(" 8003 "), std::string::npos);
    EXPECT_NE(events[1].find(" 8001 (19218,19218)"), std::string::npos);
    EXPECT_EQ(rig.Tones(t0).size(), 1u);  // the first touch-down's only
  });
  EXPECT_TRUE(Clean(run));
}

// The pointer events from `since_ms` on, without their times: "flags (x,y)".
std::vector<std::string> Untimed(TouchRig& rig, DWORD since_ms) {
  std::vector<std::string> out;
  for (const std::string& e : rig.Pointer(since_ms)) out.push_back(e.substr(e.find(' ') + 1));
  return out;
}

// What the driver keeps between reports (the suspension, the last report, the buttons held)
// belongs to one touch screen and one plug: suspending one leaves another's pointer alone, and
// a touch screen pulled out while suspended with the finger down comes back as it is plugged
// again, neither suspended nor remembering the last touch.
TEST(Control, SuspensionAndTheLastReportBelongToOneTouchScreenAndOnePlug) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    auto drag = [](DeviceSettingsRecord& r) {
      r.ClickMode = 4;
      r.AutoRightButtonMirror = 0;
      r.FeedbackSound = 1;
    };
    ClassDouble first({0x1111, 1, 1}), second({0x2222, 2, 2});
    ASSERT_TRUE(first.Attach());
    ASSERT_TRUE(second.Attach());
    HANDLE kru1 = rig.OpenTouchScreen(1), kru2 = rig.OpenTouchScreen(2);
    ASSERT_TRUE(rig.EditRecord(kru1, drag));
    ASSERT_TRUE(rig.EditRecord(kru2, drag));
    DWORD t0 = GetTickCount();
    first.Report(1, 100, 100);  // down: the left button
    Sleep(10);
    ASSERT_TRUE(DeviceIoControl(kru1, IOCTL_SUSPEND_POINTER_OUTPUT, nullptr, 0, nullptr, 0, nullptr, nullptr));
    first.Report(1, 300, 300);  // dropped
    second.Report(1, 200, 200);  // the second touch screen's own first touch-down
    Sleep(10);
    CloseHandle(kru1);
    first.Remove();  // suspended, the finger still down: its button is released
    EXPECT_EQ(Untimed(rig, t0), (std::vector<std::string>{"8003 (6406,6406)", "8003 (12812,12812)", "0004 (0,0)"}));
    ClassDouble again({0x1111, 1, 1});  // KRU1: once more
    ASSERT_TRUE(again.Attach());
    kru1 = rig.OpenTouchScreen(1);
    ASSERT_TRUE(rig.EditRecord(kru1, drag));
    DWORD t1 = GetTickCount();
    again.Report(1, 400, 400);  // a touch-down of its own, reported
    Sleep(10);
    EXPECT_EQ(Untimed(rig, t1), std::vector<std::string>{"8003 (25624,25624)"});
    CloseHandle(kru1);
    CloseHandle(kru2);
    again.Remove();
    second.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

DWORD WINAPI ReadRecords(LPVOID p) {
  HANDLE kru = static_cast<HANDLE>(p);
  for (int i = 0; i < 20; ++i) {
    DeviceSettingsRecord r{};
    DWORD returned = 0;
    if (!DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &returned, nullptr)) return 1;
    // A whole record: the live fields of one moment (the finger moves between reads, and the
    // firmware model keeps RawAxis2 = RawAxis1 on this panel).
    if (r.RawAxis1 != r.RawAxis2 || r.FeedbackTone != 2468) return 2;
  }
  return 0;
}

TEST(Control, TwoProgramsReadingTheRecordAtOnceEachGetAWholeRecord) {
  sim::testing::ForSeeds(1, 5, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          ClassDouble& dev = ts.dev;
          HANDLE a = ts.kru, b = ts.rig.OpenTouchScreen(1);
          HANDLE threads[2] = {CreateThread(nullptr, 0, ReadRecords, a, 0, nullptr),
                               CreateThread(nullptr, 0, ReadRecords, b, 0, nullptr)};
          for (int i = 0; i < 100; ++i) {
            dev.Touch(100 + i * 4, 75 + i * 3);  // the same fraction of the screen on both axes
            dev.Report(1, static_cast<WORD>(i), static_cast<WORD>(i));
            Sleep(2);
          }
          for (HANDLE t : threads) {
            WaitForSingleObject(t, INFINITE);
            DWORD code = 9;
            GetExitCodeThread(t, &code);
            EXPECT_EQ(code, 0u);
            CloseHandle(t);
          }
          CloseHandle(b);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

// Two programs write two different whole records over and over while a third reads: every
// record the controller receives, and every record a read returns, is one of the two (or the
// one from before), never a mix. A record crosses the bus in packets of a frame each, so
// without the record lock around each transfer and its copy the bytes of two requests mix.
struct RecordTraffic {
  HANDLE kru;
  DeviceSettingsRecord record;  // what a writer writes
  std::vector<DeviceSettingsRecord> read;  // what the reader read
};

DWORD WINAPI WriteRecords(LPVOID p) {
  auto* t = static_cast<RecordTraffic*>(p);
  for (int i = 0; i < 12; ++i) {
    DeviceSettingsRecord copy = t->record;
    if (!DeviceIoControl(t->kru, IOCTL_SET_SETTINGS_RECORD, &copy, sizeof copy, nullptr, 0, nullptr, nullptr)) return 1;
  }
  return 0;
}

DWORD WINAPI ReadRecordsInto(LPVOID p) {
  auto* t = static_cast<RecordTraffic*>(p);
  for (int i = 0; i < 24; ++i) {
    DeviceSettingsRecord r{};
    DWORD returned = 0;
    if (!DeviceIoControl(t->kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &returned, nullptr)) return 1;
    t->read.push_back(r);
  }
  return 0;
}

// The bytes a write sends and a read returns, without the report ID, Reserved1 and the live
// fields (RawAxis1, RawAxis2, TouchFlag), which the controller fills in itself.
std::vector<BYTE> StoredPart(const BYTE* data_from_byte1) {
  std::vector<BYTE> out;
  for (size_t offset = 2; offset < 38; ++offset) {
    if (offset < 28 || offset > 32) out.push_back(data_from_byte1[offset - 1]);
  }
  return out;
}
std::vector<BYTE> StoredPart(const DeviceSettingsRecord& r) {
  return StoredPart(reinterpret_cast<const BYTE*>(&r) + 1);
}

TEST(Control, ConcurrentSetsOfTwoRecordsAndGetsNeverMixTheirBytes) {
  sim::testing::ForSeeds(1, 5, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          DeviceSettingsRecord before{};
          ASSERT_TRUE(ts.rig.GetRecord(ts.kru, &before));
          // Two records that differ in the reserved and option bytes of the last four packets;
          // both keep click mode 1 and no sound, so nothing else happens while they change.
          RecordTraffic a{ts.rig.OpenTouchScreen(1), before, {}}, b{ts.rig.OpenTouchScreen(1), before, {}};
          RecordTraffic reader{ts.rig.OpenTouchScreen(1), before, {}};
          BYTE* ra = reinterpret_cast<BYTE*>(&a.record);
          BYTE* rb = reinterpret_cast<BYTE*>(&b.record);
          for (size_t offset : {15, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 33, 34, 35, 36, 37}) {
            ra[offset] = static_cast<BYTE>(0xA0 + offset);
            rb[offset] = static_cast<BYTE>(0x50 + offset);
          }
          a.record.ClickMode = b.record.ClickMode = 1;
          a.record.FeedbackSound = b.record.FeedbackSound = 1;
          const std::vector<BYTE> whole[] = {StoredPart(before), StoredPart(a.record), StoredPart(b.record)};
          auto is_whole = [&](const std::vector<BYTE>& bytes) {
            return bytes == whole[0] || bytes == whole[1] || bytes == whole[2];
          };
          HANDLE threads[3] = {CreateThread(nullptr, 0, WriteRecords, &a, 0, nullptr),
                               CreateThread(nullptr, 0, WriteRecords, &b, 0, nullptr),
                               CreateThread(nullptr, 0, ReadRecordsInto, &reader, 0, nullptr)};
          for (HANDLE t : threads) {
            WaitForSingleObject(t, INFINITE);
            DWORD code = 9;
            GetExitCodeThread(t, &code);
            EXPECT_EQ(code, 0u);
            CloseHandle(t);
          }
          for (const std::vector<BYTE>& sent : ts.dev.feature_writes()) {
            EXPECT_TRUE(is_whole(StoredPart(sent.data()))) << "the controller received a mixed record";
          }
          EXPECT_EQ(reader.read.size(), 24u);
          for (const DeviceSettingsRecord& r : reader.read) {
            EXPECT_TRUE(is_whole(StoredPart(r))) << "a read returned a mixed record";
          }
          for (HANDLE h : {a.kru, b.kru, reader.kru}) CloseHandle(h);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(Control, RegistrationReplacementAndUnregistration) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ClassDouble first;
    ASSERT_TRUE(first.Attach());
    DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(rig.window()));
    // Two bytes are not a window handle: refused, and nothing is announced.
    EXPECT_FALSE(DeviceIoControl(rig.control(), IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, 2, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(rig.control(), IOCTL_DEVICE_CHANGE_NOTIFY_ON, nullptr, 4, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(rig.TakeAnnouncements().empty());
    // Off while nobody is registered succeeds.
    EXPECT_TRUE(DeviceIoControl(rig.control(), IOCTL_DEVICE_CHANGE_NOTIFY_OFF, nullptr, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(rig.Register());
    EXPECT_EQ(rig.TakeAnnouncements().size(), 1u);
    // A second window takes over: later messages go there only.
    HWND other = CreateWindowExW(0, TEXT("KrmRigWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(rig.Register(other));
    ClassDouble second;
    ASSERT_TRUE(second.Attach());
    EXPECT_TRUE(rig.TakeAnnouncements().empty());
    MSG msg;
    int to_other = 0;
    while (PeekMessageW(&msg, other, 0, 0, PM_REMOVE)) to_other += msg.message == WM_TOUCHSCREEN_ATTACHED;
    EXPECT_EQ(to_other, 2);  // the first touch screen at registration, the second at its attach
    EXPECT_TRUE(DeviceIoControl(rig.control(), IOCTL_DEVICE_CHANGE_NOTIFY_OFF, nullptr, 0, nullptr, 0, nullptr, nullptr));
    second.Remove();
    EXPECT_FALSE(PeekMessageW(&msg, other, 0, 0, PM_REMOVE));
    EXPECT_FALSE(DeviceIoControl(rig.control(), 0x1234, nullptr, 0, nullptr, 0, nullptr, nullptr));
    DestroyWindow(other);
    first.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

DWORD WINAPI PollRecord(LPVOID p) {
  HANDLE kru = static_cast<HANDLE>(p);
  DWORD failures = 0;
  for (int i = 0; i < 400; ++i) {
    DeviceSettingsRecord r{};
    DWORD returned = 0;
    if (!DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &returned, nullptr)) ++failures;
  }
  return failures;
}

// A program polling the record without pause, as the calibration does, while the touch screen is
// unplugged: the polls in flight finish, later ones fail, and nothing touches freed memory.
TEST(Control, PollingTheRecordWhileTheTouchScreenIsUnplugged) {
  sim::testing::ForSeeds(1, 8, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          HANDLE kru = ts.kru;
          HANDLE poller = CreateThread(nullptr, 0, PollRecord, kru, 0, nullptr);
          Sleep(37);
          ts.dev.Remove();
          WaitForSingleObject(poller, INFINITE);
          DWORD failures = 0;
          GetExitCodeThread(poller, &failures);
          EXPECT_GT(failures, 0u);
          EXPECT_LT(failures, 400u);
          CloseHandle(poller);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(Control, TenThousandReportsAllocateNothing) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    Sleep(1);
    uint64_t allocations = m.heap().allocations();
    for (int i = 0; i < 10000; ++i) {
      ts.dev.Report(static_cast<BYTE>((i / 7) % 2), static_cast<WORD>(i % 1024), 300);
      if (i % 100 == 99) Sleep(1);
    }
    Sleep(1);
    EXPECT_EQ(ts.rig.pointer_count(), 10000u);
    EXPECT_EQ(m.heap().allocations(), allocations);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace touchtest
