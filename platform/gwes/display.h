// The machine's display: a framebuffer of the screen's size and the cursor drawn over it.
//
// The framebuffer holds what the windows drew, 0x00RRGGBB per pixel. The cursor is not part of
// it: like a hardware cursor it is laid over the picture when the screen is shown or saved, so
// reading the screen back (BitBlt from a window) never sees it. The size is fixed when the window
// system starts (at the display's first use); Configure changes it only before that.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim {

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
  // Runs fn with the pixels under the display's lock; marks the picture as changed.
  template <class Fn>
  void Draw(Fn&& fn) {
    std::lock_guard lk(mu_);
    Start();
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
  // Writes the screen (with the cursor) as a PNG; false with a reason on failure.
  bool SavePng(const std::string& path, std::string* error = nullptr);

 private:
  void Start();  // mu_ held
  void DrawCursor(ScreenImage& img);

  std::mutex mu_;
  bool started_ = false;
  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  std::vector<uint32_t> pixels_;
  uint64_t generation_ = 0;
  POINT cursor_{kDefaultWidth / 2, kDefaultHeight / 2};
  bool cursor_placed_ = false;
  int cursor_count_ = 0;
  CursorShape shape_ = CursorShape::kArrow;
};

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG.
bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels, std::string* error);

}  // namespace sim
