// Reference pictures for pixel checks: a memory bitmap standing for a rectangle of the screen,
// drawn with the machine's own GDI (so glyphs are those the panel gets), in screen coordinates.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace paneltest {

class Picture {
 public:
  // A picture of the screen rectangle `area`, filled with `fill`.
  Picture(const RECT& area, COLORREF fill);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  void Fill(const RECT& r, COLORREF color);
  // One line of text, opaque, as DrawTextW places it in r; font null: the system font.
  void Text(const RECT& r, const std::u16string& text, COLORREF color, COLORREF background, UINT format,
            const LOGFONTW* font = nullptr);
  // A two-point line with a solid pen of this width.
  void Line(POINT from, POINT to, int width, COLORREF color);
  // Copies pixels as they are (0x00RRGGBB, row by row over the area; 0xFFFFFFFF is left alone).
  void Put(const std::vector<uint32_t>& pixels);
  std::vector<uint32_t> Pixels();

 private:
  RECT area_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// Where two pictures of one area differ: "n pixels differ, first at (x, y): got 0x.., want 0x..".
std::string Differences(const RECT& area, const std::vector<uint32_t>& got, const std::vector<uint32_t>& want);

}  // namespace paneltest
