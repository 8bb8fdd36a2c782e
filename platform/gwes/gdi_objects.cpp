// GDI's object table: stock objects, pens, brushes, fonts, bitmaps and device contexts.
#include <algorithm>
#include <iterator>

#include "display.h"
#include "gdi_service.h"
#include "gwes.h"

namespace sim {
namespace {

// Keeps each GDI object in one table sorted by handle, and turns a handle into the object, font or
// pixel canvas behind it. The constructor fills the table with stock objects and one brush for
// each colour below; later objects are appended through AddLocked. Handles given by callers are
// looked up again on each call, under mu_, so a stale one yields null or false. Paint and Read
// work out a window's origin at the moment of use and reach its pixels through Display, while
// memory contexts go straight to their bitmap's pixels. The colours stand in COLOR_ index order,
// which SystemColor and BrushOf rely on.
const COLORREF kSystemColors[kSystemColorCount] = {
    RGB(224, 224, 224),  // COLOR_SCROLLBAR: the track of a scroll bar
    RGB(0, 128, 128),    // COLOR_BACKGROUND: the desktop
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME: WS_BORDER lines
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT: a selected list line
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE: buttons and dialogs
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT: disabled text
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(192, 192, 192),  // COLOR_STATIC: static controls on dialogs
    RGB(0, 0, 0),        // COLOR_STATICTEXT
};

HGDIOBJ ToHandle(uint32_t v) { return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(v)); }
// Keeps the low 32 bits, which loses nothing for a handle that ToHandle made from a 32-bit number.
uint32_t FromHandle(HGDIOBJ h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

// Accepts an index with or without the flag; an index outside the table gives black instead of
// reading past it.
COLORREF SystemColor(int index) {
  index &= ~SYS_COLOR_INDEX_FLAG;
  return index >= 0 && index < kSystemColorCount ? kSystemColors[index] : RGB(0, 0, 0);
}

Gdi& TheGdi() { return Machine::Current().Get<Gdi>(); }

// Calls AddLocked without taking mu_, as no other thread can have this object while it is being
// constructed.
Gdi::Gdi(Machine& machine) : machine_(machine), fonts_(FontEngine::Shared()) {
  struct StockEntry {
    int index;
    std::unique_ptr<GdiObject> obj;
  };
  auto brush = [](COLORREF c) { return std::make_unique<BrushObject>(false, c); };
  auto pen = [](int style, COLORREF c) { return std::make_unique<PenObject>(style, 1, c); };
  StockEntry entries[] = {
      {WHITE_BRUSH, brush(RGB(255, 255, 255))},
      {LTGRAY_BRUSH, brush(RGB(192, 192, 192))},
      {GRAY_BRUSH, brush(RGB(128, 128, 128))},
      {DKGRAY_BRUSH, brush(RGB(64, 64, 64))},
      {BLACK_BRUSH, brush(RGB(0, 0, 0))},
      {NULL_BRUSH, std::make_unique<BrushObject>(true, RGB(0, 0, 0))},
      {WHITE_PEN, pen(PS_SOLID, RGB(255, 255, 255))},
      {BLACK_PEN, pen(PS_SOLID, RGB(0, 0, 0))},
      {NULL_PEN, pen(PS_NULL, RGB(0, 0, 0))},
      {SYSTEM_FONT, std::make_unique<FontObject>(FontEngine::SystemLogFont())},
      {DEFAULT_GUI_FONT, std::make_unique<FontObject>(FontEngine::SystemLogFont())},
  };
  // Room for the stock objects and what a boot's painting makes, so that the table is not
  // rebuilt as it fills.
  objects_.reserve(std::size(entries) + kSystemColorCount + 32);
  system_brushes_.reserve(kSystemColorCount);
  // The vector is indexed by the stock number itself, so it reaches the highest one used here;
  // numbers without an entry stay null, and Stock returns that null.
  stock_.assign(DEFAULT_GUI_FONT + 1, nullptr);
  for (auto& e : entries) {
    // Has to be set before the move, which leaves e.obj empty. The flag makes Delete a no-op for
    // the object and keeps it out of live_count.
    e.obj->stock = true;
    stock_[e.index] = AddLocked(std::move(e.obj));
  }
  // Pushed in index order, so that system_brushes_[i] is the brush of colour i.
  for (int i = 0; i < kSystemColorCount; ++i) {
    auto b = std::make_unique<BrushObject>(false, kSystemColors[i]);
    b->stock = true;
    system_brushes_.push_back(AddLocked(std::move(b)));
  }
}

Gdi::~Gdi() = default;

// Appending a steadily rising number keeps objects_ sorted, which the binary search in EntryLocked
// needs. Numbers start at 0x100000 and step by 4, so the eleven stock entries take 0x100000 to
// 0x100028 and the first system colour brush gets 0x10002C. All lie far above the small COLOR_x +
// 1 values that BrushOf accepts as brushes.
HGDIOBJ Gdi::AddLocked(std::unique_ptr<GdiObject> obj) {
  uint32_t h = next_handle_;
  next_handle_ += 4;
  if (SimThread* t = Kernel::CurrentThread()) obj->thread_id = t->id;
  objects_.emplace_back(h, std::move(obj));
  return ToHandle(h);
}

Gdi::ObjectTable::iterator Gdi::EntryLocked(uint32_t handle) {
  auto it = std::lower_bound(objects_.begin(), objects_.end(), handle,
                             [](const ObjectTable::value_type& e, uint32_t h) { return e.first < h; });
  // lower_bound gives the first handle that is not smaller, which may be a different one: with
  // 0x100004 and 0x10000C in the table, a search for 0x100008 stops at 0x10000C and must count as
  // not found.
  return it != objects_.end() && it->first == handle ? it : objects_.end();
}

void Gdi::EraseLocked(uint32_t handle) {
  auto it = EntryLocked(handle);
  if (it != objects_.end()) objects_.erase(it);
}

HGDIOBJ Gdi::Add(std::unique_ptr<GdiObject> obj) {
  Lock lk(mu_);
  return AddLocked(std::move(obj));
}

GdiObject* Gdi::FindLocked(HGDIOBJ h) {
  auto it = EntryLocked(FromHandle(h));
  return it == objects_.end() ? nullptr : it->second.get();
}

// The kind test comes before the cast, so the handle of a pen or bitmap passed as a DC gives null.
DcObject* Gdi::DcLocked(HDC hdc) {
  GdiObject* o = FindLocked(hdc);
  return o != nullptr && o->kind == GdiKind::kDC ? static_cast<DcObject*>(o) : nullptr;
}

HGDIOBJ Gdi::Stock(int index) {
  Lock lk(mu_);
  return index >= 0 && index < static_cast<int>(stock_.size()) ? stock_[index] : nullptr;
}

// Resolves a colour value before looking in the table. COLOR_WINDOW is 5, so the value 6 gives
// system_brushes_[5], the white window brush. Zero falls through to the table, where it finds
// nothing, and the result is null.
BrushObject* Gdi::BrushOf(HBRUSH brush) {
  mu_.AssertHeld();
  // (HBRUSH)(COLOR_x + 1) names a system colour, with or without CE's index flag.
  uintptr_t v = reinterpret_cast<uintptr_t>(brush) & ~static_cast<uintptr_t>(SYS_COLOR_INDEX_FLAG);
  if (v >= 1 && v <= static_cast<uintptr_t>(kSystemColorCount)) {
    return static_cast<BrushObject*>(FindLocked(system_brushes_[v - 1]));
  }
  GdiObject* o = FindLocked(brush);
  return o != nullptr && o->kind == GdiKind::kBrush ? static_cast<BrushObject*>(o) : nullptr;
}

PenObject* Gdi::PenOf(DcObject& dc) {
  mu_.AssertHeld();
  GdiObject* o = FindLocked(dc.pen);
  return o != nullptr && o->kind == GdiKind::kPen ? static_cast<PenObject*>(o) : nullptr;
}

// Makes a new context on each call, with the default pen, brush and font. The window is not
// checked here: WindowCanvas does that at every drawing, so a context may outlive its window and
// then simply fails to paint.
HDC Gdi::GetDC(HWND hwnd, bool client, const RECT* update) {
  auto dc = std::make_unique<DcObject>(hwnd == nullptr ? DcObject::Type::kScreen : DcObject::Type::kWindow);
  dc->hwnd = hwnd;
  dc->client = client;
  if (update != nullptr) {
    dc->paint_clip = true;
    // Copied by value, so the caller's rectangle need not live as long as the context.
    dc->update = *update;
  }
  Lock lk(mu_);
  dc->pen = stock_[BLACK_PEN];
  dc->brush = stock_[WHITE_BRUSH];
  dc->font = stock_[SYSTEM_FONT];
  return static_cast<HDC>(AddLocked(std::move(dc)));
}

bool Gdi::ReleaseDC(HDC hdc) {
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  // Memory contexts are refused because their bitmap has to be dealt with too, which DeleteDC
  // does.
  if (dc == nullptr || dc->type == DcObject::Type::kMemory) return false;
  EraseLocked(FromHandle(hdc));
  return true;
}

HDC Gdi::CreateCompatibleDC(HDC) {
  auto dc = std::make_unique<DcObject>(DcObject::Type::kMemory);
  auto bitmap = std::make_unique<BitmapObject>(1, 1);  // every memory DC starts with a 1 x 1 bitmap
  bitmap->stock = true;
  Lock lk(mu_);
  dc->pen = stock_[BLACK_PEN];
  dc->brush = stock_[WHITE_BRUSH];
  dc->font = stock_[SYSTEM_FONT];
  // The pointer stays good when the second AddLocked makes the table grow: the vector moves the
  // unique_ptr, not the object it owns.
  DcObject* raw = dc.get();
  HDC hdc = static_cast<HDC>(AddLocked(std::move(dc)));
  // The context is added first because its handle is needed here, before the bitmap is moved into
  // the table.
  bitmap->selected_in = hdc;
  raw->bitmap = AddLocked(std::move(bitmap));
  return hdc;
}

bool Gdi::DeleteDC(HDC hdc) {
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  if (dc == nullptr) return false;
  if (dc->type == DcObject::Type::kMemory) {
    auto* bm = static_cast<BitmapObject*>(FindLocked(dc->bitmap));
    if (bm != nullptr && bm->stock) {
      EraseLocked(FromHandle(dc->bitmap));  // the DC's own 1 x 1 bitmap goes with it
    } else if (bm != nullptr) {
      // A bitmap the program made outlives the context; clearing the mark lets another memory
      // context select it and lets Delete remove it.
      bm->selected_in = nullptr;
    }
  }
  // Comes last, since dc->bitmap is still read above and erasing the entry destroys dc.
  EraseLocked(FromHandle(hdc));
  return true;
}

// Returns the handle that was selected before, so that a caller can put it back, or null when
// nothing was changed. For a system colour brush the context stores the small value h itself, not
// the table's handle, and BrushOf resolves it again when it is used.
HGDIOBJ Gdi::Select(HDC hdc, HGDIOBJ h) {
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  GdiObject* o = FindLocked(h);
  if (o == nullptr) o = BrushOf(static_cast<HBRUSH>(h));  // a (COLOR_x + 1) system colour brush
  if (dc == nullptr || o == nullptr) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case GdiKind::kPen: old = dc->pen, dc->pen = h; break;
    case GdiKind::kBrush: old = dc->brush, dc->brush = h; break;
    case GdiKind::kFont: old = dc->font, dc->font = h; break;
    case GdiKind::kBitmap: {
      auto* bm = static_cast<BitmapObject*>(o);
      // A bitmap goes only into a memory context and into one at a time; selecting it again into
      // the context that already holds it is allowed.
      if (dc->type != DcObject::Type::kMemory || (bm->selected_in != nullptr && bm->selected_in != hdc)) return nullptr;
      old = dc->bitmap;
      // Clear the old bitmap's mark before setting the new one: when both are the same bitmap, the
      // opposite order would leave it selected but marked as free.
      if (auto* prev = static_cast<BitmapObject*>(FindLocked(old))) prev->selected_in = nullptr;
      bm->selected_in = hdc;
      dc->bitmap = h;
      break;
    }
    case GdiKind::kDC: return nullptr;
  }
  return old;
}

bool Gdi::Delete(HGDIOBJ h) {
  Lock lk(mu_);
  GdiObject* o = FindLocked(h);
  // Device contexts are not deleted here; they go through DeleteDC or ReleaseDC.
  if (o == nullptr || o->kind == GdiKind::kDC) return false;
  if (o->stock) return true;  // deleting a stock object is allowed and does nothing
  // An object still selected into a device context stays: the platform refuses to delete it.
  for (auto& [handle, other] : objects_) {
    if (other->kind != GdiKind::kDC) continue;
    auto* dc = static_cast<DcObject*>(other.get());
    if (dc->pen == h || dc->brush == h || dc->font == h || dc->bitmap == h) return false;
  }
  EraseLocked(FromHandle(h));
  return true;
}

DWORD Gdi::TypeOf(HGDIOBJ h) {
  Lock lk(mu_);
  GdiObject* o = FindLocked(h);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case GdiKind::kPen: return OBJ_PEN;
    case GdiKind::kBrush: return OBJ_BRUSH;
    case GdiKind::kFont: return OBJ_FONT;
    case GdiKind::kBitmap: return OBJ_BITMAP;
    case GdiKind::kDC: return static_cast<DcObject*>(o)->type == DcObject::Type::kMemory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// Runs fn while mu_ is held. Another thread can delete the object once the lock is released, so fn
// must copy what it needs and not keep the reference.
bool Gdi::Describe(HGDIOBJ h, const std::function<void(GdiObject&)>& fn) {
  Lock lk(mu_);
  GdiObject* o = FindLocked(h);
  if (o == nullptr) return false;
  fn(*o);
  return true;
}

bool Gdi::WithDc(HDC hdc, const std::function<void(DcObject&)>& fn) {
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  if (dc == nullptr) return false;
  fn(*dc);
  return true;
}

// Contexts count as well as objects. A new memory context adds one, not two, because its own 1 x 1
// bitmap is marked as stock.
size_t Gdi::live_count() {
  Lock lk(mu_);
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(), [](auto& e) { return !e.second->stock; }));
}

