// Fonts: LOGFONTW requests realised with FreeType from Debian's font files, and their glyphs.
//
// Faces are found by path at run time, metric-compatible with the target's (every glyph as wide):
//   "Times New Roman" (and other serif names)  /usr/share/fonts/truetype/liberation/LiberationSerif-*.ttf
//   "Courier New" (and other monospace names)  /usr/share/fonts/truetype/liberation/LiberationMono-*.ttf
//   every other face, "System" included        /usr/share/wine/fonts/tahoma{,bd}.ttf: CE's system font
//                                              is Tahoma (italics are its glyphs slanted, as CE does)
// ($KR_FONT_DIR/liberation and $KR_FONT_DIR/wine when it is set). A request for a width (lfWidth)
// is scaled by the average character width the face has on the target (TargetAverage), not the
// substitute's. A missing file stops the machine with a message naming it and the package that
// brings it.
//
// Glyphs are rendered in two levels (no anti-aliasing, as CE draws its fonts by default), so every
// text pixel is exactly the text colour and every other pixel exactly the background.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "kernel/locks.h"

// FreeType's handles, declared here so that users of this header need not see FreeType's.
struct FT_FaceRec_;
struct FT_SizeRec_;
struct FT_LibraryRec_;

namespace sim {

using FT_Face = FT_FaceRec_*;
using FT_Size = FT_SizeRec_*;
using FT_Library = FT_LibraryRec_*;

struct Glyph {
  int left = 0;     // from the pen position to the bitmap's left edge
  int top = 0;      // from the baseline up to the bitmap's top row
  int width = 0;
  int rows = 0;
  int pitch = 0;    // bytes per row of `bits`, one bit per pixel, most significant first
  std::vector<uint8_t> bits;
  int advance = 0;  // pixels to the next pen position
  bool On(int x, int y) const { return (bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; }
};

// A LOGFONTW realised at pixel sizes.
class RealFont {
 public:
  RealFont(FT_Face face, const LOGFONTW& lf);
  ~RealFont();
  RealFont(const RealFont&) = delete;
  RealFont& operator=(const RealFont&) = delete;

  const Glyph& GlyphOf(char16_t c);
  int Advance(char16_t c) { return GlyphOf(c).advance; }
  int TextWidth(std::u16string_view text);
  void Metrics(TEXTMETRICW* tm);

  LOGFONTW lf;
  int ascent = 0;   // cell above the baseline
  int descent = 0;  // cell below the baseline
  int height = 0;   // ascent + descent: the line and cell height
  int internal_leading = 0;
  int avg_width = 0;
  int max_width = 0;
  int underline_below = 0;  // from the baseline down to the underline's top row
  int underline_thickness = 1;
  int strike_above = 0;     // from the baseline up to the strike-out's top row
  int strike_thickness = 1;

 private:
  FT_Face face_;
  FT_Size size_ = nullptr;
  bool slanted_ = false;  // italic drawn by shearing upright glyphs
  std::unordered_map<char16_t, Glyph> glyphs_;
};

class FontEngine {
 public:
  FontEngine();
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  RealFont& Realize(const LOGFONTW& lf);

  // The process's engine, which every machine uses: a realised font and its glyphs depend only
  // on the request and the font file, so a machine finds them ready when an earlier one drew
  // with them, instead of loading the faces and rendering every glyph again.
  static FontEngine& Shared();

  // The system font: the default font of every device context, of controls and dialogs whose
  // template names "System", of captions (in bold) and message boxes. 8 points at 96 dpi.
  static LOGFONTW SystemLogFont();
  static constexpr LONG kSystemHeight = -11;

 private:
  FT_Face Face(const std::string& path);

  FT_Library library_ = nullptr;
  std::map<std::string, FT_Face> faces_;                     // by path
  Mutex mu_;  // guards the two maps
  std::map<std::string, std::unique_ptr<RealFont>> fonts_ KR_GUARDED_BY(mu_);  // by the file and the request's fields
};

}  // namespace sim
