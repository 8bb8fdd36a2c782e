/*
 * Gathers a stream's bytes in one buffer and passes them to write(2) when the buffer fills, on a
 * flush or at destruction. overflow, xsputn and sync go through WriteHeld, which empties the
 * buffer, and WriteAll, which sets broken_ for good at the first failure. The signal half keeps
 * one output in g_output, whose held bytes OnFatalSignal writes before it hands the signal on.
 */
#include "fd_output.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace krsim {

FdOutput::FdOutput(int fd, size_t capacity) : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {
  setp(buffer_.get(), buffer_.get() + capacity_);
}

FdOutput::~FdOutput() { WriteHeld(); }

bool FdOutput::WriteAll(const char* bytes, size_t n) {
  while (n > 0 && !broken_) {
    const ssize_t written = ::write(fd_, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      broken_ = true;
      break;
    }
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return !broken_;
}

bool FdOutput::WriteHeld() {
  const size_t held = static_cast<size_t>(pptr() - pbase());
  // Reset before the write, so bytes that fail to go out are dropped and not tried again; the
  // array itself still holds them for WriteAll.
  setp(buffer_.get(), buffer_.get() + capacity_);
  return held == 0 ? !broken_ : WriteAll(buffer_.get(), held);
}

void FdOutput::WriteHeldFromSignal() noexcept {
  const char* from = pbase();
  size_t n = static_cast<size_t>(pptr() - from);
  setp(buffer_.get(), buffer_.get() + capacity_);
  while (n > 0 && !broken_) {
    const ssize_t written = ::write(fd_, from, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    from += written;
    n -= static_cast<size_t>(written);
  }
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  if (!WriteHeld()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
  const auto bytes = static_cast<size_t>(n);
  // With room for 65536 and 60000 held, a piece of 10000 does not fit the 5536 left: the held
  // bytes go out first, which keeps the order, and the piece is then copied.
  if (bytes > static_cast<size_t>(epptr() - pptr())) {
    if (!WriteHeld()) return 0;
    // A piece larger than the buffer goes out as it is.
    if (bytes >= capacity_) return WriteAll(s, bytes) ? n : 0;
  }
  std::memcpy(pptr(), s, bytes);
  pbump(static_cast<int>(bytes));
  return n;
}

int FdOutput::sync() { return WriteHeld() ? 0 : -1; }

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kTerminations[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<FdOutput*> g_output{nullptr};
struct sigaction g_previous[NSIG];
std::atomic<bool> g_installed[NSIG];

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  if (FdOutput* output = g_output.load()) output->WriteHeldFromSignal();
  const struct sigaction& prev = g_previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
    return;
  }
  if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // The default: blocked while this handler runs, the signal raised again ends the process as the
  // handler returns (a fault's instruction, run again, would fault again anyway).
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, bool only_at_default) {
  // Once per signal: a second pass would save OnFatalSignal as its own predecessor, and the
  // handler would call itself without end.
  if (g_installed[sig].exchange(true)) return;
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  // A signal that is ignored, as SIGHUP is under nohup, stays ignored.
  if (only_at_default && ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)) return;
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, &g_previous[sig]);
}

}  // namespace

void WriteHeldOnFatalSignals(FdOutput* output, bool termination) {
  // Stored before the handlers go in, so they find it; the output must live as long as they may
  // run.
  g_output.store(output);
  for (int sig : kFaults) Install(sig, false);
  if (termination) {
    for (int sig : kTerminations) Install(sig, true);
  }
}

}  // namespace krsim
