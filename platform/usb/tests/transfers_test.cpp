// The function table as a client driver uses it: control and interrupt transfers with and
// without completion routines, their timing in frames, time limits and cancelling, pipes, and
// handles that are not (or no longer) the stack's.
#include <usbdi.h>

#include <gtest/gtest.h>

#include <cstring>

#include "testing/harness.h"
#include "usb_devices/sample_devices.h"
#include "usb_devices/touch_usb_device.h"
#include "usb_test_support.h"

namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;
using sim::testing::Clean;
using sim::testing::RunVirtual;
using usbtest::Bus;
using usbtest::Counted;
using usbtest::CountRoutine;
using usbtest::NowUs;
using usbtest::Status;
using usbtest::StatusOf;
using usbtest::TestClient;

// Exercises the function table call by call against simulated devices and checks results, last
// errors and exact times. A test typically runs a simulated machine in virtual time, attaches a
// client, works with the device and pipe handles it got, then closes what it opened and unplugs,
// after which the finished run must be clean. Virtual time moves only while something waits, so
// durations can be compared for equality; the last test repeats the main rules in real time.
// Transfers issued without a routine block until they complete, so a report has to be queued
// before such an interrupt transfer is issued.
constexpr DWORD kIn = USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK;

// Takes the first endpoint of the interface without looking at its direction; the devices used
// here have an interrupt IN endpoint there. The result is null when the stack refuses, which one
// test relies on to see a second open fail.
USB_PIPE OpenFirstPipe(const usbtest::Attached& a) {
  return a.f->OpenPipe(a.device, &a.interface_info->lpEndpoints[0].Descriptor);
}