RealFont& Gdi::FontOf(DcObject& dc) {
  mu_.AssertHeld();
  GdiObject* o = FindLocked(dc.font);
  // A handle that no longer names a font falls back to the system font, so callers get a usable
  // font in either case.
  LOGFONTW lf = o != nullptr && o->kind == GdiKind::kFont ? static_cast<FontObject*>(o)->lf : FontEngine::SystemLogFont();
  return fonts_.Realize(lf);
}

RealFont& Gdi::Font(HFONT font) {
  Lock lk(mu_);
  GdiObject* o = font == nullptr ? nullptr : FindLocked(font);
  LOGFONTW lf = o != nullptr && o->kind == GdiKind::kFont ? static_cast<FontObject*>(o)->lf : FontEngine::SystemLogFont();
  return fonts_.Realize(lf);
}

// Finds where the context's (0, 0) lies on the screen and which screen pixels it may touch now.
// False means the window no longer exists; an empty clip is still a success.
bool Gdi::WindowCanvas(DcObject& dc, POINT* origin, Region* clip) {
  Gwes& g = machine_.Get<Gwes>();
  RECT screen = g.Screen();
  if (dc.type == DcObject::Type::kScreen) {
    *origin = POINT{0, 0};
    *clip = Region(screen);
    return true;
  }
  if (!g.IsWindow(dc.hwnd)) return false;
  RECT base = dc.client ? g.ClientRectScreen(dc.hwnd) : g.WindowRectScreen(dc.hwnd);
  *origin = POINT{base.left, base.top};
  *clip = g.VisibleRegion(dc.hwnd, dc.client);
  // The update rectangle is in context coordinates and the clip in screen coordinates, so it is
  // shifted first: with the client area at (40, 60), an update of (0, 0, 10, 10) becomes (40, 60,
  // 50, 70).
  if (dc.paint_clip) clip->IntersectWith(Offset(dc.update, base.left, base.top));
  // Drawing code such as BitBlt indexes pixels straight from the clip rectangles, so they must not
  // reach past the screen.
  clip->IntersectWith(screen);
  return true;
}

