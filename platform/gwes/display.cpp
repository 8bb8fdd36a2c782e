/*
 * Keeps the screen's pixels, size and cursor state under one lock and hands out copies of the
 * picture. The first call that needs the pixels or the size runs Start, which fixes the size and
 * fills the framebuffer with the desktop colour, reusing the one an ended display left in a
 * process-wide slot if it is large enough. Drawing and cursor changes raise a generation count, so
 * a viewer can tell when to take a new Snapshot. The cursor is stamped only into such a copy.
 */
#include "display.h"

#include <algorithm>
#include <cstring>

#include "kernel/sanitizers.h"
#include "kernel/locks.h"

namespace sim {
namespace {

// Cursor pictures: 'X' black, '.' white, anything else transparent; the hot spot comes first.
struct CursorPicture {
  int hot_x;
  int hot_y;
  std::vector<const char*> rows;
};

const CursorPicture& Picture(CursorShape shape) {
  static const CursorPicture arrow{0, 0, {
      "X           ",
      "XX          ",
      "X.X         ",
      "X..X        ",
      "X...X       ",
      "X....X      ",
      "X.....X     ",
      "X......X    ",
      "X.......X   ",
      "X........X  ",
      "X.....XXXXX ",
      "X..X..X     ",
      "X.X X..X    ",
      "XX  X..X    ",
      "X    X..X   ",
      "     X..X   ",
      "      XX    ",
  }};
  // The hot spot is column 5 of the top row, the fingertip: with the cursor at x = 100 the picture
  // starts at x = 95.
  static const CursorPicture hand{5, 0, {
      "     XX         ",
      "    X..X        ",
      "    X..X        ",
      "    X..X        ",
      "    X..XXX      ",
      "    X..X..XXX   ",
      " XX X..X..X..XX ",
      "X..XX........X.X",
      "X...X..........X",
      " X.............X",
      "  X............X",
      "  X...........X ",
      "   X..........X ",
      "    X........X  ",
      "    X........X  ",
      "    XXXXXXXXXX  ",
  }};
  return shape == CursorShape::kHand ? hand : arrow;
}

// The framebuffer of the machine that ended last, kept for the next one: its screen then costs
// a fill of the rows that machine drew on, in memory already mapped, instead of fresh pages
// filled whole. Every row outside [dirty_top, dirty_bottom) still holds the desktop.
struct SpareFramebuffer {
  Mutex mu;
  Framebuffer pixels KR_GUARDED_BY(mu);
  int width KR_GUARDED_BY(mu) = 0;
  int dirty_top KR_GUARDED_BY(mu) = 0;
  int dirty_bottom KR_GUARDED_BY(mu) = 0;
};

SpareFramebuffer& Spare() {
  static SpareFramebuffer* spare = new SpareFramebuffer;  // outlives every machine
  return *spare;
}

// Rows [top, bottom) of the framebuffer, the display's own memory, set to one pixel: a row by
// pixels, then the rest copied from what is filled, twice as much each time.
KR_BULK_MEMORY void FillRows(uint32_t* pixels, int width, int top, int bottom, uint32_t value) {
  // A display that was never drawn on hands over top INT_MAX and bottom 0, and leaves here before
  // the row count below would wrap.
  if (bottom <= top) return;
  uint32_t* first = pixels + static_cast<size_t>(top) * width;
  for (int x = 0; x < width; ++x) first[x] = value;
  const size_t total = static_cast<size_t>(bottom - top) * width;
  // No copy is longer than what is already filled, so source and target never overlap. For 3 rows
  // of 800 pixels: 800 are set, 800 copied to make 1600, then the last 800 to reach 2400.
  for (size_t done = static_cast<size_t>(width); done < total;) {
    const size_t more = std::min(done, total - done);
    std::memcpy(first + done, first, more * sizeof(uint32_t));
    done += more;
  }
}

// COLORREF keeps red in its low byte where the framebuffer keeps blue, so the ends swap: 0xFF8000
// becomes 0x0080FF.
COLORREF ToColorRef(uint32_t px) { return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF); }

}  // namespace

COLORREF ScreenImage::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  return ToColorRef(pixels[static_cast<size_t>(y) * width + x]);
}

Display::Display(Machine& machine) : mu_(machine.one_host_thread()) {}

Display::~Display() {
  if (pixels_.empty()) return;
  SpareFramebuffer& spare = Spare();
  MutexLock lk(spare.mu);
  spare.pixels = std::move(pixels_);
  spare.width = width_;
  spare.dirty_top = dirty_top_;
  spare.dirty_bottom = dirty_bottom_;
}

