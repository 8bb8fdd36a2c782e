// Text: ExtTextOutW, DrawTextW and text measurement.
//
// A line of text is placed by the top-left corner of its cell (the font's ascent above the
// baseline, its descent below). In OPAQUE mode the cell behind the text is filled with the
// background colour first. DrawTextW centres with integer division that truncates: a line of width
// w in a rectangle of width W starts at left + (W - w) / 2, and with DT_VCENTER | DT_SINGLELINE the
// cell of height h starts at top + (H - h) / 2. Text is clipped to the rectangle unless DT_NOCLIP.
#include <string>
#include <vector>

#include "gdi_service.h"
#include "raster.h"

namespace {

using sim::Canvas;
using sim::RealFont;

// One line ready to draw. The '&' marks are already gone from text, and prefix indexes into that
// stripped text; -1 means that nothing is underlined.
struct TextLine {
  std::u16string text;
  int prefix = -1;  // the character that the '&' before it underlines
};

// Removes the '&' prefixes: "&&" stands for '&', "&x" underlines x.
TextLine StripPrefix(std::u16string_view s, bool prefix) {
  TextLine line;
  for (size_t i = 0; i < s.size(); ++i) {
    // An '&' at the very end has nothing to mark and stays as text. "Save &As" becomes "Save As"
    // with prefix 5, since the index is the length of the text collected so far. If several
    // characters are marked, the last one wins.
    if (prefix && s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != u'&') line.prefix = static_cast<int>(line.text.size());
    }
    line.text += s[i];
  }
  return line;
}

// Draws one line with its cell's top-left corner at device (x, y).
void DrawLine(Canvas& c, RealFont& f, const TextLine& line, LONG x, LONG y, const RECT* clip_device, const INT* dx) {
  // The drawing helpers receive the canvas and no separate clip, so the rectangle is applied by
  // narrowing the canvas itself. The copy is put back at the end; otherwise the next line would
  // start from an already reduced region.
  sim::Region keep = c.clip;
  if (clip_device != nullptr) c.clip.IntersectWith(*clip_device);
  LONG width = 0;
  // A dx array replaces the font's advances and needs an entry for every character. The pen below
  // makes the same choice, which keeps background, underline and strikeout exactly as wide as the
  // text.
  for (size_t i = 0; i < line.text.size(); ++i) width += dx != nullptr ? dx[i] : f.Advance(line.text[i]);
  if (c.dc->bk_mode == OPAQUE) sim::FillDevice(c, RECT{x, y, x + width, y + f.height}, sim::ToPixel(c.dc->bk_color));
  uint32_t ink = sim::ToPixel(c.dc->text_color);
  LONG pen = x;
  LONG baseline = y + f.ascent;
  for (size_t i = 0; i < line.text.size(); ++i) {
    const sim::Glyph& g = f.GlyphOf(line.text[i]);
    for (int gy = 0; gy < g.rows; ++gy) {
      for (int gx = 0; gx < g.width; ++gx) {
        // The glyph is placed relative to the pen and the baseline, with rows counted downwards:
        // for baseline 20 and top 9, row 0 lands on y = 11.
        if (g.On(gx, gy)) sim::PlotDevice(c, pen + g.left + gx, baseline - g.top + gy, ink);
      }
    }
    LONG advance = dx != nullptr ? dx[i] : g.advance;
    // The prefix mark is one pixel high, just below the baseline, and spans the character's
    // advance rather than its bitmap. It is independent of the font's own underline, which runs
    // under the whole line.
    if (static_cast<int>(i) == line.prefix) {
      sim::FillDevice(c, RECT{pen, baseline + 1, pen + advance, baseline + 2}, ink);
    }
    pen += advance;
  }
  if (f.lf.lfUnderline) {
    LONG top = baseline + f.underline_below;
    sim::FillDevice(c, RECT{x, top, x + width, top + f.underline_thickness}, ink);
  }
  if (f.lf.lfStrikeOut) {
    LONG top = baseline - f.strike_above;
    sim::FillDevice(c, RECT{x, top, x + width, top + f.strike_thickness}, ink);
  }
  c.clip = keep;
}

// Breaks text into lines: at line breaks, and with DT_WORDBREAK between words that would not fit.
std::vector<TextLine> Lines(std::u16string_view text, UINT format, RealFont& f, LONG width) {
  bool prefix = (format & DT_NOPREFIX) == 0;
  std::vector<std::u16string> raw;
  // Line breaks are dropped here with nothing in their place, so "ab\r\ncd" is drawn as "abcd".
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t ch : text) {
      if (ch != u'\r' && ch != u'\n') one += ch;
    }
    raw.push_back(one);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' || text[i] == u'\n') {
        raw.push_back(cur);
        cur.clear();
        // CR LF counts as one break, and so does either character alone. Text that ends in a break
        // gets a last empty line, and empty text still gives one line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      } else {
        cur += text[i];
      }
    }
    raw.push_back(cur);
  }
  std::vector<TextLine> out;
  for (const auto& r : raw) {
    if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0) {
      out.push_back(StripPrefix(r, prefix));
      continue;
    }
    std::u16string line;
    size_t i = 0;
    // The bound includes r.size() so that an empty line or a trailing space still yields its last,
    // empty word; substr accepts that position. Stepping to end + 1 then ends the loop.
    while (i <= r.size()) {
      size_t end = r.find(u' ', i);
      if (end == std::u16string::npos) end = r.size();
      std::u16string word = r.substr(i, end - i);
      std::u16string trial = line.empty() ? word : line + u" " + word;
      // The trial is measured without its '&' marks but kept with them, because the prefix index
      // is only known for the finished line. If the width is 40, "one two" measures 38 and "one
      // two six" 57, then "six" starts the next line. The first word is accepted whatever its
      // width, so an overlong word is never split.
      if (!line.empty() && f.TextWidth(StripPrefix(trial, prefix).text) > width) {
        out.push_back(StripPrefix(line, prefix));
        line = word;
      } else {
        line = trial;
      }
      i = end + 1;
    }
    out.push_back(StripPrefix(line, prefix));
  }
  return out;
}

}  // namespace