TEST(UsbTransfers, ControlTransfersTakeAFrameEachOneAfterTheOther) {
  auto run = RunVirtual([](sim::Machine& m) {
    TestClient client;
    auto a = usbtest::AttachClient(client, std::make_shared<TouchUsbDevice>());
    USB_DEVICE_DESCRIPTOR d;
    // Without a routine: the call returns when the transfer is complete, at the frame's end.
    int64_t start = NowUs();
    USB_TRANSFER sync = a.f->GetDescriptor(a.device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
    ASSERT_NE(sync, nullptr);
    // Exactly one frame of 1000 us, as the request is issued on a frame boundary.
    EXPECT_EQ(NowUs() - start, 1000);
    EXPECT_TRUE(a.f->IsTransferComplete(sync));
    EXPECT_EQ(StatusOf(a.f, sync), (Status{18, USB_NO_ERROR}));
    EXPECT_EQ(d.idVendor, 0x2A7E);
    EXPECT_TRUE(a.f->CloseTransfer(sync));

    // With routines: both return at once; the default pipe carries one per frame.
    Counted first, second;
    // Only the second transfer gets an event: the default pipe works in order, so once the second
    // routine has run the first has too.
    second.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Filled with ones so that the zero check further down proves that the device's two bytes
    // arrived.
    uint8_t status[2] = {0xFF, 0xFF};
    const USB_DEVICE_REQUEST get_status{0x80, USB_REQUEST_GET_STATUS, 0, 0, sizeof status};
    start = NowUs();
    USB_TRANSFER t1 = a.f->GetDescriptor(a.device, CountRoutine, &first, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
    USB_TRANSFER t2 = a.f->IssueVendorTransfer(a.device, CountRoutine, &second, USB_IN_TRANSFER, &get_status, status, 0);
    // No virtual time has passed, which shows that neither call waited; t1 therefore still has to
    // read as incomplete with 0 bytes.
    EXPECT_EQ(NowUs(), start);
    EXPECT_FALSE(a.f->IsTransferComplete(t1));
    EXPECT_EQ(StatusOf(a.f, t1), (Status{0, USB_NOT_COMPLETE_ERROR}));
    EXPECT_EQ(WaitForSingleObject(second.event, 5), static_cast<DWORD>(WAIT_OBJECT_0)) << "well within its time limit";
    CloseHandle(second.event);
    EXPECT_EQ(first.at_us - start, 1000);
    // The second request waits for the first: frame one ends at 1000 us, frame two at 2000 us.
    EXPECT_EQ(second.at_us - start, 2000);
    EXPECT_EQ(StatusOf(a.f, t2), (Status{2, USB_NO_ERROR}));
    EXPECT_EQ(status[0] | status[1], 0) << "bus powered, no remote wakeup enabled";
    EXPECT_EQ(first.thread, Bus().completion_thread_id());
    EXPECT_TRUE(a.f->CloseTransfer(t1));
    EXPECT_TRUE(a.f->CloseTransfer(t2));
    EXPECT_EQ(first.runs + second.runs, 2);

    // Issued inside a frame: carried by the next one.
    m.kernel().SleepUs(300);
    start = NowUs();
    sync = a.f->GetDescriptor(a.device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
    // Issued 300 us into a frame, it waits out the remaining 700 us and then takes a whole frame:
    // 700 + 1000 = 1700.
    EXPECT_EQ(NowUs() - start, 1700);
    a.f->CloseTransfer(sync);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbTransfers, AnInterruptPipeIsPolledEveryBIntervalFrames) {
  for (uint8_t interval : {1, 4, 10}) {
    SCOPED_TRACE("bInterval " + std::to_string(interval));
    auto run = RunVirtual([&](sim::Machine&) {
      TestClient client;
      TouchUsbConfig config;
      config.interval_ms = interval;
      auto touch = std::make_shared<TouchUsbDevice>(config);
      auto a = usbtest::AttachClient(client, touch);
      USB_PIPE pipe = OpenFirstPipe(a);
      ASSERT_NE(pipe, nullptr);
      // All three reports are queued up front, so the device has data at each poll and the
      // measured times depend on the polling interval alone.
      for (int i = 0; i < 3; ++i) touch->ForceReport(1, static_cast<uint16_t>(100 + i), 200);
      const int64_t start_ms = NowUs() / 1000;
      // Polls fall on frame numbers divisible by the interval, so the start is rounded up to the
      // next multiple. With interval 10 and a start at 23 ms: (23 + 9) / 10 * 10 = 30. A start
      // that is already a multiple stays as it is.
      const int64_t first_poll = (start_ms + interval - 1) / interval * interval;
      for (int i = 0; i < 3; ++i) {
        uint8_t report[8] = {};
        USB_TRANSFER t = a.f->IssueInterruptTransfer(pipe, nullptr, nullptr, kIn, sizeof report, report, 0);
        // The data arrives at the end of the polled frame, hence the + 1. For a first poll at 30
        // and interval 10 the transfers end at 31, 41 and 51; each one is issued when the last has
        // ended, in time for the next poll.
        EXPECT_EQ(NowUs() / 1000, first_poll + 1 + i * interval) << "transfer " << i;
        EXPECT_EQ(StatusOf(a.f, t), (Status{5, USB_NO_ERROR}));
        // The coordinate is little endian in bytes 1 and 2. The values 100, 101 and 102 show that
        // the reports come in the order they were queued, one to a transfer.
        EXPECT_EQ(report[1] | report[2] << 8, 100 + i);
        a.f->CloseTransfer(t);
      }
      a.f->ClosePipe(pipe);
      usbtest::UnplugAndSettle(a.port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Reports the boot keyboard interface (8-byte packets) sends, and how one transfer ends.
struct PacketRow {
  const char* what;
  // Each inner vector is one report; an empty one is sent as a packet without data, which is not
  // the same as sending nothing.
  std::vector<std::vector<uint8_t>> reports;
  DWORD buffer_size;
  DWORD flags;
  // Bytes transferred, then the error code. An overrun still counts the bytes that fitted: 3 of 8
  // in the row with the 3-byte buffer.
  Status status;
  bool halted;
};

TEST(UsbTransfers, ATransferEndsWithAShortPacketAFullBufferOrAnOverrun) {
  // Eight bytes fill a packet of this endpoint, so such a report alone does not end a transfer
  // with room left; five and two bytes are short packets. Eight and two together fill the 10-byte
  // buffer exactly, over two polls.
  const std::vector<uint8_t> five(5, 0x55), eight(8, 0x88), two(2, 0x22);
  const PacketRow rows[] = {
      {"short packet, short answers allowed", {five}, 64, kIn, {5, USB_NO_ERROR}, false},
      {"short packet, short answers not allowed", {five}, 64, USB_IN_TRANSFER, {5, USB_DATA_UNDERRUN_ERROR}, true},
      {"a full packet continues in the next poll", {eight, two}, 10, kIn, {10, USB_NO_ERROR}, false},
      {"a full buffer ends it", {eight}, 8, USB_IN_TRANSFER, {8, USB_NO_ERROR}, false},
      {"more than the buffer holds", {eight}, 3, kIn, {3, USB_DATA_OVERRUN_ERROR}, true},
      {"an empty packet", {{}}, 8, kIn, {0, USB_NO_ERROR}, false},
  };
  for (const PacketRow& row : rows) {
    SCOPED_TRACE(row.what);
    auto run = RunVirtual([&](sim::Machine&) {
      TestClient client;
      auto keyboard = kr::usb_devices::MakeCompositeKeyboard();
      auto a = usbtest::AttachClient(client, keyboard);
      USB_PIPE pipe = OpenFirstPipe(a);
      // Queued before the transfer is issued, because the call below has no routine and returns
      // only once the transfer has ended.
      for (const auto& r : row.reports) keyboard->QueueInput(kr::usb_devices::kBootKeyboardInterface, r);
      std::vector<uint8_t> buffer(row.buffer_size);
      USB_TRANSFER t = a.f->IssueInterruptTransfer(pipe, nullptr, nullptr, row.flags, row.buffer_size, buffer.data(), 0);
      EXPECT_EQ(StatusOf(a.f, t), row.status);
      BOOL halted = FALSE;
      EXPECT_TRUE(a.f->IsPipeHalted(pipe, &halted));
      EXPECT_EQ(halted != FALSE, row.halted);
      // Called for the rows that did not halt the pipe as well: resetting a pipe that is running
      // succeeds and leaves it running.
      EXPECT_TRUE(a.f->ResetPipe(pipe));
      EXPECT_TRUE(a.f->IsPipeHalted(pipe, &halted));
      EXPECT_FALSE(halted);
      a.f->CloseTransfer(t);
      a.f->ClosePipe(pipe);
      usbtest::UnplugAndSettle(a.port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(UsbTransfers, AWaitWithATimeLimitThenCloseTransferCancelsAndLeavesTheBufferAlone) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto touch = std::make_shared<TouchUsbDevice>();
    auto a = usbtest::AttachClient(client, touch);
    USB_PIPE pipe = OpenFirstPipe(a);
    Counted done;
    done.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    uint8_t buffer[8];
    // A known pattern, so that any later write by the stack shows up in the buffer.
    std::memset(buffer, 0xAA, sizeof buffer);
    USB_TRANSFER t = a.f->IssueInterruptTransfer(pipe, CountRoutine, &done, kIn, sizeof buffer, buffer, 0);
    const int64_t start = NowUs();
    // No report has been queued, so the device has nothing to send and the transfer stays
    // outstanding for the full 5 ms. Running out of time ends only the wait, not the transfer,
    // which still reads as incomplete afterwards.
    EXPECT_EQ(WaitForSingleObject(done.event, 5), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(NowUs() - start, 5000);
    EXPECT_EQ(StatusOf(a.f, t), (Status{0, USB_NOT_COMPLETE_ERROR}));
    EXPECT_TRUE(a.f->CloseTransfer(t));
    EXPECT_EQ(done.runs, 1) << "the routine has run when CloseTransfer returns";
    // Closed only now, since the routine signals this event and CloseTransfer has just made it
    // run.
    CloseHandle(done.event);
    // The report comes after the cancel, and 10 ms leave time for polls. If the cancelled transfer
    // were still live, the data would land in the buffer.
    touch->ForceReport(1, 1, 1);
    Sleep(10);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
    // Cleared so that the error checked below must come from this call. The closed handle is dead:
    // its status can no longer be read, and its routine is not run again.
    SetLastError(0);
    EXPECT_FALSE(a.f->GetTransferStatus(t, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(done.runs, 1);
    a.f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbTransfers, AbortPipeTransfersReturnsWhenEveryRoutineHasRunAndThePipeGoesOn) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto touch = std::make_shared<TouchUsbDevice>();
    auto a = usbtest::AttachClient(client, touch);
    USB_PIPE pipe = OpenFirstPipe(a);
    Counted counts[3];
    uint8_t buffers[3][8];
    USB_TRANSFER t[3];
    // Three transfers wait on one pipe with no report queued, so all of them are still pending
    // when the abort comes.
    for (int i = 0; i < 3; ++i) t[i] = a.f->IssueInterruptTransfer(pipe, CountRoutine, &counts[i], kIn, 8, buffers[i], 0);
    EXPECT_TRUE(a.f->AbortPipeTransfers(pipe, 0));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(counts[i].runs, 1);
      // Aborting completes a transfer but does not close it: the handle stays valid and keeps its
      // status until CloseTransfer, which then must not run the routine a second time.
      EXPECT_EQ(StatusOf(a.f, t[i]), (Status{0, USB_CANCELED_ERROR}));
      EXPECT_TRUE(a.f->CloseTransfer(t[i]));
      EXPECT_EQ(counts[i].runs, 1);
    }
    // Starts as TRUE, so the check passes only if the call really writes FALSE.
    BOOL halted = TRUE;
    a.f->IsPipeHalted(pipe, &halted);
    EXPECT_FALSE(halted) << "cancelling halts nothing";
    touch->ForceReport(1, 7, 7);
    uint8_t report[8];
    // With no ResetPipe in between, a new transfer takes the next report, which shows that the
    // abort left nothing behind on the pipe.
    USB_TRANSFER again = a.f->IssueInterruptTransfer(pipe, nullptr, nullptr, kIn, sizeof report, report, 0);
    EXPECT_EQ(StatusOf(a.f, again), (Status{5, USB_NO_ERROR}));
    a.f->CloseTransfer(again);
    a.f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbTransfers, PipesOpenOncePerInterruptEndpointAndClosingOneCancelsItsTransfers) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto a = usbtest::AttachClient(client, std::make_shared<TouchUsbDevice>());
    USB_PIPE pipe = OpenFirstPipe(a);
    ASSERT_NE(pipe, nullptr);
    SetLastError(0);
    // While the first pipe is open the same endpoint is refused as busy, and the first handle goes
    // on working.
    EXPECT_EQ(OpenFirstPipe(a), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    USB_ENDPOINT_DESCRIPTOR unknown = a.interface_info->lpEndpoints[0].Descriptor;
    // IN endpoint 5, which the device does not have. The rest of the descriptor is a valid copy,
    // so the address alone is the reason for the refusal.
    unknown.bEndpointAddress = 0x85;
    EXPECT_EQ(a.f->OpenPipe(a.device, &unknown), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Counted counts[2];
    uint8_t buffers[2][8];
    USB_TRANSFER t0 = a.f->IssueInterruptTransfer(pipe, CountRoutine, &counts[0], kIn, 8, buffers[0], 0);
    USB_TRANSFER t1 = a.f->IssueInterruptTransfer(pipe, CountRoutine, &counts[1], kIn, 8, buffers[1], 0);
    EXPECT_TRUE(a.f->ClosePipe(pipe));
    // Both routines have run by the time ClosePipe returns, so the counters and buffers on this
    // stack frame are no longer in use.
    EXPECT_EQ(counts[0].runs + counts[1].runs, 2);
    EXPECT_EQ(StatusOf(a.f, t1), (Status{0, USB_CANCELED_ERROR})) << "a transfer outlives its pipe until closed";
    a.f->CloseTransfer(t0);
    a.f->CloseTransfer(t1);
    EXPECT_FALSE(a.f->ResetPipe(pipe));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing the pipe frees the endpoint, so it can be opened again.
    USB_PIPE reopened = OpenFirstPipe(a);
    EXPECT_NE(reopened, nullptr);
    EXPECT_NE(reopened, pipe) << "handles are not reused";
    a.f->ClosePipe(reopened);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbTransfers, HandlesThatAreNotTheStacksOrOfTheWrongKindFail) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto a = usbtest::AttachClient(client, std::make_shared<TouchUsbDevice>());
    LPCUSB_FUNCS f = a.f;
    USB_PIPE pipe = OpenFirstPipe(a);
    uint8_t b[8];
    // A valid request for two bytes, so that in the vendor transfer row the handle is the only
    // thing wrong.
    USB_DEVICE_REQUEST setup{0x80, USB_REQUEST_GET_STATUS, 0, 0, 2};
    // A pipe handle where a device or transfer handle belongs, and a value never handed out.
    auto as_device = reinterpret_cast<USB_HANDLE>(pipe);
    auto as_transfer = reinterpret_cast<USB_TRANSFER>(pipe);
    auto bogus_pipe = reinterpret_cast<USB_PIPE>(uintptr_t{0x1234});
    struct Row {
      const char* what;
      // Each call is wrapped to answer one question, whether it failed, since the functions report
      // failure as a null pointer or as FALSE. The lambdas capture by reference and are used only
      // inside this scope.
      std::function<bool()> fails;
    } rows[] = {
        {"GetDeviceInfo", [&] { return f->GetDeviceInfo(as_device) == nullptr; }},
        {"RegisterNotificationRoutine", [&] { return !f->RegisterNotificationRoutine(as_device, nullptr, nullptr); }},
        {"OpenPipe", [&] { return f->OpenPipe(as_device, &a.interface_info->lpEndpoints[0].Descriptor) == nullptr; }},
        {"IssueVendorTransfer",
         [&] { return f->IssueVendorTransfer(as_device, nullptr, nullptr, kIn, &setup, b, 0) == nullptr; }},
        {"IssueInterruptTransfer",
         [&] { return f->IssueInterruptTransfer(bogus_pipe, nullptr, nullptr, kIn, 8, b, 0) == nullptr; }},
        {"ClosePipe", [&] { return !f->ClosePipe(bogus_pipe); }},
        {"AbortPipeTransfers", [&] { return !f->AbortPipeTransfers(bogus_pipe, 0); }},
        {"GetTransferStatus", [&] { return !f->GetTransferStatus(as_transfer, nullptr, nullptr); }},
        {"IsTransferComplete", [&] { return !f->IsTransferComplete(as_transfer); }},
        {"CloseTransfer", [&] { return !f->CloseTransfer(as_transfer); }},
    };
    for (auto& row : rows) {
      SetLastError(0);
      EXPECT_TRUE(row.fails()) << row.what;
      // The error code matters most for IsTransferComplete, where FALSE alone could also mean a
      // valid transfer that is still running.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << row.what;
    }
    f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbTransfers, ArgumentsThatDoNotFitTheTransferAreRefused) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto a = usbtest::AttachClient(client, std::make_shared<TouchUsbDevice>());
    LPCUSB_FUNCS f = a.f;
    USB_PIPE pipe = OpenFirstPipe(a);
    uint8_t b[8];
    // Bit 7 of the request type, 0x80, says that data flows to the host, and the length of 2 asks
    // for a data stage. The first two rows each contradict one of these.
    USB_DEVICE_REQUEST to_host{0x80, USB_REQUEST_GET_STATUS, 0, 0, 2};
    struct Row {
      const char* what;
      std::function<void*()> call;
    } rows[] = {
        {"data from the device, flags without USB_IN_TRANSFER",
         [&] { return f->IssueVendorTransfer(a.device, nullptr, nullptr, 0, &to_host, b, 0); }},
        {"a data stage without a buffer",
         [&] { return f->IssueVendorTransfer(a.device, nullptr, nullptr, kIn, &to_host, nullptr, 0); }},
        {"no setup packet", [&] { return f->IssueVendorTransfer(a.device, nullptr, nullptr, kIn, nullptr, b, 0); }},
        {"OUT on an IN pipe", [&] { return f->IssueInterruptTransfer(pipe, nullptr, nullptr, 0, 8, b, 0); }},
        {"a length without a buffer", [&] { return f->IssueInterruptTransfer(pipe, nullptr, nullptr, kIn, 8, nullptr, 0); }},
    };
    for (auto& row : rows) {
      SetLastError(0);
      // A refused call hands out no handle, so there is nothing to close; the count after the loop
      // confirms that no transfer was left open.
      EXPECT_EQ(row.call(), nullptr) << row.what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.what;
    }
    EXPECT_EQ(Bus().OpenTransferCount(), 0u);
    f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

// A routine that closes a transfer (its own, or another) from the completion thread.
struct Closer {
  // The only member given at construction. The target is filled in after issuing, because a
  // transfer that closes itself has no handle before then.
  LPCUSB_FUNCS f = nullptr;
  USB_TRANSFER target = nullptr;
  const Counted* target_count = nullptr;
  Counted count;
  BOOL closed = FALSE;
  // Stays -1 if the routine never ran, which keeps that case apart from a target that had run 0
  // times.
  LONG target_runs_when_closed = -1;
};

DWORD WINAPI CloseFromRoutine(LPVOID p) {
  auto* c = static_cast<Closer*>(p);
  // Counted before the close, so a transfer that closes itself already shows one run when
  // CloseTransfer is called. The target's runs are read right after the close, to see what had
  // happened by the time it returned.
  CountRoutine(&c->count);
  c->closed = c->f->CloseTransfer(c->target);
  c->target_runs_when_closed = c->target_count->runs;
  return 0;
}

TEST(UsbTransfers, ACompletionRoutineMayCloseItsOwnTransferOrAnotherOne) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    auto a = usbtest::AttachClient(client, std::make_shared<TouchUsbDevice>());
    USB_PIPE pipe = OpenFirstPipe(a);
    uint8_t b1[8], b2[8], b3[8];
    Closer self{a.f}, other{a.f};
    Counted victim;
    USB_TRANSFER own = a.f->IssueInterruptTransfer(pipe, CloseFromRoutine, &self, kIn, 8, b1, 0);
    // Setting the targets after issuing is sound here because no report is queued: nothing can
    // complete before the abort below.
    self.target = own;
    self.target_count = &self.count;
    USB_TRANSFER closer = a.f->IssueInterruptTransfer(pipe, CloseFromRoutine, &other, kIn, 8, b2, 0);
    USB_TRANSFER closed = a.f->IssueInterruptTransfer(pipe, CountRoutine, &victim, kIn, 8, b3, 0);
    other.target = closed;
    other.target_count = &victim;
    // All three complete at once; the closer's routine runs before its victim's would.
    EXPECT_TRUE(a.f->AbortPipeTransfers(pipe, 0));
    // Closing a transfer from inside its own routine neither waits for that routine nor starts it
    // again.
    EXPECT_EQ(self.count.runs, 1);
    EXPECT_TRUE(self.closed);
    EXPECT_EQ(other.count.runs, 1);
    EXPECT_TRUE(other.closed);
    EXPECT_EQ(other.target_runs_when_closed, 1) << "run at once, before CloseTransfer returned";
    EXPECT_EQ(victim.runs, 1);
    // The victim's routine ran nested inside the closer's, on the same completion thread.
    EXPECT_EQ(victim.thread, Bus().completion_thread_id());
    // This transfer closed another one and not itself, so it is the only one of the three still
    // open.
    EXPECT_TRUE(a.f->CloseTransfer(closer));
    EXPECT_FALSE(a.f->CloseTransfer(own)) << "closed by its routine";
    EXPECT_EQ(Bus().OpenTransferCount(), 0u);
    a.f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  });
  EXPECT_TRUE(Clean(run));
}

// Counts removals only; a notification with another code is accepted without being counted.
BOOL WINAPI CountNotification(LPVOID p, DWORD code, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*) {
  if (code == USB_CLOSE_DEVICE) ++static_cast<Counted*>(p)->runs;
  return TRUE;
}

TEST(UsbTransfers, FeaturesReachTheDeviceAndNotificationRoutinesComeAndGo) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    TouchUsbConfig config;
    config.remote_wakeup = true;
    auto touch = std::make_shared<TouchUsbDevice>(config);
    auto a = usbtest::AttachClient(client, touch);
    USB_TRANSFER t = a.f->SetFeature(a.device, nullptr, nullptr, USB_SEND_TO_DEVICE, USB_FEATURE_REMOTE_WAKEUP, 0);
    // Setting a feature has no data stage, so success is 0 bytes without an error.
    EXPECT_EQ(StatusOf(a.f, t), (Status{0, USB_NO_ERROR}));
    a.f->CloseTransfer(t);
    EXPECT_TRUE(touch->remote_wakeup_enabled());
    t = a.f->ClearFeature(a.device, nullptr, nullptr, USB_SEND_TO_DEVICE, USB_FEATURE_REMOTE_WAKEUP, 0);
    a.f->CloseTransfer(t);
    EXPECT_FALSE(touch->remote_wakeup_enabled());
    // A feature the device does not have: a stall, which does not halt the default pipe.
    t = a.f->SetFeature(a.device, nullptr, nullptr, USB_SEND_TO_DEVICE, 0x7F, 0);
    // The stall ends this one request. The descriptor read that follows succeeds without any reset
    // in between.
    EXPECT_EQ(StatusOf(a.f, t), (Status{0, USB_STALL_ERROR}));
    a.f->CloseTransfer(t);
    USB_DEVICE_DESCRIPTOR d;
    t = a.f->GetDescriptor(a.device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
    EXPECT_EQ(StatusOf(a.f, t), (Status{18, USB_NO_ERROR}));
    a.f->CloseTransfer(t);

    Counted kept, dropped;
    EXPECT_TRUE(a.f->RegisterNotificationRoutine(a.device, CountNotification, &kept));
    // The same routine is registered twice with different parameters. A registration is the pair
    // of both, so removing one leaves the other, and removing it again fails.
    EXPECT_TRUE(a.f->RegisterNotificationRoutine(a.device, CountNotification, &dropped));
    EXPECT_TRUE(a.f->UnRegisterNotificationRoutine(a.device, CountNotification, &dropped));
    EXPECT_FALSE(a.f->UnRegisterNotificationRoutine(a.device, CountNotification, &dropped));
    usbtest::UnplugAndSettle(a.port);
    EXPECT_EQ(kept.runs, 1);
    EXPECT_EQ(dropped.runs, 0);
    // Once the removal has settled the device handle is invalid, both for queries and for new
    // registrations.
    EXPECT_EQ(a.f->GetDeviceInfo(a.device), nullptr);
    EXPECT_FALSE(a.f->RegisterNotificationRoutine(a.device, CountNotification, &kept));
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace

namespace {

// In real time the stack's threads run at once; the same rules hold, only the durations vary.
TEST(UsbTransfers, TheSameRulesHoldInRealTime) {
  auto run = sim::testing::RunReal([](sim::Machine&) {
    TestClient client;
    auto touch = std::make_shared<TouchUsbDevice>();
    // Here the client issues its own two transfers while it is being attached and does not reissue
    // them, so exactly two routine runs are expected in total.
    client.Add(u"Drv", {.interface_class = 3}).keep_transfers = 2;
    ASSERT_TRUE(client.Install());
    auto at = usbtest::PlugAndSettle(touch);
    const TestClientAttach& a = client.attach(0);
    USB_DEVICE_DESCRIPTOR d;
    const int64_t start = NowUs();
    USB_TRANSFER t = a.funcs->GetDescriptor(a.device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
    // The call may start anywhere in a frame and threads are scheduled freely, so only a lower
    // bound can be checked.
    EXPECT_GE(NowUs() - start, 1) << "at least the rest of a frame";
    EXPECT_EQ(StatusOf(a.funcs, t), (Status{18, USB_NO_ERROR}));
    a.funcs->CloseTransfer(t);
    // One report completes one of the two transfers. The loop below leaves as soon as either is
    // complete, and the removal has to end the other.
    touch->ForceReport(1, 3, 3);
    // The client's counters are its completion thread's until the removal: ask the stack.
    auto complete = [&](int i) { return a.funcs->IsTransferComplete(a.transfers[i].transfer) != FALSE; };
    while (!complete(0) && !complete(1)) Sleep(1);
    usbtest::UnplugAndSettle(at.port);
    EXPECT_EQ(a.notifications, 1);
    // Both the transfer that received data and the one ended by the removal had run their routines
    // before the notification came.
    EXPECT_EQ(a.routines_run_at_notify, 2);
    EXPECT_EQ(a.transfers[0].routine_runs + a.transfers[1].routine_runs, 2);
    // The client closes both transfers in its notification routine; the test itself closed only
    // the descriptor request.
    EXPECT_EQ(Bus().OpenTransferCount(), 0u);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