void Display::Start() {
  if (started_) return;
  started_ = true;
  const size_t count = static_cast<size_t>(width_) * height_;
  int top = 0;
  int bottom = height_;
  {
    SpareFramebuffer& spare = Spare();
    MutexLock lk(spare.mu);
    if (spare.pixels.capacity() >= count) {
      // The dirty rows hold only for the same layout. 800 x 600 and 600 x 800 have equal counts,
      // but ten dirty rows of 800 pixels reach into the 14th row of 600, so such a buffer is
      // refilled whole.
      if (spare.pixels.size() == count && spare.width == width_) {
        top = spare.dirty_top;
        bottom = spare.dirty_bottom;
      }
      pixels_ = std::move(spare.pixels);
      spare.pixels.clear();
    }
  }
  pixels_.resize(count);  // not cleared (FramebufferAllocator): every row is filled below or kept
  FillRows(pixels_.data(), width_, top, bottom, kDesktopPixel);
  if (!cursor_placed_) cursor_ = POINT{width_ / 2, height_ / 2};
}

bool Display::Configure(int width, int height) {
  MutexLock lk(mu_);
  if (started_ || width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  width_ = width;
  height_ = height;
  return true;
}

int Display::width() {
  MutexLock lk(mu_);
  // Reading the size starts the display, so Configure can't change a size that was already given
  // out.
  Start();
  return width_;
}

int Display::height() {
  MutexLock lk(mu_);
  Start();
  return height_;
}

COLORREF Display::Pixel(int x, int y) {
  MutexLock lk(mu_);
  Start();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  return ToColorRef(pixels_[static_cast<size_t>(y) * width_ + x]);
}

std::vector<uint32_t> Display::Pixels(const RECT& r) {
  std::vector<uint32_t> out;
  MutexLock lk(mu_);
  Start();
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      // Pixels off the screen still get an entry, so the result can be indexed by the rectangle's
      // own width.
      bool on = x >= 0 && y >= 0 && x < width_ && y < height_;
      out.push_back(on ? pixels_[static_cast<size_t>(y) * width_ + x] : 0xFFFFFFFFu);
    }
  }
  return out;
}

uint64_t Display::generation() {
  MutexLock lk(mu_);
  return generation_;
}

void Display::MoveCursor(POINT p) {
  MutexLock lk(mu_);
  Start();
  cursor_ = p;
  cursor_placed_ = true;
  ++generation_;
}

POINT Display::cursor_pos() {
  MutexLock lk(mu_);
  Start();
  return cursor_;
}

int Display::ShowCursor(bool show) {
  MutexLock lk(mu_);
  // Calls nest: from 0, two hides give -2, and one show gives -1, which still hides the cursor.
  cursor_count_ += show ? 1 : -1;
  ++generation_;
  return cursor_count_;
}

int Display::cursor_count() {
  MutexLock lk(mu_);
  return cursor_count_;
}

void Display::SetCursorShape(CursorShape shape) {
  MutexLock lk(mu_);
  if (shape_ != shape) ++generation_;
  shape_ = shape;
}

ScreenImage Display::Snapshot(bool with_cursor) {
  ScreenImage img;
  {
    MutexLock lk(mu_);
    Start();
    img.width = width_;
    img.height = height_;
    img.pixels.assign(pixels_.begin(), pixels_.end());
    if (!with_cursor || cursor_count_ < 0) return img;
  }
  // DrawCursor takes the lock itself, so it is called after the block above has released it. A
  // cursor moved in between appears at its newer place over the copied pixels.
  DrawCursor(img);
  return img;
}

void Display::DrawCursor(ScreenImage& img) {
  CursorShape shape;
  POINT at;
  {
    MutexLock lk(mu_);
    shape = shape_;
    at = cursor_;
  }
  const CursorPicture& pic = Picture(shape);
  for (int row = 0; row < static_cast<int>(pic.rows.size()); ++row) {
    for (int col = 0; pic.rows[row][col] != '\0'; ++col) {
      char c = pic.rows[row][col];
      if (c != 'X' && c != '.') continue;
      int x = at.x - pic.hot_x + col;
      int y = at.y - pic.hot_y + row;
      if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
      img.pixels[static_cast<size_t>(y) * img.width + x] = c == 'X' ? 0x000000 : 0xFFFFFF;
    }
  }
}

kr::Status Display::SavePng(const std::string& path) {
  ScreenImage img = Snapshot(true);
  return WritePng(path, img.width, img.height, img.pixels.data());
}

}  // namespace sim
