// Helpers for tests of the window system: message sequences checked against tables (in the
// manner of Wine's tests/msg.c), a fresh machine with a display of a chosen size, pointer
// gestures at screen pixels, and message pumping.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gwes/gwes.h"
#include "testing/harness.h"

namespace gui_test {

// What a row of an expected sequence checks besides the window and the message.
enum Check : int {
  kSent = 1,     // delivered by SendMessage (or by the system, synchronously)
  kPosted = 2,   // taken from the queue and dispatched
  kWparam = 4,   // wParam must match
  kLparam = 8,   // lParam must match
};

struct Expected {
  const char* window;  // the name given to Sequence::Name
  UINT msg;
  int checks = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
};

// Records every call of a window procedure of the named windows, leaving out the messages that
// painting and control colours produce (they are checked as pixels).
class Sequence {
 public:
  Sequence();
  ~Sequence();
  void Name(HWND hwnd, const std::string& name);
  void Clear();
  void Keep(UINT msg);  // record a message that is left out by default (WM_PAINT, ...)
  // Compares what was recorded since the last Clear with the table, then clears.
  ::testing::AssertionResult Matches(const std::vector<Expected>& expected);
  std::string Describe() const;

 private:
  struct Record {
    std::string window;
    sim::SpiedMessage m;
  };
  std::map<HWND, std::string> names_;
  std::set<UINT> kept_;
  std::vector<Record> records_;
};

// Runs body on a fresh machine in virtual time with a screen of the given size.
sim::testing::RunOutcome RunGui(const std::function<void(sim::Machine&)>& body, int width = 800, int height = 600);

// Dispatches every message that is waiting, without waiting for more.
void Pump();
// Pumps while time passes (virtual time: instantly) for ms milliseconds.
void PumpFor(DWORD ms);

// The pointer as a touch screen drives it: absolute moves to a screen pixel, presses, releases.
void PointerTo(int x, int y);
void PressAt(int x, int y);
void ReleaseAt(int x, int y);
void ClickAt(int x, int y);  // press and release at one pixel, pumping after each

// The screen pixel (COLORREF) without the cursor.
COLORREF Px(int x, int y);
// A window's rectangle on the screen, and the centre of a control.
RECT ScreenRect(HWND hwnd);
POINT Centre(HWND hwnd);

// Saves the screen as a PNG picture for a person to look at, in the build tree beside the test
// program and named after the running test ("pictures/DialogLayout.ControlsStand....png", with
// "-label" before ".png" when one test saves several), so that no two tests, and no two build
// trees, write to one file. Returns the path, or an empty path with the reason in *error.
std::filesystem::path SaveTestPicture(const std::string& label = "", std::string* error = nullptr);

// A plain window class whose procedure records nothing and defers to DefWindowProcW.
HWND PlainWindow(DWORD ex_style, DWORD style, RECT r, HWND parent, const char16_t* class_name = u"TestPlain",
                 HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));

}  // namespace gui_test
