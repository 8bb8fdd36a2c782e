// GDI's API for device contexts and objects.
#include <cstring>

#include "gdi_service.h"
#include "gwes.h"

namespace {

// Looks the Gdi up through the current machine on every call, so no reference is kept that could
// outlive a machine or belong to another one.
sim::Gdi& G() { return sim::TheGdi(); }

// An unchecked cast: it gives a generic handle its typed name. The callers here use it just on a
// handle that Add has returned for an object of the matching kind.
template <class T>
T As(HGDIOBJ h) {
  return static_cast<T>(h);
}

}  // namespace

extern "C" {

// A null window is valid and yields a DC for the whole screen, so only a non-null handle is
// checked. The DC stores the window handle, not its position; that is worked out again at each
// paint or read.
HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd != nullptr && !sim::TheGwes().IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // True puts the DC's origin at the client area's top-left corner; GetWindowDC passes false to
  // measure from the window's outer corner. The null update rectangle means no extra paint
  // clipping.
  return G().GetDC(hWnd, true, nullptr);
}

HDC WINAPI GetWindowDC(HWND hWnd) {
  if (hWnd != nullptr && !sim::TheGwes().IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return G().GetDC(hWnd, false, nullptr);
}

// The window argument is ignored because the DC handle alone identifies the object. A memory DC is
// refused with 0; it has to go through DeleteDC.
int WINAPI ReleaseDC(HWND, HDC hDC) { return G().ReleaseDC(hDC) ? 1 : 0; }

HDC WINAPI CreateCompatibleDC(HDC hdc) { return G().CreateCompatibleDC(hdc); }

BOOL WINAPI DeleteDC(HDC hdc) { return G().DeleteDC(hdc) ? TRUE : FALSE; }

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  // The DC serves only as a validity check, since bitmaps hold 32-bit pixels whatever it is. The
  // size limit bounds the memory: 8192 x 8192 pixels at 4 bytes each are 256 MiB.
  if (cx <= 0 || cy <= 0 || cx > 8192 || cy > 8192 || G().TypeOf(hdc) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return As<HBITMAP>(G().Add(std::make_unique<sim::BitmapObject>(cx, cy)));
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT, UINT nBitCount, const VOID* lpBits) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 8192 || nHeight > 8192) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The bitmap is filled before Add publishes its handle, so no other thread can find it half
  // written. For 32-bit input the caller must supply width x height x 4 bytes, with no padding
  // between rows.
  auto bm = std::make_unique<sim::BitmapObject>(nWidth, nHeight);
  if (lpBits != nullptr && nBitCount == 32) std::memcpy(bm->pixels.data(), lpBits, bm->pixels.size() * 4);
  return As<HBITMAP>(G().Add(std::move(bm)));
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) { return G().Select(hdc, h); }

BOOL WINAPI DeleteObject(HGDIOBJ ho) { return G().Delete(ho) ? TRUE : FALSE; }

HGDIOBJ WINAPI GetStockObject(int i) { return G().Stock(i); }

DWORD WINAPI GetObjectType(HGDIOBJ h) { return G().TypeOf(h); }

