// Every fault the bus injects, as a client driver meets it.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "testing/harness.h"
#include "usb_devices/touch_usb_device.h"
#include "usb_test_support.h"

namespace {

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

constexpr DWORD kIn = USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK;
constexpr uint8_t kEndpoint = 0x81;

// A touch controller with the test client attached and its interrupt pipe open.
struct Touch {
  // The initializers depend on this order: attaching needs the client and the device, and opening
  // the pipe needs what attaching returned. It also makes the client the last to be destroyed.
  TestClient client;
  std::shared_ptr<TouchUsbDevice> device = std::make_shared<TouchUsbDevice>();
  usbtest::Attached a = usbtest::AttachClient(client, device);
  USB_PIPE pipe = a.f->OpenPipe(a.device, &a.interface_info->lpEndpoints[0].Descriptor);

  // One interrupt transfer, waited for; its status.
  Status Read(DWORD flags = kIn) {
    uint8_t report[8];
    // With no routine given, the call returns only once the transfer has ended, so the status read
    // next is final and the local buffer is no longer in use.
    USB_TRANSFER t = a.f->IssueInterruptTransfer(pipe, nullptr, nullptr, flags, sizeof report, report, 0);
    Status s = StatusOf(a.f, t);
    a.f->CloseTransfer(t);
    return s;
  }
  bool Halted() {
    // Starts as FALSE, so a failed query reads as not halted.
    BOOL halted = FALSE;
    a.f->IsPipeHalted(pipe, &halted);
    return halted != FALSE;
  }
  Status GetFeatureReport(DWORD flags, DWORD* took_us = nullptr) {
    uint8_t record[37];
    // A HID GET_REPORT to interface 0: 0xA1 is device to host, class, interface, and 0x0300 asks
    // for a feature report (type 3) with ID 0. The device fills all 37 bytes, so any smaller count
    // in a test comes from a fault.
    USB_DEVICE_REQUEST get{0xA1, 0x01, 0x0300, 0, sizeof record};
    // Machine time around the issue call alone, which includes the wait for completion because no
    // routine is given.
    const int64_t start = NowUs();
    USB_TRANSFER t = a.f->IssueVendorTransfer(a.device, nullptr, nullptr, flags, &get, record, 0);
    if (took_us != nullptr) *took_us = static_cast<DWORD>(NowUs() - start);
    Status s = StatusOf(a.f, t);
    a.f->CloseTransfer(t);
    return s;
  }
  void End() {
    a.f->ClosePipe(pipe);
    usbtest::UnplugAndSettle(a.port);
  }
};

TEST(UsbFaults, AStalledEndpointStaysHaltedUntilClearedAndThePipeUntilReset) {
  auto run = RunVirtual([](sim::Machine&) {
    Touch touch;
    // Unlike the counted faults below, a stall has no number of transfers after which it ends; it
    // holds until the device receives CLEAR_FEATURE.
    Bus().faults().Stall(touch.a.port, kEndpoint);
    EXPECT_EQ(touch.Read(), (Status{0, USB_STALL_ERROR}));
    EXPECT_TRUE(touch.Halted());
    // A transfer on a halted pipe waits; a reset lets it go, into the same stall.
    uint8_t report[8];
    Counted c;
    USB_TRANSFER t = touch.a.f->IssueInterruptTransfer(touch.pipe, CountRoutine, &c, kIn, 8, report, 0);
    Sleep(10);
    // Ten milliseconds without a completion show that the transfer is held by the halted pipe, not
    // failed at once.
    EXPECT_EQ(c.runs, 0);
    touch.a.f->ResetPipe(touch.pipe);
    Sleep(2);
    EXPECT_EQ(StatusOf(touch.a.f, t), (Status{0, USB_STALL_ERROR}));
    touch.a.f->CloseTransfer(t);
    // CLEAR_FEATURE(ENDPOINT_HALT) reaches the device; after a reset the endpoint answers again.
    t = touch.a.f->ClearFeature(touch.a.device, nullptr, nullptr, USB_SEND_TO_ENDPOINT, USB_FEATURE_ENDPOINT_STALL,
                                kEndpoint);
    EXPECT_EQ(StatusOf(touch.a.f, t), (Status{0, USB_NO_ERROR}));
    touch.a.f->CloseTransfer(t);
    touch.a.f->ResetPipe(touch.pipe);
    touch.device->ForceReport(1, 5, 5);
    EXPECT_EQ(touch.Read(), (Status{5, USB_NO_ERROR}));
    const auto log = touch.device->RequestLog();
    // CLEAR_FEATURE is still the last request logged although a pipe reset and a read came after
    // it: neither sends anything over the default pipe.
    EXPECT_EQ(log.back().setup, (sim::UsbSetup{0x02, USB_REQUEST_CLEAR_FEATURE, 0, kEndpoint, 0}));
    touch.End();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbFaults, TheNextTransfersOfAnEndpointEndWithTheGivenUsbError) {
  for (DWORD error : {USB_CRC_ERROR, USB_STALL_ERROR, USB_DEVICE_NOT_RESPONDING_ERROR}) {
    SCOPED_TRACE("USB error " + std::to_string(error));
    auto run = RunVirtual([&](sim::Machine&) {
      Touch touch;
      Bus().faults().FailNext(touch.a.port, kEndpoint, 2, error);
      // The report is queued before the failures and must survive both. Each failure halts the
      // pipe, so each needs its own reset before the next read can go out.
      touch.device->ForceReport(1, 5, 5);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(touch.Read(), (Status{0, error}));
        EXPECT_TRUE(touch.Halted());
        touch.a.f->ResetPipe(touch.pipe);
      }
      EXPECT_EQ(touch.Read(), (Status{5, USB_NO_ERROR})) << "the report waited in the device";
      // On the default pipe: the request fails, the pipe goes on.
      Bus().faults().FailNext(touch.a.port, 0, 1, error);
      EXPECT_EQ(touch.GetFeatureReport(USB_IN_TRANSFER), (Status{0, error}));
      EXPECT_EQ(touch.GetFeatureReport(USB_IN_TRANSFER), (Status{37, USB_NO_ERROR}));
      touch.End();
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(UsbFaults, ARefusedTransferIsNotIssued) {
  auto run = RunVirtual([](sim::Machine&) {
    Touch touch;
    uint8_t report[8];
    Bus().faults().RefuseNext(touch.a.port, kEndpoint, 1);
    // Cleared first, so that the code checked below can only come from the refused call.
    SetLastError(0);
    EXPECT_EQ(touch.a.f->IssueInterruptTransfer(touch.pipe, nullptr, nullptr, kIn, 8, report, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    Bus().faults().RefuseNext(touch.a.port, 0, 1);
    USB_DEVICE_DESCRIPTOR d;
    EXPECT_EQ(touch.a.f->GetDescriptor(touch.a.device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // A refused call hands out no handle, so nothing may be left open that the caller could not
    // close.
    EXPECT_EQ(Bus().OpenTransferCount(), 0u);
    touch.device->ForceReport(1, 5, 5);
    EXPECT_EQ(touch.Read(), (Status{5, USB_NO_ERROR})) << "one refusal only";
    touch.End();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbFaults, ShortenedAndEmptyCompletions) {
  auto run = RunVirtual([](sim::Machine&) {
    Touch touch;
    // Two transfers are cut to 10 of their 37 bytes. The first does not allow short transfers and
    // ends with an underrun, the second allows them through kIn and succeeds, and the third is
    // whole again.
    Bus().faults().ShortenNext(touch.a.port, 0, 2, 10);
    EXPECT_EQ(touch.GetFeatureReport(USB_IN_TRANSFER), (Status{10, USB_DATA_UNDERRUN_ERROR}));
    EXPECT_EQ(touch.GetFeatureReport(kIn), (Status{10, USB_NO_ERROR}));
    EXPECT_EQ(touch.GetFeatureReport(USB_IN_TRANSFER), (Status{37, USB_NO_ERROR}));
    Bus().faults().ShortenNext(touch.a.port, kEndpoint, 1, 0);
    touch.device->ForceReport(1, 5, 5);
    // With a second report queued, the read after the empty completion has data whatever became of
    // the first report.
    touch.device->ForceReport(1, 6, 6);
    EXPECT_EQ(touch.Read(), (Status{0, USB_NO_ERROR})) << "an empty completion";
    EXPECT_EQ(touch.Read(), (Status{5, USB_NO_ERROR}));
    touch.End();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbFaults, LateCompletionsComeLaterAndMayBeOvertakenOrCancelled) {
  auto run = RunVirtual([](sim::Machine&) {
    Touch touch;
    DWORD took_us = 0;
    Bus().faults().DelayNext(touch.a.port, 0, 1, 7);
    EXPECT_EQ(touch.GetFeatureReport(USB_IN_TRANSFER, &took_us), (Status{37, USB_NO_ERROR}));
    // The request is issued on a frame boundary and carried in that frame, so it would complete
    // after 1 ms; the rule adds 7 ms, which makes 8000 us.
    EXPECT_EQ(took_us, 8000u) << "one frame and 7 ms";

    // The first of two interrupt transfers is late: the second completes first.
    Bus().faults().DelayNext(touch.a.port, kEndpoint, 1, 5);
    touch.device->ForceReport(1, 1, 1);
    touch.device->ForceReport(1, 2, 2);
    Counted late{.event = CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Counted early{.event = CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    uint8_t b1[8], b2[8];
    USB_TRANSFER t1 = touch.a.f->IssueInterruptTransfer(touch.pipe, CountRoutine, &late, kIn, 8, b1, 0);
    USB_TRANSFER t2 = touch.a.f->IssueInterruptTransfer(touch.pipe, CountRoutine, &early, kIn, 8, b2, 0);
    // Waited for in the expected order of completion. Both routines have run before the events are
    // closed and the times compared.
    for (HANDLE e : {early.event, late.event}) {
      EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_OBJECT_0);
      CloseHandle(e);
    }
    EXPECT_LT(early.at_us, late.at_us);
    // If the first transfer is carried in frame n, it is due at n + 1 + 5 ms. The second goes in
    // the next frame and completes at n + 2 ms, 4 ms earlier.
    EXPECT_EQ(late.at_us - early.at_us, 4000);
    // The delay moves only the completion: the first report still belongs to the first transfer
    // issued.
    EXPECT_EQ(b1[1], 1);
    touch.a.f->CloseTransfer(t1);
    touch.a.f->CloseTransfer(t2);

    // Closed while its completion is pending: cancelled, the routine runs once.
    Bus().faults().DelayNext(touch.a.port, 0, 1, 50);
    Counted cancelled;
    USB_DEVICE_DESCRIPTOR d;
    USB_TRANSFER t = touch.a.f->GetDescriptor(touch.a.device, CountRoutine, &cancelled, 0, USB_DEVICE_DESCRIPTOR_TYPE,
                                              0, 0, 18, &d);
    Sleep(5);
    EXPECT_FALSE(touch.a.f->IsTransferComplete(t));
    // All 18 bytes were carried in the first frame, so the count is already full while the error
    // still says not complete.
    EXPECT_EQ(StatusOf(touch.a.f, t), (Status{18, USB_NOT_COMPLETE_ERROR})) << "on the wire, not yet complete";
    EXPECT_TRUE(touch.a.f->CloseTransfer(t));
    // Checked with no wait in between: the routine has run by the time CloseTransfer returns.
    EXPECT_EQ(cancelled.runs, 1);
    // Sleeps past the moment the delayed completion was due, about 51 ms after the issue, to show
    // that it does not run the routine a second time.
    Sleep(60);
    EXPECT_EQ(cancelled.runs, 1);
    touch.End();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbFaults, ARemovedDeviceFailsItsTransfersAtOnceAndEveryRequestAfterwards) {
  auto run = RunVirtual([](sim::Machine& m) {
    Touch touch;
    // No report is queued in this test, so these three stay outstanding until the device goes.
    Counted pending[3];
    uint8_t buffers[3][8];
    USB_TRANSFER t[3];
    for (int i = 0; i < 3; ++i) {
      t[i] = touch.a.f->IssueInterruptTransfer(touch.pipe, CountRoutine, &pending[i], kIn, 8, buffers[i], 0);
    }
    // A request in flight without routine, on another thread, when the device goes.
    struct InFlight {
      LPCUSB_FUNCS f;
      USB_HANDLE device;
      Status status;
      int64_t returned_us = -1;
    } in_flight{touch.a.f, touch.a.device};
    // Keeps the descriptor request open well past the unplugging 10 ms later. Its data has been
    // carried by then, which is why it ends with 18 bytes and an error.
    Bus().faults().DelayNext(touch.a.port, 0, 1, 100);
    HANDLE requester = CreateThread(nullptr, 0, [](LPVOID p) WINAPI -> DWORD {
      auto* r = static_cast<InFlight*>(p);
      USB_DEVICE_DESCRIPTOR d;
      USB_TRANSFER x = r->f->GetDescriptor(r->device, nullptr, nullptr, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &d);
      r->returned_us = NowUs();
      r->status = StatusOf(r->f, x);
      r->f->CloseTransfer(x);
      return 0;
    }, &in_flight, 0, nullptr);
    Sleep(10);
    const int64_t unplugged = NowUs();
    ASSERT_TRUE(Bus().Unplug(touch.a.port));
    // Refused at once, before the removal has been dealt with.
    SetLastError(0);
    EXPECT_EQ(touch.a.f->IssueInterruptTransfer(touch.pipe, nullptr, nullptr, kIn, 8, buffers[0], 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // Machine time has not moved, so the refusal involved no waiting.
    EXPECT_EQ(NowUs(), unplugged);
    // The thread writes into in_flight on this stack, so it must have ended before the results are
    // read.
    WaitForSingleObject(requester, INFINITE);
    CloseHandle(requester);
    EXPECT_EQ(in_flight.returned_us, unplugged);
    EXPECT_EQ(in_flight.status, (Status{18, USB_DEVICE_NOT_RESPONDING_ERROR}));
    // Lets the removal finish first; only then must all three routines have run.
    ASSERT_TRUE(Bus().WaitSettled());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pending[i].runs, 1);
      EXPECT_EQ(pending[i].at_us, unplugged);
      // A failed transfer keeps its status after the device is gone, until its handle is closed.
      EXPECT_EQ(StatusOf(touch.a.f, t[i]), (Status{0, USB_DEVICE_NOT_RESPONDING_ERROR}));
      EXPECT_TRUE(touch.a.f->CloseTransfer(t[i]));
    }
    EXPECT_EQ(touch.client.attach(0).notifications, 1);
    EXPECT_EQ(m.loader().LoadCount("USBTEST.DLL"), 1) << "only the test's own load is left";
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
