// How krsim's lines reach their reader: numbers written as printf's formats would write them, the
// standard output's buffer (held, then written when full, flushed or destroyed; dropped once the
// reader is gone; written before a fatal signal takes its course), and the event stream's flush
// policy (a line at a time for a person watching, otherwise held for a few ms of host time).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fd_output.h"
#include "krsim_test_support.h"
#include "number_text.h"
#include "run_events.h"

namespace krsim::testing {
namespace {

std::string Printf(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The pointer event's line is written directly, not field by field: it must stay byte for byte
// what the JSON writer gives, whatever its time, device, flags, values and pixels.
TEST(Output, APointerLineIsWhatTheJsonWriterGivesFieldByField) {
  struct Case {
    const char* what;
    int64_t t_us;
    const char* device;
    uint32_t flags, x, y;
    int32_t px, py;
  };
  const Case cases[] = {
      {"a move on a whole millisecond", 102'000, "KRU1:", 0x8001, 32863, 32863, 401, 300},
      {"a press between milliseconds", 102'345, "KRU1:", 0x8003, 0, 65535, 0, 599},
      {"a lift at machine time 0", 0, "KRU2:", 0x8005, 65535, 0, 799, 0},
      {"every named flag and an unnamed one", 5'000, "KRU1:", 0xFFFFFFFF, UINT32_MAX, UINT32_MAX, INT32_MAX, INT32_MAX},
      {"no flags, no pixels (a relative move)", 7'000, "KRU1:", 0, 12, 34, -1, -1},
      {"no device", 9'000, "", 0x8001, 1, 2, 3, 4},
      {"a device of 32 characters", 11'000, "abcdefghijklmnopqrstuvwxyz012345", 0x8001, 1, 2, 3, 4},
      {"a device of 33 characters", 11'000, "abcdefghijklmnopqrstuvwxyz0123456", 0x8001, 1, 2, 3, 4},
      {"a device that needs escapes", 13'000, "K\"R\\U\x01", 0x8001, 1, 2, 3, 4},
      {"a day of machine time", 86'400'000'000, "KRU1:", 0x8001, 1, 2, 3, 4},
  };
  for (const Case& c : cases) {
    RunEvent e{EventKind::kPointer, c.t_us, 1};
    e.device = c.device;
    e.flags = c.flags, e.x = c.x, e.y = c.y, e.px = c.px, e.py = c.py;
    std::string direct = "[before]", by_fields = "[before]";  // both append to what the line holds
    FormatJson(e, direct);
    FormatJsonByFields(e, by_fields);
    EXPECT_EQ(direct, by_fields) << c.what;
  }
}

// Each writer against the format it stands for, on edge values and on values drawn from a seed.
TEST(Output, NumbersAreWrittenAsPrintfWritesThem) {
  const uint64_t edges[] = {0, 1, 9, 10, 99, 999, 1000, 1001, 65535, 0x7FFFFFFF, 0xFFFFFFFF, 999'999'999'999,
                            INT64_MAX, static_cast<uint64_t>(INT64_MAX) + 1, UINT64_MAX};
  // KR_SEED replays a sweep that failed.
  const char* replay = std::getenv("KR_SEED");
  const uint64_t seed = replay != nullptr ? std::strtoull(replay, nullptr, 10) : std::random_device{}();
  std::mt19937_64 random(seed);
  std::vector<uint64_t> values(std::begin(edges), std::end(edges));
  for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 64));
  for (const uint64_t v : values) {
    SCOPED_TRACE("value " + std::to_string(v) + " (values drawn from seed " + std::to_string(seed) + "; KR_SEED=" +
                 std::to_string(seed) + " replays them)");
    const auto s = static_cast<int64_t>(v);
    const int64_t small = s % (int64_t{1} << 50);  // exactly a double, and its thousandths too
    struct Written {
      std::string ours, printf;
      const char* format;
    };
    std::string d, i, w, h, hu, h16, t, f1, f3;
    AppendDecimal(d, v);
    AppendDecimal(i, s);
    AppendDecimal(w, s % 100'000, 9);
    AppendHex(h, v, 2);
    AppendHex(hu, v, 1, true);
    AppendHex(h16, v, 16);
    AppendThousandths(t, small);
    AppendFixed(f1, static_cast<double>(small) / 7, 1);
    AppendFixed(f3, static_cast<double>(small) / 1000, 3);
    const Written written[] = {
        {d, Printf("%" PRIu64, v), "%llu"},
        {i, Printf("%" PRId64, s), "%lld"},
        {w, Printf("%9" PRId64, s % 100'000), "%9lld"},
        {h, Printf("%02" PRIx64, v), "%02x"},
        {hu, Printf("%" PRIX64, v), "%X"},
        {h16, Printf("%016" PRIx64, v), "%016llx"},
        {t, Printf("%.3f", static_cast<double>(small) / 1000), "%.3f of thousandths"},
        {f1, Printf("%.1f", static_cast<double>(small) / 7), "%.1f"},
        {f3, Printf("%.3f", static_cast<double>(small) / 1000), "%.3f"},
    };
    for (const Written& x : written) EXPECT_EQ(x.ours, x.printf) << x.format;
  }
  std::string left = "ab", right = "ab";
  AlignLeft(left, 1, 4);
  AlignRight(right, 1, 4);
  EXPECT_EQ(left, "ab   ");
  EXPECT_EQ(right, "a   b");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Output, HeldBytesReachTheFileWhenFlushedFullOrDestroyed) {
  TestFolder folder;
  const std::string path = folder / "out.txt";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    FdOutput buffer(fd, 16);
    std::ostream out(&buffer);
    out << "held\n";
    EXPECT_EQ(FileText(path), "") << "a short line is held";
    out.flush();
    EXPECT_EQ(FileText(path), "held\n") << "a flush writes it";
    out << "0123456789";
    out << "abcdefghij";
    EXPECT_EQ(FileText(path), "held\n0123456789") << "what does not fit writes what is held first";
    out << std::string(40, 'x');
    EXPECT_EQ(FileText(path), "held\n0123456789abcdefghij" + std::string(40, 'x')) << "a piece larger than the buffer";
    out << 'y';
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(FileText(path), "held\n0123456789abcdefghij" + std::string(40, 'x') + "y") << "the end writes the rest";
  close(fd);
}

// A reader that went away (krsim | head) breaks the output: what comes after is dropped and the
// stream says so, without the process dying of it.
TEST(Output, AReaderThatLeftBreaksTheOutputWithoutEndingTheProcess) {
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  {
    FdOutput buffer(ends[1], 64);
    std::ostream out(&buffer);
    out << "to nobody\n";
    EXPECT_TRUE(out.good()) << "held, not yet written";
    out.flush();
    EXPECT_TRUE(out.bad()) << "the write failed";
    out << std::string(1000, 'z');
  }
  close(ends[1]);
  sigaction(SIGPIPE, &before, nullptr);
}

// In a child of the test: the bytes held when a fatal signal came are in the pipe after it, and
// the signal still ended the child (killed by it, or reported by a sanitizer that handles it).
TEST(Output, AFatalSignalWritesWhatIsHeldBeforeItTakesItsCourse) {
  struct Case {
    int signal;
    bool termination;  // installed for the termination signals too
  };
  const Case cases[] = {{SIGSEGV, false}, {SIGBUS, false}, {SIGILL, false}, {SIGFPE, false},
                        {SIGABRT, false}, {SIGTERM, true},  {SIGINT, true},  {SIGHUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      // As at krsim's start: no handler yet (an earlier test of this process may have left the
      // machine's fault guard, which lets a fault that was raised, not taken, go on).
      for (const Case& each : cases) signal(each.signal, SIG_DFL);
      auto* buffer = new FdOutput(ends[1]);  // the signal ends the child with it
      WriteHeldOnFatalSignals(buffer, c.termination);
      std::ostream out(buffer);
      out << "the lines before the end\n";
      raise(c.signal);
      _exit(0);  // not reached: the signal ends the child
    }
    close(ends[1]);
    std::string got;
    char bytes[256];
    for (ssize_t n; (n = read(ends[0], bytes, sizeof bytes)) > 0;) got.append(bytes, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(got, "the lines before the end\n");
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal ended the child";
  }
}

int64_t g_clock_ms = 0;
int64_t FakeClockMs() { return g_clock_ms; }

RunEvent Pointer(int64_t t_ms) {
  RunEvent e{EventKind::kPointer, t_ms * 1000, static_cast<uint64_t>(t_ms)};
  e.device = "KRU1:";
  e.flags = 0x8001;
  return e;
}

// The lines the file holds.
size_t Lines(const std::string& path) {
  const std::string text = FileText(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// At each step, the host clock, what is added, and how many lines the file then holds.
TEST(Output, LinesAreFlushedAsTheModeSays) {
  enum class Step { kEvent, kError, kFlush, kFlushOutput, kSummary };
  struct Expect {
    int64_t clock_ms;
    Step step;
    size_t lines_out;
  };
  struct Case {
    const char* name;
    bool line_at_a_time;
    std::vector<Expect> steps;
  };
  const Case cases[] = {
      {"held: a line ends the wait once kFlushMs have passed since the last flush",
       false,
       {{100, Step::kEvent, 2},  // the machine's line and this one: the first flush
        {102, Step::kEvent, 2},
        {104, Step::kEvent, 2},
        {105, Step::kEvent, 5},
        {300, Step::kFlush, 5},
        {301, Step::kEvent, 5},
        {302, Step::kError, 6},  // the lines before an error are out before it
        {303, Step::kEvent, 6},
        {303, Step::kFlushOutput, 8},  // a stopped machine's lines
        {304, Step::kSummary, 9}}},
      {"a line at a time", true, {{100, Step::kEvent, 2}, {100, Step::kEvent, 3}, {100, Step::kError, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const std::string path = folder / "out.jsonl";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FdOutput buffer(fd);
    std::ostream out(&buffer);
    std::ostringstream errors;
    g_clock_ms = 0;
    EventStream events(out, errors, true,
                       OutputMode{.threads = sim::HostThreads::kOne, .line_at_a_time = c.line_at_a_time, .host_ms = &FakeClockMs});
    g_clock_ms = 1;
    events.Write(MachineInfo{});
    EXPECT_EQ(Lines(path), c.line_at_a_time ? 1u : 0u) << "the machine's line";
    for (const Expect& e : c.steps) {
      SCOPED_TRACE("at " + std::to_string(e.clock_ms) + " ms");
      g_clock_ms = e.clock_ms;
      switch (e.step) {
        case Step::kEvent: events.Add(Pointer(e.clock_ms)); break;
        case Step::kError: {
          RunEvent error{EventKind::kError, e.clock_ms * 1000, static_cast<uint64_t>(e.clock_ms)};
          error.message = "it went wrong";
          events.Add(std::move(error));
          break;
        }
        case Step::kFlush: events.Flush(); break;
        case Step::kFlushOutput: events.FlushOutput(); break;
        case Step::kSummary: events.Write(RunSummary{}); break;
      }
      EXPECT_EQ(Lines(path), e.lines_out);
    }
    close(fd);
  }
}

}  // namespace
}  // namespace krsim::testing
