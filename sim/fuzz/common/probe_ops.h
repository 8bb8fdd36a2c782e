// What the files of the probe client KRPROBE.DLL share: the client-table calls it makes for
// PROBE_OP_* (probe_ops.cpp), caller buffers with guard bytes, and the record of a breach of the
// client table's contract (probe_client.cpp).
#pragma once

#include <windows.h>

#include "kr_export.h"
#include "probe_state.h"

KR_EXPORT ProbeState* KrProbeState();

// A breach: kept among the first KR_PROBE_VIOLATIONS, counted always.
void Violation(const char* what, DWORD argument, DWORD result);

// Caller buffers: the bytes asked for, then guard bytes; all of them hold kGuard until the
// call, and the guard bytes must hold it after.
const BYTE kGuard = 0xA5;
const DWORD kGuardBytes = 16;
const DWORD kUnwritten = 0xDEADBEEF;  // a count the call has not written
PBYTE GuardedBuffer(DWORD bytes);     // LocalFree it; null when the allocation failed
BOOL Untouched(const BYTE* b, DWORD from, DWORD to);

// The calls run on the reader thread (else inside HIDDeviceAttach).
BOOL OpsOnReader(const ProbeBehaviour& b);
void CallOps(ProbeCollection* c, const ProbeBehaviour& b);