extern "C" {

// ETO_OPAQUE fills the rectangle even when there is no text, and a null string counts as empty
// whatever c says. An '&' has no special meaning here, hence the prefix of -1.
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
  sim::Gdi& gdi = sim::TheGdi();
  return gdi.Paint(hdc, [&](Canvas& cv) {
    RealFont& f = gdi.FontOf(*cv.dc);
    RECT device{};
    if (lprect != nullptr) device = sim::Offset(*lprect, cv.origin.x, cv.origin.y);
    if (lprect != nullptr && (options & ETO_OPAQUE)) sim::FillDevice(cv, device, sim::ToPixel(cv.dc->bk_color));
    TextLine line{std::u16string(lpString != nullptr ? lpString : u"", lpString != nullptr ? c : 0), -1};
    bool clipped = lprect != nullptr && (options & ETO_CLIPPED);
    DrawLine(cv, f, line, x + cv.origin.x, y + cv.origin.y, clipped ? &device : nullptr, lpDx);
  }) ? TRUE : FALSE;
}

// Works on a copy of the rectangle; the caller's is written only for DT_CALCRECT, and only once
// Paint has succeeded. A device context that shows nothing gives 0.
int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (lpchText == nullptr || lprc == nullptr) return 0;
  std::u16string_view text(lpchText, cchText < 0 ? std::char_traits<char16_t>::length(lpchText) : cchText);
  sim::Gdi& gdi = sim::TheGdi();
  int result = 0;
  RECT r = *lprc;
  bool ok = gdi.Paint(hdc, [&](Canvas& cv) {
    RealFont& f = gdi.FontOf(*cv.dc);
    std::vector<TextLine> lines = Lines(text, format, f, sim::Width(r));
    int total = static_cast<int>(lines.size()) * f.height;
    if (format & DT_CALCRECT) {
      LONG widest = 0;
      for (const auto& l : lines) widest = std::max<LONG>(widest, f.TextWidth(l.text));
      r.right = r.left + widest;
      r.bottom = r.top + total;
      result = total;
      return;
    }
    LONG top = r.top;
    // Vertical placement applies to single lines only. DT_BOTTOM is tested after DT_VCENTER and so
    // overrides it, as DT_RIGHT does with DT_CENTER below.
    if (format & DT_SINGLELINE) {
      if (format & DT_VCENTER) top = r.top + (sim::Height(r) - f.height) / 2;
      if (format & DT_BOTTOM) top = r.bottom - f.height;
    }
    RECT device = sim::Offset(r, cv.origin.x, cv.origin.y);
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &device;
    for (size_t i = 0; i < lines.size(); ++i) {
      LONG w = f.TextWidth(lines[i].text);
      LONG left = r.left;
      // Text wider than the rectangle gets a negative offset: 15 pixels in a width of 10 give -5 /
      // 2 = -2.
      if (format & DT_CENTER) left = r.left + (sim::Width(r) - w) / 2;
      if (format & DT_RIGHT) left = r.right - w;
      DrawLine(cv, f, lines[i], left + cv.origin.x, top + static_cast<LONG>(i) * f.height + cv.origin.y, clip, nullptr);
    }
    // For a placed single line the result reaches from the rectangle's top to the text's bottom:
    // height 40 and a 16-pixel font give 12 + 16 = 28.
    result = (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? (top - r.top) + total : total;
  });
  if (ok && (format & DT_CALCRECT)) *lprc = r;
  return ok ? result : 0;
}

// Needs only the selected font, so it uses WithDc instead of Paint and also works while the device
// context shows nothing. A negative count is taken as zero.
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  if (psizl == nullptr || (lpString == nullptr && c > 0)) return FALSE;
  sim::Gdi& gdi = sim::TheGdi();
  return gdi.WithDc(hdc, [&](sim::DcObject& dc) {
    RealFont& f = gdi.FontOf(dc);
    psizl->cx = f.TextWidth(std::u16string_view(lpString != nullptr ? lpString : u"", std::max(0, c)));
    psizl->cy = f.height;
  }) ? TRUE : FALSE;
}

// lpnDx receives running totals, not single advances. Advances of 5, 6 and 7 give 5, 11 and 18,
// and a limit of 12 gives a fit of 2. The loop goes on past the limit because lpSize covers the
// whole string.
BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                                  LPSIZE lpSize) {
  if (lpszString == nullptr || cchString < 0) return FALSE;
  sim::Gdi& gdi = sim::TheGdi();
  return gdi.WithDc(hdc, [&](sim::DcObject& dc) {
    RealFont& f = gdi.FontOf(dc);
    int x = 0, fit = 0;
    for (int i = 0; i < cchString; ++i) {
      x += f.Advance(lpszString[i]);
      if (lpnDx != nullptr) lpnDx[i] = x;
      if (x <= nMaxExtent) fit = i + 1;
    }
    if (lpnFit != nullptr) *lpnFit = fit;
    if (lpSize != nullptr) *lpSize = SIZE{x, f.height};
  }) ? TRUE : FALSE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  if (lptm == nullptr) return FALSE;
  sim::Gdi& gdi = sim::TheGdi();
  return gdi.WithDc(hdc, [&](sim::DcObject& dc) { gdi.FontOf(dc).Metrics(lptm); }) ? TRUE : FALSE;
}

}  // extern "C"
