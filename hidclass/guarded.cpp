// Calls into client libraries and accesses to callers' buffers: a fault becomes a failure.
#include <windows.h>

#include "guarded.h"

#if defined(_MSC_VER)

BOOL GuardedCall(void (*fn)(void*), void* arg) {
  __try {
    fn(arg);
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    return FALSE;
  }
  return TRUE;
}

#elif defined(_WIN32) && defined(__i386__)

#include "compile_assert.h"

// A compiler without __try on x86: the handler is registered by hand, as __try does it. The
// thread's handler registrations are a chain of records on its stack whose head is at fs:[0];
// on a fault the system calls each handler with the record, and a handler that answers
// "continue execution" resumes the thread with the context it may have changed. Ours resumes
// GuardedCall at its recovery point with its own stack and frame. Registrations that the faulting
// code made below ours are dropped with the stack they lived on.
namespace {

const DWORD kUnwindFlags = 0x6;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

struct GuardRegistration {
  GuardRegistration* Next;  // the registration before ours: fs:[0] once we are done
  PVOID Handler;            // KrGuardHandler
  DWORD ResumeEsp;          // the address of this record, which recovery pops
  DWORD ResumeEbp;          // GuardedCall's frame
  DWORD ResumeEip;          // GuardedCall's recovery point
};
KR_COMPILE_ASSERT(sizeof(GuardRegistration) == 20, the_registration_is_five_words_as_the_code_below_lays_it_out);

}  // namespace

extern "C" EXCEPTION_DISPOSITION __cdecl KrGuardHandler(EXCEPTION_RECORD* record, void* registration,
                                                         CONTEXT* context, void*) {
  if ((record->ExceptionFlags & kUnwindFlags) != 0) return ExceptionContinueSearch;
  const GuardRegistration* r = static_cast<const GuardRegistration*>(registration);
  context->Esp = r->ResumeEsp;
  context->Ebp = r->ResumeEbp;
  context->Eip = r->ResumeEip;
  return ExceptionContinueExecution;
}

// BOOL KrGuardedCall(void (*fn)(void*), void* arg), cdecl: 1 when fn returned, 0 when it faulted.
// The callee-saved registers are saved here, since a fault resumes with whatever the faulting
// code left in them. Frame: ebp+8 fn, ebp+12 arg; ebx, esi, edi below ebp; then the registration,
// its last field (ResumeEip) pushed first.
extern "C" BOOL KrGuardedCall(void (*fn)(void*), void* arg);
asm(".text\n"
    ".globl _KrGuardedCall\n"
    "_KrGuardedCall:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl $1f\n"                 // ResumeEip
    "  pushl %ebp\n"                // ResumeEbp
    "  leal -32(%ebp), %eax\n"
    "  pushl %eax\n"                // ResumeEsp: where Next will be
    "  pushl $_KrGuardHandler\n"    // Handler
    "  pushl %fs:0\n"               // Next
    "  movl %esp, %fs:0\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl $1, %eax\n"
    "  jmp 2f\n"
    "1:\n"                          // resumed by the handler: esp at the registration again
    "  xorl %eax, %eax\n"
    "2:\n"
    "  movl -32(%ebp), %ecx\n"
    "  movl %ecx, %fs:0\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

BOOL GuardedCall(void (*fn)(void*), void* arg) { return KrGuardedCall(fn, arg); }

#else

BOOL GuardedCall(void (*fn)(void*), void* arg) { return CeCallGuarded(fn, arg); }

#endif

BOOL ReadCallerBytes(void* dst, const void* caller, DWORD bytes) { return CeSafeCopyMemory(dst, caller, bytes); }
BOOL WriteCallerBytes(void* caller, const void* src, DWORD bytes) { return CeSafeCopyMemory(caller, src, bytes); }
