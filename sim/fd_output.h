// krsim's standard output: a stream buffer over a file descriptor that hands the kernel large
// pieces instead of a line at a time. Bytes are held until the buffer is full or the stream is
// flushed (EventStream decides when: see run_events.h) or the buffer is destroyed; a fatal signal
// writes what is held before the signal takes its course (WriteHeldOnFatalSignals).
//
// Once a write fails (the reader went away: EPIPE, with SIGPIPE ignored) the output is broken:
// what is held and everything after it is dropped, and the stream's badbit says so, as a
// std::ostream on a closed pipe does.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace krsim {

class FdOutput : public std::streambuf {
 public:
  static constexpr size_t kCapacity = 64 * 1024;  // a pipe's whole buffer in one write

  explicit FdOutput(int fd, size_t capacity = kCapacity);
  ~FdOutput() override;  // writes what is held
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  // What a signal handler may do: write(2) what is held, nothing else (no lock, no allocation).
  // The bytes so written are no longer held.
  void WriteHeldFromSignal() noexcept;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes what is held; false once the output is broken.
  bool WriteHeld();
  bool WriteAll(const char* bytes, size_t n);

  const int fd_;
  const size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  bool broken_ = false;
};

// Until the process ends, a fault or an abort (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) first
// writes what `output` holds, then goes to the handler that was there before (a sanitizer's, the
// machine's fault guard installs itself after and hands on to this one) or ends the process as it
// would have. With `termination`, SIGINT, SIGTERM and SIGHUP too: not for the interactive mode,
// whose window's library turns them into a request to close the window, but only where they are
// still at their default. Called again, it changes the output and adds the termination signals.
void WriteHeldOnFatalSignals(FdOutput* output, bool termination);

}  // namespace krsim
