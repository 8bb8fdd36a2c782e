/*
 * Stands in for the HID class driver, so that tests can load the touch driver, attach it, feed it
 * reports and unplug it. Attach passes the driver a handle and a table of callbacks, and From
 * turns that handle back into the object on every callback. Input reports go from Report into a
 * ring of slots and leave through ReadInputReport, while feature reports go to and from a
 * simulated controller. One lock guards the ring, the controller and the counters, since the tests
 * and the driver's threads use them at the same time.
 */
#include "class_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kernel/guest_frames.h"

// The handle the driver holds. From compares the signature before it follows the owner, and a
// mismatch makes each table entry answer ERROR_INVALID_HANDLE.
struct HidClient {
  DWORD signature;
  touchtest::ClassDouble* owner;
};

namespace touchtest {
namespace {

constexpr DWORD kHandleSignature = 0x43646948;  // "HidC"
constexpr size_t kPacketBytes = 8;              // a low-speed device's control packets
// The ring keeps this size until SetReportQueueSize replaces it.
constexpr DWORD kInitialSlots = 10;

// The touch driver, code of the target in pe32, calls these: host entries (kernel/guest_frames.h).
const HidClientTable kTable = {
    HID_CLIENT_TABLE_SIZE,
    sim::kHostEntry<&ClassDouble::GetDeviceReport>,
    sim::kHostEntry<&ClassDouble::SetDeviceReport>,
    sim::kHostEntry<&ClassDouble::ReadInputReport>,
    sim::kHostEntry<&ClassDouble::GetDeviceString>,
    sim::kHostEntry<&ClassDouble::GetReportQueueSize>,
    sim::kHostEntry<&ClassDouble::SetReportQueueSize>,
};

uint64_t NowMs() { return GetTickCount(); }

}  // namespace

ClassDouble::ClassDouble(DoubleIds ids, kr::touch_controller::ControllerConfig config)
    : ids_(ids), handle_(new HidClient{kHandleSignature, this}), ring_(kInitialSlots), controller_(config) {
  InitializeCriticalSection(&lock_);
  // Manual-reset, because it mirrors a state: set while count_ is above 0, and reset under the
  // lock when the last report leaves or the ring is replaced.
  not_empty_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Manual-reset and never reset here, so once the device is gone every later wait and transfer
  // sees it.
  removed_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ClassDouble::~ClassDouble() {
  // Must come first: the driver may still call back through the handle and wait on the events
  // until Remove returns.
  if (context_ != nullptr) Remove();
  CloseHandle(not_empty_);
  CloseHandle(removed_);
  DeleteCriticalSection(&lock_);
  handle_->signature = 0;
  delete handle_;
}

ClassDouble* ClassDouble::From(HidClient* h) {
  return (h == nullptr || h->signature != kHandleSignature) ? nullptr : h->owner;
}

bool ClassDouble::Attach() {
  client_ = LoadLibraryW(u"KRTOUCH.DLL");
  if (client_ == nullptr) return false;
  auto attach = reinterpret_cast<PFN_HID_DEVICE_ATTACH>(
      reinterpret_cast<void (*)()>(GetProcAddressW(client_, u"HIDDeviceAttach")));
  CollectionIds ids{ids_.vendor, ids_.product, ids_.release, 0, 1, 0x0D, 0x04};
  PVOID context = nullptr;
  if (attach == nullptr ||
      sim::CallGuest(attach, handle_, &kTable, &ids, static_cast<PVOID>(nullptr), &context, DWORD{0}) != TRUE) {
    // With client_ back to null, a later Remove only sets the event and calls nothing in the
    // driver.
    FreeLibrary(client_);
    client_ = nullptr;
    return false;
  }
  // Reports are accepted only from here on; Report drops those that come before the attach has
  // succeeded.
  EnterCriticalSection(&lock_);
  context_ = context;
  accepting_ = true;
  LeaveCriticalSection(&lock_);
  return true;
}

void ClassDouble::Remove() {
  // Set before the driver is notified, so that a blocked ReadInputReport drains the queue and then
  // fails with ERROR_DEVICE_REMOVED, which is what ends the driver's report thread.
  SetEvent(removed_);
  if (client_ == nullptr) return;
  auto notify = reinterpret_cast<PFN_HID_DEVICE_NOTIFICATIONS>(
      reinterpret_cast<void (*)()>(GetProcAddressW(client_, u"HIDDeviceNotifications")));
  if (notify != nullptr) sim::CallGuest(notify, DWORD{HID_NOTIFY_DEVICE_REMOVED}, DWORD_PTR{0}, context_);
  FreeLibrary(client_);
  client_ = nullptr;
  context_ = nullptr;
}

void ClassDouble::Report(BYTE state, WORD x, WORD y) {
  EnterCriticalSection(&lock_);
  if (accepting_ && count_ < ring_.size()) {  // a full queue drops the newest report
    // The first free slot, wrapping at the end: with 10 slots, head_ 8 and count_ 3, the report
    // goes to slot 11 % 10 = 1.
    Slot& s = ring_[(head_ + count_) % ring_.size()];
    // Byte 0 is report ID 0 and the coordinates are low byte first, as ReportX and ReportY read
    // them: x = 512 becomes 0x00, 0x02.
    BYTE bytes[6] = {0, state, LOBYTE(x), HIBYTE(x), LOBYTE(y), HIBYTE(y)};
    std::memcpy(s.bytes, bytes, sizeof bytes);
    ++count_;
    SetEvent(not_empty_);
  }
  LeaveCriticalSection(&lock_);
}

void ClassDouble::Touch(int px, int py) {
  EnterCriticalSection(&lock_);
  controller_.Touch(px, py, NowMs());
  LeaveCriticalSection(&lock_);
}

void ClassDouble::Lift() {
  EnterCriticalSection(&lock_);
  controller_.Lift(NowMs());
  LeaveCriticalSection(&lock_);
}

// Returns a copy made under the lock, so a test can examine it while the driver goes on writing.
std::vector<std::vector<BYTE>> ClassDouble::feature_writes() {
  EnterCriticalSection(&lock_);
  auto w = writes_;
  LeaveCriticalSection(&lock_);
  return w;
}

int ClassDouble::feature_reads() {
  EnterCriticalSection(&lock_);
  int n = reads_;
  LeaveCriticalSection(&lock_);
  return n;
}

DWORD ClassDouble::queue_capacity() {
  EnterCriticalSection(&lock_);
  DWORD n = static_cast<DWORD>(ring_.size());
  LeaveCriticalSection(&lock_);
  return n;
}

kr::touch_controller::SettingsRecord ClassDouble::record() {
  EnterCriticalSection(&lock_);
  auto r = controller_.Snapshot();
  LeaveCriticalSection(&lock_);
  return r;
}

void ClassDouble::SetControllerField(std::string_view field, uint64_t value) {
  EnterCriticalSection(&lock_);
  kr::touch_controller::FieldWrite written = controller_.SetField(field, value);
  LeaveCriticalSection(&lock_);
  EXPECT_EQ(written, kr::touch_controller::FieldWrite::kStored) << field;
}

DWORD ClassDouble::GetDeviceReport(HidClient* h, DWORD type, PBYTE buffer, DWORD size, PDWORD returned, DWORD) {
  ClassDouble* d = From(h);
  if (d == nullptr) return ERROR_INVALID_HANDLE;
  if (buffer == nullptr || returned == nullptr || size == 0 || type < 1 || type > 3) return ERROR_INVALID_PARAMETER;
  *returned = 0;
  EnterCriticalSection(&d->lock_);
  // A failing read returns before any Sleep and so takes no time. A failure set by the test takes
  // precedence over the removal and brings its own code.
  bool fail = d->fail_reads_ || WaitForSingleObject(d->removed_, 0) == WAIT_OBJECT_0 || type != HID_REPORT_TYPE_FEATURE;
  DWORD failure = d->fail_reads_ ? d->read_failure_ : ERROR_GEN_FAILURE;
  // One byte less than the buffer, whose byte 0 holds the report ID and is left as it is.
  std::vector<BYTE> data(size - 1);
  size_t n = fail ? 0 : d->controller_.GetFeatureReport(data);
  if (!fail) ++d->reads_;
  LeaveCriticalSection(&d->lock_);
  if (fail) return failure;
  // The answer arrives packet by packet, one frame each.
  for (size_t off = 0; off < n; off += kPacketBytes) {
    // Sleeps outside the lock, so reports can be queued and read during the transfer. An answer of
    // 20 bytes takes three packets of 8, 8 and 4 bytes, hence three sleeps.
    Sleep(1);
    std::memcpy(buffer + 1 + off, data.data() + off, std::min(kPacketBytes, n - off));
  }
  *returned = static_cast<DWORD>(n);
  return ERROR_SUCCESS;
}

DWORD ClassDouble::SetDeviceReport(HidClient* h, DWORD type, PBYTE buffer, DWORD size, DWORD) {
  ClassDouble* d = From(h);
  if (d == nullptr) return ERROR_INVALID_HANDLE;
  if (buffer == nullptr || size == 0 || type < 1 || type > 3) return ERROR_INVALID_PARAMETER;
  if (size - 1 > 65535) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
  std::vector<BYTE> data;
  for (size_t off = 1; off < size; off += kPacketBytes) {
    Sleep(1);
    data.insert(data.end(), buffer + off, buffer + std::min<size_t>(size, off + kPacketBytes));
  }
  // Failure is decided after the packets have gone out, so unlike a failed read a failed write
  // takes its full time, and a removal during the transfer still fails it.
  EnterCriticalSection(&d->lock_);
  bool fail = d->fail_writes_ || WaitForSingleObject(d->removed_, 0) == WAIT_OBJECT_0 || type != HID_REPORT_TYPE_FEATURE;
  DWORD failure = d->fail_writes_ ? d->write_failure_ : ERROR_GEN_FAILURE;
  if (!fail) {
    d->controller_.SetFeatureReport(data);
    // Stored without the report ID: element 0 is byte 1 of the driver's buffer.
    d->writes_.push_back(data);
  }
  LeaveCriticalSection(&d->lock_);
  return fail ? failure : ERROR_SUCCESS;
}

// The caller holds the lock and has checked that count_ is above 0.
DWORD ClassDouble::Dequeue(PBYTE buffer, DWORD size, PDWORD returned) {
  const Slot& s = ring_[head_];
  std::memcpy(buffer, s.bytes, std::min<DWORD>(size, 6));
  *returned = 6;
  head_ = (head_ + 1) % ring_.size();
  if (--count_ == 0) ResetEvent(not_empty_);
  return ERROR_SUCCESS;
}

// Queued reports come before the removal, the removal before the cancel event.
DWORD ClassDouble::ReadInputReport(HidClient* h, PBYTE buffer, DWORD size, PDWORD returned, HANDLE cancel,
                                   DWORD timeout) {
  ClassDouble* d = From(h);
  if (d == nullptr) return ERROR_INVALID_HANDLE;
  if (buffer == nullptr || returned == nullptr) return ERROR_INVALID_PARAMETER;
  HANDLE waits[3] = {d->not_empty_, d->removed_, cancel};
  DWORD start = GetTickCount();
  for (;;) {
    DWORD left = timeout;
    if (timeout != INFINITE) left = (GetTickCount() - start) >= timeout ? 0 : timeout - (GetTickCount() - start);
    // The cancel event is last in the array, so a count of 2 leaves it out when there is none.
    DWORD r = WaitForMultipleObjects(cancel != nullptr ? 3 : 2, waits, FALSE, left);
    // The wait result may be out of date by now, so the queue and the removal are checked again
    // under the lock; a report that arrives just as the wait times out is still delivered.
    EnterCriticalSection(&d->lock_);
    DWORD result = ERROR_SUCCESS;
    bool again = false;
    if (d->count_ > 0) {
      result = d->Dequeue(buffer, size, returned);
    } else if (WaitForSingleObject(d->removed_, 0) == WAIT_OBJECT_0) {
      result = ERROR_DEVICE_REMOVED;
    } else if (r == WAIT_OBJECT_0 + 2) {
      result = ERROR_CANCELLED;
    } else if (r == WAIT_TIMEOUT) {
      result = ERROR_TIMEOUT;
    } else if (r == WAIT_FAILED) {
      result = ERROR_GEN_FAILURE;
    } else {
      again = true;  // another reader or a resize emptied the queue meanwhile
    }
    LeaveCriticalSection(&d->lock_);
    if (!again) return result;
  }
}

DWORD ClassDouble::GetDeviceString(HidClient* h, DWORD, DWORD, LPWSTR, DWORD, PDWORD returned) {
  if (From(h) == nullptr) return ERROR_INVALID_HANDLE;
  if (returned == nullptr) return ERROR_INVALID_PARAMETER;
  return ERROR_NOT_FOUND;
}

DWORD ClassDouble::GetReportQueueSize(HidClient* h, PDWORD slots) {
  ClassDouble* d = From(h);
  if (d == nullptr) return ERROR_INVALID_HANDLE;
  if (slots == nullptr) return ERROR_INVALID_PARAMETER;
  *slots = d->queue_capacity();
  return ERROR_SUCCESS;
}

// Queued reports are discarded.
DWORD ClassDouble::SetReportQueueSize(HidClient* h, DWORD slots) {
  ClassDouble* d = From(h);
  if (d == nullptr) return ERROR_INVALID_HANDLE;
  if (slots == 0) return ERROR_INVALID_PARAMETER;
  EnterCriticalSection(&d->lock_);
  d->ring_.assign(slots, Slot{});
  d->head_ = d->count_ = 0;
  // Left set over an empty ring, the event would make ReadInputReport loop without ever blocking.
  ResetEvent(d->not_empty_);
  LeaveCriticalSection(&d->lock_);
  return ERROR_SUCCESS;
}

}  // namespace touchtest
