/*
 * Runs a test body on a simulated machine with a screen of known size and gives it the means to
 * drive windows and check what they did. Pointer helpers feed mouse_event, the pump helpers
 * dispatch the messages that result, and a Sequence records messages to named windows so that
 * Matches can compare them in order. Px and SaveTestPicture read the current machine's display, so
 * they belong inside the body passed to RunGui.
 */
#include "gui_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "gwes/display.h"

namespace gui_test {
namespace {

// Null for a message outside the table, which makes Show print the number in hex instead.
const char* MessageName(UINT m) {
  static const std::map<UINT, const char*> names{
      {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"}, {WM_SETTEXT, "WM_SETTEXT"}, {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_SETFONT, "WM_SETFONT"},
      {WM_NOTIFY, "WM_NOTIFY"}, {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"},
      {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"}, {WM_INITDIALOG, "WM_INITDIALOG"},
      {WM_COMMAND, "WM_COMMAND"}, {WM_TIMER, "WM_TIMER"}, {WM_HSCROLL, "WM_HSCROLL"}, {WM_VSCROLL, "WM_VSCROLL"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"}, {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
      {WM_MBUTTONUP, "WM_MBUTTONUP"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"}, {WM_USER, "WM_USER"},
  };
  auto it = names.find(m);
  return it == names.end() ? nullptr : it->second;
}

// One format for both sides of a comparison. A zero how prints neither "posted" nor "sent", for an
// expected row that does not care which it was.
std::string Show(const std::string& window, UINT msg, WPARAM wp, LPARAM lp, int how) {
  std::ostringstream out;
  out << window << " ";
  if (const char* n = MessageName(msg)) {
    out << n;
  } else {
    out << "0x" << std::hex << msg << std::dec;
  }
  out << " wp=0x" << std::hex << wp << " lp=0x" << lp << std::dec;
  if (how != 0) out << ((how & kPosted) ? " posted" : " sent");
  return out.str();
}

// Left out unless a test keeps them: painting, colours, fonts and text queries.
bool LeftOut(UINT m) {
  // WM_SETTEXT is not in the list: a change of text is recorded, while the queries for it are not.
  return m == WM_PAINT || m == WM_ERASEBKGND || (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) ||
         m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_GETFONT || m == WM_SETFONT || m == WM_TIMER ||
         m == WM_CAPTURECHANGED;
}

}  // namespace

Sequence::Sequence() {
  // There is one spy slot, so a second Sequence takes over from the first, and the end of either
  // one empties the slot. The lambda holds this, so the object must stay where it was built.
  sim::TheGwes().SetSpy([this](const sim::SpiedMessage& m) {
    // Names are looked up as each message arrives: what a window received before Name was called
    // is not recorded.
    auto it = names_.find(m.hwnd);
    if (it == names_.end()) return;
    if (LeftOut(m.msg) && kept_.count(m.msg) == 0) return;
    records_.push_back(Record{it->second, m});
  });
}

Sequence::~Sequence() { sim::TheGwes().SetSpy(nullptr); }

void Sequence::Name(HWND hwnd, const std::string& name) { names_[hwnd] = name; }
void Sequence::Clear() { records_.clear(); }
void Sequence::Keep(UINT msg) { kept_.insert(msg); }

std::string Sequence::Describe() const {
  std::ostringstream out;
  for (const Record& r : records_) out << "  " << Show(r.window, r.m.msg, r.m.wp, r.m.lp, r.m.posted ? kPosted : kSent) << "\n";
  return out.str();
}

::testing::AssertionResult Sequence::Matches(const std::vector<Expected>& expected) {
  std::ostringstream diff;
  bool ok = records_.size() == expected.size();
  // Rows are paired by position up to the longer list, so one surplus message also shifts every
  // row after it. The shorter side shows "(nothing)".
  for (size_t i = 0; i < std::max(records_.size(), expected.size()); ++i) {
    std::string want = i < expected.size() ? Show(expected[i].window, expected[i].msg, expected[i].wp, expected[i].lp,
                                                  expected[i].checks & (kSent | kPosted))
                                           : "(nothing)";
    std::string got = "(nothing)";
    bool row_ok = i < records_.size() && i < expected.size();
    if (i < records_.size()) {
      const Record& r = records_[i];
      got = Show(r.window, r.m.msg, r.m.wp, r.m.lp, r.m.posted ? kPosted : kSent);
      if (row_ok) {
        const Expected& e = expected[i];
        // A field without its flag is not compared, though Show still prints it: a row can pass
        // while its two wp values differ.
        row_ok = r.window == e.window && r.m.msg == e.msg && (!(e.checks & kWparam) || r.m.wp == e.wp) &&
                 (!(e.checks & kLparam) || r.m.lp == e.lp) && (!(e.checks & kPosted) || r.m.posted) &&
                 (!(e.checks & kSent) || !r.m.posted);
      }
    }
    ok = ok && row_ok;
    diff << (row_ok ? "    " : "  ! ") << "expected " << want << "\n" << "         got      " << got << "\n";
  }
  // Cleared on success and on failure, so the next Matches sees only messages that came after this
  // one.
  records_.clear();
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "message sequence differs:\n" << diff.str();
}

sim::testing::RunOutcome RunGui(const std::function<void(sim::Machine&)>& body, int width, int height) {
  sim::MachineOptions o;
  o.seed = sim::testing::DefaultSeed();
  return sim::testing::RunOnMachine(o, [&](sim::Machine& m) {
    // The size is set before the body runs, because windows and the pointer helpers take it from
    // GetSystemMetrics.
    EXPECT_TRUE(m.Get<sim::Display>().Configure(width, height));
    body(m);
  });
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void PumpFor(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) {
    Pump();
    Sleep(1);
  }
  // Handles what arrived during the last Sleep; with ms of 0 it is the only pass.
  Pump();
}

static DWORD Absolute(int v, int size) { return static_cast<DWORD>((int64_t{v} * 65536 + size - 1) / size); }

void PointerTo(int x, int y) {
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, Absolute(x, GetSystemMetrics(SM_CXSCREEN)),
              Absolute(y, GetSystemMetrics(SM_CYSCREEN)), 0, 0);
}

void PressAt(int x, int y) {
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, Absolute(x, GetSystemMetrics(SM_CXSCREEN)),
              Absolute(y, GetSystemMetrics(SM_CYSCREEN)), 0, 0);
}

void ReleaseAt(int x, int y) {
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, Absolute(x, GetSystemMetrics(SM_CXSCREEN)),
              Absolute(y, GetSystemMetrics(SM_CYSCREEN)), 0, 0);
}

void ClickAt(int x, int y) {
  PressAt(x, y);
  // The press is handled, with any change of focus it causes, before the release is queued.
  Pump();
  ReleaseAt(x, y);
  Pump();
}

COLORREF Px(int x, int y) { return sim::Machine::Current().Get<sim::Display>().Pixel(x, y); }

RECT ScreenRect(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return r;
}

POINT Centre(HWND hwnd) {
  RECT r = ScreenRect(hwnd);
  // Halves are cut: a button at (445, 407, 525, 438) gives (485, 422).
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND PlainWindow(DWORD ex_style, DWORD style, RECT r, HWND parent, const char16_t* class_name, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = background;
  wc.lpszClassName = class_name;
  // The first registration of a name fixes its brush; a later call with another background gets
  // windows with the first one.
  RegisterClassW(&wc);  // once per machine; later calls fail harmlessly
  // The rectangle's right and bottom are exclusive: {0, 100, 300, 180} makes a window of 300 x 80.
  return CreateWindowExW(ex_style, class_name, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         nullptr, nullptr, nullptr);
}

std::filesystem::path SaveTestPicture(const std::string& label, std::string* error) {
  namespace fs = std::filesystem;
  std::string reason;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path path;
  if (ec) {
    reason = "cannot find the test program: " + ec.message();
  } else if (test == nullptr) {
    reason = "no test is running";
  } else {
    const fs::path dir = program.parent_path() / "pictures";
    fs::create_directories(dir, ec);
    // Parameterised tests have slashes in their names.
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + (label.empty() ? "" : "-" + label);
    std::replace(name.begin(), name.end(), '/', '_');
    // The name comes from the test and label alone, so a second picture with the same label
    // replaces the first.
    path = dir / (name + ".png");
    // Written beside it and renamed, so that a reader never sees half a picture.
    const fs::path partial = dir / (name + ".png." + std::to_string(getpid()) + ".part");
    if (ec) {
      reason = "cannot make " + dir.string() + ": " + ec.message();
    } else if (const kr::Status saved = sim::Machine::Current().Get<sim::Display>().SavePng(partial.string()); !saved) {
      reason = saved.error().message;
      // The reason is already stored, so the result of this removal does not matter.
      fs::remove(partial, ec);
    } else {
      fs::rename(partial, path, ec);
      if (ec) reason = "cannot rename " + partial.string() + ": " + ec.message();
    }
  }
  if (!reason.empty()) {
    if (error != nullptr) *error = reason;
    return {};
  }
  std::printf("picture: %s\n", path.c_str());
  return path;
}

}  // namespace gui_test