bool Gdi::Paint(HDC hdc, const std::function<void(Canvas&)>& fn) {
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  if (dc == nullptr) return false;
  if (dc->type == DcObject::Type::kMemory) {
    auto* bm = static_cast<BitmapObject*>(FindLocked(dc->bitmap));
    if (bm == nullptr) return false;
    // The canvas points into the bitmap's own storage, so it is valid only during fn, while mu_
    // keeps the bitmap from being erased.
    Canvas c{bm->pixels.data(), bm->width, bm->height, POINT{0, 0}, Region(RECT{0, 0, bm->width, bm->height}), dc};
    fn(c);
    return true;
  }
  POINT origin;
  Region clip;
  if (!WindowCanvas(*dc, &origin, &clip)) return false;
  machine_.Get<Display>().Draw(clip.Bounds(), [&](uint32_t* px, int w, int h) {  // drawing stays in the clip
    Canvas c{px, w, h, origin, clip, dc};
    fn(c);
  });
  return true;
}

// Fills `out` row by row, Width(src) pixels to a row, the layout BitBlt indexes. On a memory
// context with a bitmap 10 wide, columns -2 to 2 give five entries per row: the first two stay 0
// and invalid, the other three are copied.
bool Gdi::Read(HDC hdc, RECT src, std::vector<uint32_t>& out, std::vector<bool>& valid) {
  int w = Width(src);
  int h = Height(src);
  // A negative width or height counts as zero, giving empty vectors instead of a huge size.
  out.assign(static_cast<size_t>(std::max(0, w)) * std::max(0, h), 0);
  valid.assign(out.size(), false);
  auto copy = [&](const uint32_t* px, int sw, int sh, POINT origin) {
    for (int y = 0; y < h; ++y) {
      int sy = src.top + y + origin.y;
      if (sy < 0 || sy >= sh) continue;
      for (int x = 0; x < w; ++x) {
        int sx = src.left + x + origin.x;
        if (sx < 0 || sx >= sw) continue;
        out[static_cast<size_t>(y) * w + x] = px[static_cast<size_t>(sy) * sw + sx];
        valid[static_cast<size_t>(y) * w + x] = true;
      }
    }
  };
  Lock lk(mu_);
  DcObject* dc = DcLocked(hdc);
  if (dc == nullptr) return false;
  if (dc->type == DcObject::Type::kMemory) {
    auto* bm = static_cast<BitmapObject*>(FindLocked(dc->bitmap));
    if (bm == nullptr) return false;
    copy(bm->pixels.data(), bm->width, bm->height, POINT{0, 0});
    return true;
  }
  POINT origin;
  Region clip;
  if (!WindowCanvas(*dc, &origin, &clip)) return false;
  // Only the origin is used, not the clip: pixels of another window lying above are read as they
  // appear on the screen. The callback changes no pixels, and the rectangle passed is empty, where
  // Paint passes its clip's bounds.
  machine_.Get<Display>().Draw(RECT{}, [&](uint32_t* px, int sw, int sh) { copy(px, sw, sh, origin); });
  return true;
}

}  // namespace sim
