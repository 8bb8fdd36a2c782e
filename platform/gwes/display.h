// The machine's display: a framebuffer of the screen's size and the cursor drawn over it.
//
// The framebuffer holds what the windows drew, 0x00RRGGBB per pixel. The cursor is not part of
// it: like a hardware cursor it is laid over the picture when the screen is shown or saved, so
// reading the screen back (BitBlt from a window) never sees it. The size is fixed when the window
// system starts (at the display's first use); Configure changes it only before that.
#pragma once

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "framebuffer_allocator.h"
#include "kernel/locks.h"
#include "kr/result.h"

namespace sim {

using Framebuffer = std::vector<uint32_t, FramebufferAllocator<uint32_t>>;


// What the screen shows: the framebuffer with the cursor laid over it.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
  COLORREF At(int x, int y) const;
};

enum class CursorShape { kArrow, kHand };

class Display final : public Service {
 public:
  static constexpr int kDefaultWidth = 800;
  static constexpr int kDefaultHeight = 600;
  static constexpr uint32_t kDesktopPixel = 0x008080;  // where no window covers the screen

  explicit Display(Machine& machine);
  ~Display() override;

  // Sets the screen size; false once the framebuffer is in use.
  bool Configure(int width, int height);
  int width();
  int height();

  // ---- The framebuffer: what GDI draws into ----
  // Runs fn with the pixels under the display's lock; marks the picture as changed. fn changes
  // no pixel outside `changed` (screen coordinates; empty when it only reads).
  template <class Fn>
  void Draw(const RECT& changed, Fn&& fn) {
    MutexLock lk(mu_);
    Start();
    const int top = std::max(0, static_cast<int>(changed.top));
    const int bottom = std::min(height_, static_cast<int>(changed.bottom));
    if (top < bottom && changed.left < changed.right) {
      dirty_top_ = std::min(dirty_top_, top);
      dirty_bottom_ = std::max(dirty_bottom_, bottom);
    }
    fn(pixels_.data(), width_, height_);
    ++generation_;
  }
  COLORREF Pixel(int x, int y);  // CLR_INVALID off the screen; the cursor is not included
  // The framebuffer's pixels of a rectangle, row by row (0x00RRGGBB, 0xFFFFFFFF off the screen).
  std::vector<uint32_t> Pixels(const RECT& r);
  uint64_t generation();         // changes whenever the picture (or the cursor) changes

  // ---- The cursor ----
  void MoveCursor(POINT p);
  POINT cursor_pos();
  int ShowCursor(bool show);  // returns the new display count; drawn while it is >= 0
  int cursor_count();
  void SetCursorShape(CursorShape shape);

  // ---- Output ----
  ScreenImage Snapshot(bool with_cursor = true);
  // Writes the screen (with the cursor) as a PNG.
  kr::Status SavePng(const std::string& path);

 private:
  void Start() KR_REQUIRES(mu_);
  void DrawCursor(ScreenImage& img);

  Mutex mu_;
  bool started_ KR_GUARDED_BY(mu_) = false;
  int width_ KR_GUARDED_BY(mu_) = kDefaultWidth;
  int height_ KR_GUARDED_BY(mu_) = kDefaultHeight;
  Framebuffer pixels_ KR_GUARDED_BY(mu_);
  // The rows that may differ from the desktop (a later machine refills only those).
  int dirty_top_ KR_GUARDED_BY(mu_) = INT_MAX;
  int dirty_bottom_ KR_GUARDED_BY(mu_) = 0;
  uint64_t generation_ KR_GUARDED_BY(mu_) = 0;
  POINT cursor_ KR_GUARDED_BY(mu_){kDefaultWidth / 2, kDefaultHeight / 2};
  bool cursor_placed_ KR_GUARDED_BY(mu_) = false;
  int cursor_count_ KR_GUARDED_BY(mu_) = 0;
  CursorShape shape_ KR_GUARDED_BY(mu_) = CursorShape::kArrow;
};

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG.
kr::Status WritePng(const std::string& path, int width, int height, const uint32_t* pixels);

}  // namespace sim