// Returns the number of bytes written. That stays 0 for an unknown handle, a device context, a
// null buffer or one smaller than the whole structure; nothing is ever written in part. Describe
// holds the Gdi lock during the copy, so the object cannot be deleted meanwhile.
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  int written = 0;
  G().Describe(h, [&](sim::GdiObject& o) {
    switch (o.kind) {
      case sim::GdiKind::kBitmap: {
        auto& b = static_cast<sim::BitmapObject&>(o);
        // The row size follows from 4 bytes per pixel: a bitmap 100 wide reports 400. The bits
        // pointer is null, so callers get no access to the pixels through this structure.
        BITMAP bm{0, b.width, b.height, b.width * 4, 1, 32, nullptr};
        if (pv != nullptr && c >= static_cast<int>(sizeof bm)) std::memcpy(pv, &bm, sizeof bm), written = sizeof bm;
        break;
      }
      case sim::GdiKind::kFont:
        if (pv != nullptr && c >= static_cast<int>(sizeof(LOGFONTW))) {
          std::memcpy(pv, &static_cast<sim::FontObject&>(o).lf, sizeof(LOGFONTW));
          written = sizeof(LOGFONTW);
        }
        break;
      case sim::GdiKind::kPen: {
        auto& p = static_cast<sim::PenObject&>(o);
        LOGPEN lp{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color};
        if (pv != nullptr && c >= static_cast<int>(sizeof lp)) std::memcpy(pv, &lp, sizeof lp), written = sizeof lp;
        break;
      }
      case sim::GdiKind::kBrush: {
        auto& b = static_cast<sim::BrushObject&>(o);
        LOGBRUSH lb{static_cast<UINT>(b.hollow ? BS_NULL : BS_SOLID), b.color, 0};
        if (pv != nullptr && c >= static_cast<int>(sizeof lb)) std::memcpy(pv, &lb, sizeof lb), written = sizeof lb;
        break;
      }
      case sim::GdiKind::kDC: break;
    }
  });
  return written;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  HGDIOBJ out = nullptr;
  G().WithDc(hdc, [&](sim::DcObject& dc) {
    switch (type) {
      case OBJ_PEN: out = dc.pen; break;
      case OBJ_BRUSH: out = dc.brush; break;
      case OBJ_FONT: out = dc.font; break;
      case OBJ_BITMAP: out = dc.bitmap; break;
    }
  });
  return out;
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only solid lines are drawn: a styled pen wider than one pixel is solid on the platform too.
  return As<HPEN>(G().Add(std::make_unique<sim::PenObject>(iStyle, cWidth <= 0 ? 1 : cWidth, color)));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen) {
  return plpen == nullptr ? nullptr
                          : CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  // The mask drops the top byte and keeps the three colour bytes: 0x02FF8000 is stored as
  // 0xFF8000.
  return As<HBRUSH>(G().Add(std::make_unique<sim::BrushObject>(false, color & 0xFFFFFF)));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  if (lplf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW lf = *lplf;
  // The caller's face name may fill the array without a terminator; ending the copy here keeps
  // later string reads inside it.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return As<HFONT>(G().Add(std::make_unique<sim::FontObject>(lf)));
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  // CLR_INVALID remains the answer when the handle is no DC, because the callback then never runs.
  // Stored colours are masked to 24 bits, so they cannot be mistaken for it.
  COLORREF old = CLR_INVALID;
  G().WithDc(hdc, [&](sim::DcObject& dc) { old = dc.text_color, dc.text_color = color & 0xFFFFFF; });
  return old;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  COLORREF c = CLR_INVALID;
  G().WithDc(hdc, [&](sim::DcObject& dc) { c = dc.text_color; });
  return c;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  COLORREF old = CLR_INVALID;
  G().WithDc(hdc, [&](sim::DcObject& dc) { old = dc.bk_color, dc.bk_color = color & 0xFFFFFF; });
  return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  COLORREF c = CLR_INVALID;
  G().WithDc(hdc, [&](sim::DcObject& dc) { c = dc.bk_color; });
  return c;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  // 0 is neither of the two modes, so it can signal both a bad mode and a bad DC.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  int old = 0;
  G().WithDc(hdc, [&](sim::DcObject& dc) { old = dc.bk_mode, dc.bk_mode = mode; });
  return old;
}

int WINAPI GetBkMode(HDC hdc) {
  int mode = 0;
  G().WithDc(hdc, [&](sim::DcObject& dc) { mode = dc.bk_mode; });
  return mode;
}

DWORD WINAPI GetSysColor(int nIndex) { return sim::SystemColor(nIndex); }

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
  int i = nIndex & ~SYS_COLOR_INDEX_FLAG;
  if (i < 0 || i >= sim::kSystemColorCount) return nullptr;
  // The same brushes as (HBRUSH)(COLOR_x + 1); they are never deleted.
  return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(i + 1));
}

}  // extern "C"
