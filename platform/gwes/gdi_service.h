// GDI's objects and device contexts, and the canvas that drawing operations work on.
//
// Objects (pens, brushes, fonts, bitmaps) and device contexts live in one table behind handles
// that fit in 32 bits. A window's device context has no pixels of its own: every operation draws
// into the framebuffer through the window's visible region at that moment (its client area or,
// for the frame, the whole window), so a window that moves or is covered is drawn correctly. A
// memory device context draws into the bitmap selected into it; bitmaps are always 32-bit colour,
// also those made compatible with a memory context (CE would make a monochrome one there).
//
// Lock order: the GDI lock, then the window system's (to find a window's region), then the
// display's. The window system never calls GDI while it holds its own lock.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fonts.h"
#include "geometry.h"
#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

enum class GdiKind { kPen, kBrush, kFont, kBitmap, kDC };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiKind kind;
  bool stock = false;
  uint32_t thread_id = 0;  // the simulated thread that made it (0: a host thread)
};

struct PenObject : GdiObject {
  PenObject(int s, int w, COLORREF c) : GdiObject(GdiKind::kPen), style(s), width(w), color(c) {}
  int style;
  int width;
  COLORREF color;
};

struct BrushObject : GdiObject {
  BrushObject(bool n, COLORREF c) : GdiObject(GdiKind::kBrush), hollow(n), color(c) {}
  bool hollow;
  COLORREF color;
};

struct FontObject : GdiObject {
  explicit FontObject(const LOGFONTW& l) : GdiObject(GdiKind::kFont), lf(l) {}
  LOGFONTW lf;
};

struct BitmapObject : GdiObject {
  BitmapObject(int w, int h) : GdiObject(GdiKind::kBitmap), width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
  int width;
  int height;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  HDC selected_in = nullptr;
};

struct DcObject : GdiObject {
  enum class Type { kScreen, kWindow, kMemory };
  explicit DcObject(Type t) : GdiObject(GdiKind::kDC), type(t) {}
  Type type;
  HWND hwnd = nullptr;
  bool client = true;        // a window DC: the client area (GetDC) or the whole window
  bool paint_clip = false;   // BeginPaint: drawing is limited to the update rectangle
  RECT update{};             // that rectangle, in the DC's coordinates
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs only
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  POINT pos{};  // the current position of MoveToEx and LineTo
};

// Pixels to draw on, with the device context's origin and clipping, in device coordinates.
struct Canvas {
  uint32_t* pixels;
  int width;
  int height;
  POINT origin;  // where the DC's (0, 0) lies on the surface
  Region clip;   // surface coordinates, within the surface
  DcObject* dc;
};

inline uint32_t ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
inline COLORREF ToColor(uint32_t px) { return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF); }

class Gdi final : public Service {
 public:
  explicit Gdi(Machine& machine);
  ~Gdi() override;

  // ---- Device contexts ----
  HDC GetDC(HWND hwnd, bool client, const RECT* update);  // hwnd null: the screen
  bool ReleaseDC(HDC hdc);
  HDC CreateCompatibleDC(HDC hdc);
  bool DeleteDC(HDC hdc);

  // ---- Objects ----
  HGDIOBJ Add(std::unique_ptr<GdiObject> obj);
  HGDIOBJ Stock(int index);
  HGDIOBJ Select(HDC hdc, HGDIOBJ obj);
  bool Delete(HGDIOBJ obj);
  DWORD TypeOf(HGDIOBJ obj);
  bool Describe(HGDIOBJ obj, const std::function<void(GdiObject&)>& fn);
  // Runs fn on a device context's state under the GDI lock; false when there is no such DC.
  bool WithDc(HDC hdc, const std::function<void(DcObject&)>& fn);
  // Objects and device contexts that exist and are not stock objects (for leak checks).
  size_t live_count();
  // Those that these threads made, described ("memory DC", "bitmap 34 x 34", ...), oldest first.
  std::vector<std::string> ObjectsOf(const std::set<uint32_t>& thread_ids);
  // A program has ended: its threads' device contexts and objects go, whatever holds them.
  // Returns what went, described as ObjectsOf does.
  std::vector<std::string> EndThreads(const std::set<uint32_t>& thread_ids);

  // ---- Drawing ----
  // Runs fn with the canvas of a device context under the GDI lock (and the display's, for the
  // screen); false when the DC does not exist or shows nothing.
  bool Paint(HDC hdc, const std::function<void(Canvas&)>& fn);
  // Copies the device context's pixels of `src` (DC coordinates) into `out`; pixels off its surface
  // are left as they are and marked false in `valid`.
  bool Read(HDC hdc, RECT src, std::vector<uint32_t>& out, std::vector<bool>& valid);
  // A font realized for a font handle; null: the system font. Takes the GDI lock.
  RealFont& Font(HFONT font);
  // The next three: with the GDI lock held, in a Paint callback (which the analysis cannot
  // follow, so each checks that the calling thread holds it).
  RealFont& FontOf(DcObject& dc);
  BrushObject* BrushOf(HBRUSH brush);  // system colour brushes included
  PenObject* PenOf(DcObject& dc);

 private:
  using Lock = UniqueMutexLock;
  GdiObject* FindLocked(HGDIOBJ h) KR_REQUIRES(mu_);
  DcObject* DcLocked(HDC hdc) KR_REQUIRES(mu_);
  bool WindowCanvas(DcObject& dc, POINT* origin, Region* clip);
  HGDIOBJ AddLocked(std::unique_ptr<GdiObject> obj) KR_REQUIRES(mu_);
  // Handles only grow, so the table is kept in their order by appending: a lookup is a binary
  // search, and a machine's boot takes no allocation per object for the table.
  using ObjectTable = std::vector<std::pair<uint32_t, std::unique_ptr<GdiObject>>>;
  ObjectTable::iterator EntryLocked(uint32_t handle) KR_REQUIRES(mu_);  // end() when there is none
  void EraseLocked(uint32_t handle) KR_REQUIRES(mu_);

  Machine& machine_;
  Mutex mu_;
  ObjectTable objects_ KR_GUARDED_BY(mu_);
  std::vector<HGDIOBJ> stock_ KR_GUARDED_BY(mu_);            // by stock index; null where there is none
  std::vector<HGDIOBJ> system_brushes_ KR_GUARDED_BY(mu_);   // by system colour index
  uint32_t next_handle_ KR_GUARDED_BY(mu_) = 0x100000;
  FontEngine& fonts_;  // the process's (FontEngine::Shared)
};

Gdi& TheGdi();

// The system colours (GetSysColor), CE's classic scheme.
COLORREF SystemColor(int index);
constexpr int kSystemColorCount = 27;

}  // namespace sim
