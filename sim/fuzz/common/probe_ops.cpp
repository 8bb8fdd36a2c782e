// The client-table calls of PROBE_OP_*: each operation with bad handles and arguments and
// with the behaviour's lengths and sizes, every result checked against hid_client.h where that
// is cheap, a breach recorded in the probe's state.
#include "probe_ops.h"

#include <string.h>

namespace {

// Records a mismatch and lets the run go on, so one breach does not hide the checks after it.
void Expect(DWORD result, DWORD expected, const char* what, DWORD argument) {
  if (result != expected) Violation(what, argument, result);
}

// Used when the behaviour gives no lengths. 0 tests the empty buffer, and 127 characters is just
// enough for a full string of 126 and its terminator.
const DWORD kDefaultLengths[] = {0, 1, 3, 9, 64, 127, 300};

// Never 0, so Length(b, 0) is always valid: no lengths given means the seven defaults.
DWORD LengthCount(const ProbeBehaviour& b) {
  return b.length_count != 0 ? b.length_count : sizeof kDefaultLengths / sizeof kDefaultLengths[0];
}

// `i` must be below LengthCount(b); it is not checked here.
DWORD Length(const ProbeBehaviour& b, DWORD i) { return b.length_count != 0 ? b.lengths[i] : kDefaultLengths[i]; }

// The calls made, for the session's record.
void Count(ProbeCollection* c, DWORD calls = 1) {
  // The record is shared with the session, which reads it under this lock. The callers count after
  // their calls, with the lock not held.
  EnterCriticalSection(&KrProbeState()->lock);
  c->op_calls += calls;
  LeaveCriticalSection(&KrProbeState()->lock);
}

// One string into a buffer of `chars` characters: nothing written past it, a success counts
// at most the 126 characters of a string descriptor and ends the copy with a terminator.
void OneString(ProbeCollection* c, DWORD kind, DWORD index, DWORD chars) {
  // Sized in bytes: 3 characters take 6 bytes, and the guard follows at offset 6.
  PBYTE raw = GuardedBuffer(chars * sizeof(WCHAR));
  if (raw == nullptr) return;
  DWORD count = kUnwritten;
  DWORD r = c->table->GetDeviceString(c->handle, kind, index, reinterpret_cast<LPWSTR>(raw), chars, &count);
  Count(c);
  const DWORD bytes = chars * sizeof(WCHAR);
  if (!Untouched(raw, bytes, bytes + kGuardBytes)) Violation("GetDeviceString wrote past the buffer", chars, r);
  if (r == ERROR_SUCCESS) {
    // kUnwritten is above 126 too, so a success that never wrote the count is told here.
    if (count > 126) Violation("GetDeviceString counted more characters than a string descriptor holds", count, r);
    if (chars > 0 && count <= 126) {
      // Where the terminator must be. With 3 characters of room, a count of 10 means a cut copy
      // that ends at index 2, while a count of 1 puts it at index 1. Without room for a character
      // there is nothing to check.
      const DWORD end = count < chars ? count : chars - 1;
      WCHAR terminator = 1;
      // Copied out of the byte buffer. A terminator that was never written reads as 0xA5A5, the
      // guard fill, and so fails the test below.
      memcpy(&terminator, raw + end * sizeof(WCHAR), sizeof terminator);
      if (terminator != 0) Violation("GetDeviceString left the copied string unterminated", chars, r);
    }
  }
  LocalFree(raw);
}

void CallStrings(ProbeCollection* c, const ProbeBehaviour& b) {
  const HidClientTable* t = c->table;
  WCHAR small[4];
  DWORD count = 0;
  Expect(t->GetDeviceString(c->handle, HID_STRING_PRODUCT, 0, small, 4, nullptr), ERROR_INVALID_PARAMETER,
         "GetDeviceString with a null count: not ERROR_INVALID_PARAMETER", 0);
  const DWORD bad_indexes[] = {0, 256, 0xFFFFFFFF};
  for (DWORD index : bad_indexes) {
    Expect(t->GetDeviceString(c->handle, HID_STRING_INDEXED, index, small, 4, &count), ERROR_INVALID_PARAMETER,
           "GetDeviceString of string index 0 or above 255: not ERROR_INVALID_PARAMETER", index);
  }
  const DWORD bad_kinds[] = {4, 0x80000000};
  for (DWORD kind : bad_kinds) {
    // Only success is a breach here; which error an unknown kind gives is left open.
    DWORD r = t->GetDeviceString(c->handle, kind, b.string_index, small, 4, &count);
    if (r == ERROR_SUCCESS) Violation("GetDeviceString of an unknown kind succeeded", kind, r);
  }
  // One call with a null count, three bad indexes and two bad kinds.
  Count(c, 6);
  // A null buffer of any length only counts.
  t->GetDeviceString(c->handle, HID_STRING_PRODUCT, 0, nullptr, Length(b, 0), &count);
  Count(c);
  // Indexes outside 1 to 255 were tried above and must fail, so here they become 1: 200 stays 200,
  // while 0 and 256 turn into 1.
  const DWORD index = b.string_index >= 1 && b.string_index <= 255 ? b.string_index : 1;
  const DWORD kinds[] = {HID_STRING_INDEXED, HID_STRING_MANUFACTURER, HID_STRING_PRODUCT, HID_STRING_SERIAL_NUMBER};
  for (DWORD kind : kinds) {
    // Four kinds by seven default lengths make 28 calls, 35 with the seven made above.
    for (DWORD i = 0; i < LengthCount(b); ++i) OneString(c, kind, index, Length(b, i));
  }
}

// The size of a successful SetReportQueueSize is the size GetReportQueueSize tells; a failed one
// leaves the old size.
void CallQueue(ProbeCollection* c, const ProbeBehaviour& b) {
  const HidClientTable* t = c->table;
  Expect(t->GetReportQueueSize(c->handle, nullptr), ERROR_INVALID_PARAMETER,
         "GetReportQueueSize with a null count: not ERROR_INVALID_PARAMETER", 0);
  Expect(t->SetReportQueueSize(c->handle, 0), ERROR_INVALID_PARAMETER,
         "SetReportQueueSize of 0 slots: not ERROR_INVALID_PARAMETER", 0);
  // The size that a failed set must leave in place; the loop below moves it along.
  DWORD before = 0;
  DWORD r = t->GetReportQueueSize(c->handle, &before);
  Count(c, 3);
  // Without a size to start from, none of the comparisons below would mean anything.
  if (r != ERROR_SUCCESS) return;
  if (before == 0) Violation("GetReportQueueSize told a queue of 0 slots", 0, r);
  // Sizes whose storage cannot be had on a 32-bit machine, then the behaviour's.
  DWORD sizes[2 + KR_PROBE_QUEUE_SIZES] = {0xFFFFFFFF, 0x80000000};
  DWORD n = 2;
  // The second bound keeps `sizes` from overflowing when the behaviour's count is larger than its
  // array.
  for (DWORD i = 0; i < b.queue_size_count && i < KR_PROBE_QUEUE_SIZES; ++i) sizes[n++] = b.queue_sizes[i];
  // Example: the queue has 4 slots. Setting 0xFFFFFFFF fails and the size must still be 4; setting
  // 1 then succeeds and the size must be 1, which the next failure is held against. The last size
  // accepted stays in force for the reads that follow.
  for (DWORD i = 0; i < n; ++i) {
    r = t->SetReportQueueSize(c->handle, sizes[i]);
    DWORD now = 0;
    DWORD got = t->GetReportQueueSize(c->handle, &now);
    Count(c, 2);
    if (got != ERROR_SUCCESS) {
      Violation("GetReportQueueSize failed after it had worked", sizes[i], got);
      return;
    }
    if (r == ERROR_SUCCESS && now != sizes[i])
      Violation("SetReportQueueSize succeeded, another size told", sizes[i], now);
    if (r != ERROR_SUCCESS && now != before) Violation("SetReportQueueSize failed and changed the size", sizes[i], r);
    // The behaviour may ask for 0 itself, and then the exact error is required, as in the first
    // calls.
    if (sizes[i] == 0 && r != ERROR_INVALID_PARAMETER) {
      Violation("SetReportQueueSize of 0 slots: not ERROR_INVALID_PARAMETER", 0, r);
    }
    // Takes the size told, even after a mismatch, so that one wrong size is not reported again for
    // the next one.
    before = now;
  }
}

// A report into a buffer of `bytes` (byte 0 the report ID): nothing written past it, the count
// within the data bytes after the ID byte.
void OneGetReport(ProbeCollection* c, DWORD type, DWORD bytes, BYTE id, DWORD timeout) {
  PBYTE buffer = GuardedBuffer(bytes);
  if (buffer == nullptr) return;
  // With 0 bytes asked for, index 0 is already a guard byte and must keep its value.
  if (bytes > 0) buffer[0] = id;
  DWORD got = kUnwritten;
  DWORD r = c->table->GetDeviceReport(c->handle, type, buffer, bytes, &got, timeout);
  Count(c);
  if (!Untouched(buffer, bytes, bytes + kGuardBytes)) Violation("GetDeviceReport wrote past the buffer", bytes, r);
  if (bytes == 0 && r != ERROR_INVALID_PARAMETER) {
    Violation("GetDeviceReport into 0 bytes: not ERROR_INVALID_PARAMETER", 0, r);
  }
  // For 9 bytes the count may be at most 8, for 1 byte only 0. The test of `bytes` keeps `bytes -
  // 1` from wrapping, and an unwritten count is accepted whatever the call returned.
  if (got != kUnwritten && bytes > 0 && got > bytes - 1) {
    Violation("GetDeviceReport counted more bytes than the buffer holds after the ID", bytes, r);
  }
  LocalFree(buffer);
}

// A report from a buffer of `bytes`: the buffer is read, never written.
void OneSetReport(ProbeCollection* c, DWORD type, DWORD bytes, BYTE id, DWORD timeout) {
  PBYTE buffer = GuardedBuffer(bytes);
  if (buffer == nullptr) return;
  if (bytes > 0) buffer[0] = id;
  DWORD r = c->table->SetDeviceReport(c->handle, type, buffer, bytes, timeout);
  Count(c);
  // Past the ID the data sent is the guard fill itself, so one scan from byte 1 covers both the
  // data and the guard. With 0 bytes there is no ID and the scan starts at 0.
  if ((bytes > 0 && buffer[0] != id) || !Untouched(buffer, bytes > 0 ? 1 : 0, bytes + kGuardBytes)) {
    Violation("SetDeviceReport wrote into the caller's buffer", bytes, r);
  }
  if (bytes == 0 && r != ERROR_INVALID_PARAMETER) {
    Violation("SetDeviceReport of 0 bytes: not ERROR_INVALID_PARAMETER", 0, r);
  }
  LocalFree(buffer);
}

void CallReports(ProbeCollection* c, const ProbeBehaviour& b) {
  const HidClientTable* t = c->table;
  const DWORD timeout = b.op_timeout;
  // Byte 0 is the report ID and the other eight are zero.
  BYTE small[9] = {b.report_id};
  DWORD got = 0;
  Expect(t->GetDeviceReport(c->handle, HID_REPORT_TYPE_FEATURE, nullptr, 9, &got, timeout), ERROR_INVALID_PARAMETER,
         "GetDeviceReport into a null buffer: not ERROR_INVALID_PARAMETER", 9);
  Expect(t->GetDeviceReport(c->handle, HID_REPORT_TYPE_FEATURE, small, 9, nullptr, timeout), ERROR_INVALID_PARAMETER,
         "GetDeviceReport with a null count: not ERROR_INVALID_PARAMETER", 9);
  Expect(t->SetDeviceReport(c->handle, HID_REPORT_TYPE_OUTPUT, nullptr, 9, timeout), ERROR_INVALID_PARAMETER,
         "SetDeviceReport from a null buffer: not ERROR_INVALID_PARAMETER", 9);
  const DWORD bad_types[] = {0, 4, 0xFFFFFFFF};
  for (DWORD type : bad_types) {
    Expect(t->GetDeviceReport(c->handle, type, small, 9, &got, timeout), ERROR_INVALID_PARAMETER,
           "GetDeviceReport of an unknown report type: not ERROR_INVALID_PARAMETER", type);
    Expect(t->SetDeviceReport(c->handle, type, small, 9, timeout), ERROR_INVALID_PARAMETER,
           "SetDeviceReport of an unknown report type: not ERROR_INVALID_PARAMETER", type);
  }
  // Three calls with null arguments, then a get and a set for each of three bad types.
  Count(c, 9);
  // An ID byte and 65536 data bytes: one more than a SET_REPORT carries.
  const DWORD too_long = 65537;
  PBYTE big = GuardedBuffer(too_long);
  // When the allocation fails this check is skipped, and its call is not counted.
  if (big != nullptr) {
    big[0] = b.report_id;
    Expect(t->SetDeviceReport(c->handle, HID_REPORT_TYPE_OUTPUT, big, too_long, timeout),
           ERROR_MESSAGE_EXCEEDS_MAX_SIZE, "SetDeviceReport of 65536 data bytes: not ERROR_MESSAGE_EXCEEDS_MAX_SIZE",
           too_long);
    Count(c);
    LocalFree(big);
  }
  const DWORD types[] = {HID_REPORT_TYPE_INPUT, HID_REPORT_TYPE_OUTPUT, HID_REPORT_TYPE_FEATURE};
  for (DWORD type : types) {
    for (DWORD i = 0; i < LengthCount(b); ++i) {
      OneGetReport(c, type, Length(b, i), b.report_id, timeout);
      // Input reports are only fetched. With the default lengths the loops make 7 calls for input
      // and 14 each for output and feature.
      if (type != HID_REPORT_TYPE_INPUT) OneSetReport(c, type, Length(b, i), b.report_id, timeout);
    }
  }
}

// Every operation with a null handle and with one the class driver never gave.
void CallBadHandles(ProbeCollection* c) {
  const HidClientTable* t = c->table;
  // Real, zeroed memory of the probe's own, so a driver that looks into the record to check the
  // handle can read it.
  DWORD foreign_record[16] = {0};
  HidClient* const handles[] = {nullptr, reinterpret_cast<HidClient*>(foreign_record)};
  BYTE buffer[9] = {0};
  WCHAR text[8];
  DWORD count = 0;
  const char* const what = "an operation with a null or foreign handle: not ERROR_INVALID_HANDLE";
  // Every call shares one text, so the argument, 0 to 5, tells which operation answered wrongly.
  // The other arguments are valid, leaving the handle as the only reason to fail.
  for (HidClient* h : handles) {
    Expect(t->GetDeviceReport(h, HID_REPORT_TYPE_FEATURE, buffer, sizeof buffer, &count, 10), ERROR_INVALID_HANDLE,
           what, 0);
    Expect(t->SetDeviceReport(h, HID_REPORT_TYPE_FEATURE, buffer, sizeof buffer, 10), ERROR_INVALID_HANDLE, what, 1);
    Expect(t->ReadInputReport(h, buffer, sizeof buffer, &count, nullptr, 0), ERROR_INVALID_HANDLE, what, 2);
    Expect(t->GetDeviceString(h, HID_STRING_PRODUCT, 0, text, 8, &count), ERROR_INVALID_HANDLE, what, 3);
    Expect(t->GetReportQueueSize(h, &count), ERROR_INVALID_HANDLE, what, 4);
    Expect(t->SetReportQueueSize(h, 4), ERROR_INVALID_HANDLE, what, 5);
    Count(c, 6);
  }
}

}  // namespace

void CallOps(ProbeCollection* c, const ProbeBehaviour& b) {
  // Each bit is tested by itself, so any mix of groups can run. PROBE_OP_ON_READER is not looked
  // at here: it only selects the thread, through OpsOnReader.
  if ((b.ops & PROBE_OP_BAD_HANDLES) != 0) CallBadHandles(c);
  if ((b.ops & PROBE_OP_QUEUE) != 0) CallQueue(c, b);
  if ((b.ops & PROBE_OP_STRINGS) != 0) CallStrings(c, b);
  if ((b.ops & PROBE_OP_REPORTS) != 0) CallReports(c, b);
}

BOOL OpsOnReader(const ProbeBehaviour& b) {
  // HIDDeviceAttach and ReaderProc both ask this of the same behaviour, so they never both run the
  // calls. A refused collection or one without a reader gets no thread, and its calls stay on the
  // attach even when the bit is set.
  return (b.ops & PROBE_OP_ON_READER) != 0 && b.attach_result == TRUE && b.reader;
}
