#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "fonts.h"

#include FT_SIZES_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kernel/text.h"
#include "kernel/locks.h"

namespace sim {
namespace {

struct Family {
  std::vector<std::u16string> names;  // folded face names that choose this family
  const char* dir;       // under the font folder: /usr/share/fonts/truetype, or $KR_FONT_DIR
  const char* wine_dir;  // or, for Wine's fonts, this folder of its own (and $KR_FONT_DIR/wine)
  const char* files[4];  // regular, bold, italic, bold italic
  bool slanted;          // the italic files are the upright ones: the glyphs are sheared instead
  const char* package;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> families{
      {{u"times new roman", u"times", u"liberation serif", u"serif", u"roman"},
       "liberation",
       nullptr,
       {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
        "LiberationSerif-BoldItalic.ttf"},
       false,
       "fonts-liberation"},
      {{u"courier new", u"courier", u"liberation mono", u"monospace"},
       "liberation",
       nullptr,
       {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
        "LiberationMono-BoldItalic.ttf"},
       false,
       "fonts-liberation"},
      // CE's system font is Tahoma; Wine's face has its metrics (every glyph's advance), so text
      // takes the width it takes on the target. It has no italics: CE slants the upright glyphs.
      {{},  // every other name, "System" and "Tahoma" included
       "wine",
       "/usr/share/wine/fonts",
       {"tahoma.ttf", "tahomabd.ttf", "tahoma.ttf", "tahomabd.ttf"},
       true,
       "fonts-wine"},
  };
  return families;
}

const Family& FamilyOf(const LOGFONTW& lf) {
  std::u16string face = FoldCase(std::u16string(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
  const Family* chosen = &Families().back();
  for (const Family& f : Families()) {
    for (const auto& n : f.names) {
      if (n == face) chosen = &f;
    }
  }
  return *chosen;
}

std::string FontPath(const LOGFONTW& lf, const char** package) {
  const Family& chosen = FamilyOf(lf);
  int style = (lf.lfWeight >= FW_SEMIBOLD ? 1 : 0) + (lf.lfItalic ? 2 : 0);
  const char* top = std::getenv("KR_FONT_DIR");
  *package = chosen.package;
  const std::string dir = top != nullptr || chosen.wine_dir == nullptr
                              ? std::string(top != nullptr ? top : "/usr/share/fonts/truetype") + "/" + chosen.dir
                              : std::string(chosen.wine_dir);
  return dir + "/" + chosen.files[style];
}

// The average character width (OS/2 xAvgCharWidth, per em) that a face has on the target, where
// its substitute's field says otherwise (Liberation Serif's is 1163/2048, Times New Roman's
// 821/2048, though every glyph is as wide): a request for a width (lfWidth) is scaled by the
// target's, so that the text is as wide as there, and tmAveCharWidth reports it.
struct TargetWidth {
  const char16_t* face;  // folded
  bool bold;
  double avg_per_em;
};

constexpr TargetWidth kTargetWidths[] = {
    {u"times new roman", false, 821.0 / 2048},
};

std::optional<double> TargetAverage(const LOGFONTW& lf) {
  std::u16string face = FoldCase(std::u16string(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
  for (const TargetWidth& t : kTargetWidths) {
    if (face == t.face && t.bold == (lf.lfWeight >= FW_SEMIBOLD)) return t.avg_per_em;
  }
  return std::nullopt;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Requests with equal keys share one RealFont, so any further field that affects the file or the
// size must be added here. The face name is not folded, so two spellings that differ in case get
// separate fonts over the same face.
std::string Key(const LOGFONTW& lf) {
  std::string k = ToUtf8(std::u16string(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
  for (long v : {long{lf.lfHeight}, long{lf.lfWidth}, long{lf.lfWeight}, long{lf.lfItalic}, long{lf.lfUnderline},
                 long{lf.lfStrikeOut}}) {
    k += "|" + std::to_string(v);
  }
  return k;
}

}  // namespace

RealFont::RealFont(FT_Face face, const LOGFONTW& request) : lf(request), face_(face) {
  double upem = face->units_per_EM;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double win_ascent = os2 != nullptr ? os2->usWinAscent : face->ascender;
  double win_descent = os2 != nullptr ? os2->usWinDescent : -face->descender;
  double avg_units = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
  if (std::optional<double> target = TargetAverage(lf)) avg_units = *target * upem;
  slanted_ = lf.lfItalic && FamilyOf(lf).slanted;
  // A positive height is the cell (ascent + descent), a negative one the em; 0 asks for the default.
  LONG h = lf.lfHeight == 0 ? FontEngine::kSystemHeight : lf.lfHeight;
  int ppem = h < 0 ? -h : std::max(1, Round(h * upem / (win_ascent + win_descent)));
  // A width asks for that average character width, stretching or narrowing the glyphs.
  int ppem_x = lf.lfWidth > 0 ? std::max(1, Round(lf.lfWidth * upem / avg_units)) : ppem;
  FT_New_Size(face_, &size_);
  FT_Activate_Size(size_);
  FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(ppem_x), static_cast<FT_UInt>(ppem));
  ascent = Round(win_ascent * ppem / upem);
  descent = Round(win_descent * ppem / upem);
  height = ascent + descent;
  internal_leading = height - ppem;
  avg_width = lf.lfWidth > 0 ? lf.lfWidth : Round(avg_units * ppem_x / upem);
  max_width = Round(face->max_advance_width * ppem_x / upem);
  underline_below = std::max(1, Round(-face->underline_position * ppem / upem));
  underline_thickness = std::max(1, Round(face->underline_thickness * ppem / upem));
  strike_above = os2 != nullptr ? Round(os2->yStrikeoutPosition * ppem / upem) : ascent / 3;
  strike_thickness = os2 != nullptr ? std::max(1, Round(os2->yStrikeoutSize * ppem / upem)) : 1;
}

RealFont::~RealFont() {
  if (size_ != nullptr) FT_Done_Size(size_);
}

const Glyph& RealFont::GlyphOf(char16_t c) {
  auto it = glyphs_.find(c);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  FT_Activate_Size(size_);
  // The face is shared by every size: the shear of a slanted font is set for this glyph only.
  FT_Matrix shear{0x10000, 0x3000, 0, 0x10000};  // x += 0.1875 y, about 10.6 degrees
  FT_Set_Transform(face_, slanted_ ? &shear : nullptr, nullptr);
  const bool loaded = FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
  FT_Set_Transform(face_, nullptr, nullptr);
  if (loaded) {
    FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.pitch = (g.width + 7) / 8;
    g.bits.assign(static_cast<size_t>(g.pitch) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y) {
      for (int b = 0; b < g.pitch; ++b) g.bits[static_cast<size_t>(y) * g.pitch + b] = bm.buffer[y * bm.pitch + b];
    }
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  }
  return glyphs_.emplace(c, std::move(g)).first->second;
}

int RealFont::TextWidth(std::u16string_view text) {
  int w = 0;
  // Adds up advances per UTF-16 unit, without kerning.
  for (char16_t c : text) w += Advance(c);
  return w;
}

void RealFont::Metrics(TEXTMETRICW* tm) {
  *tm = TEXTMETRICW{};
  tm->tmHeight = height;
  tm->tmAscent = ascent;
  tm->tmDescent = descent;
  tm->tmInternalLeading = internal_leading;
  tm->tmAveCharWidth = avg_width;
  tm->tmMaxCharWidth = max_width;
  // Weight 0 means the caller did not care, so the weight reported is the normal one.
  tm->tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = lf.lfItalic;
  tm->tmUnderlined = lf.lfUnderline;
  tm->tmStruckOut = lf.lfStrikeOut;
  tm->tmPitchAndFamily = VARIABLE_PITCH;
  tm->tmCharSet = lf.lfCharSet;
}

FontEngine::FontEngine() {
  if (FT_Init_FreeType(&library_) != 0) {
    std::fprintf(stderr, "sim: FreeType could not start\n");
    std::abort();
  }
}

FontEngine::~FontEngine() {
  // The fonts go first because their destructors release sizes that belong to the faces, and the
  // faces must go before the library that made them.
  fonts_.clear();
  for (auto& [path, face] : faces_) FT_Done_Face(face);
  FT_Done_FreeType(library_);
}

FT_Face FontEngine::Face(const std::string& path) {
  auto it = faces_.find(path);
  if (it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  // A failed load is not cached, so a later call tries the file again.
  if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) return nullptr;
  faces_.emplace(path, face);
  return face;
}

FontEngine& FontEngine::Shared() {
  static FontEngine* shared = new FontEngine;  // outlives every machine
  return *shared;
}

RealFont& FontEngine::Realize(const LOGFONTW& lf) {
  const char* package = "";
  std::string path = FontPath(lf, &package);
  std::string key = path + "|" + Key(lf);
  MutexLock lk(mu_);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return *it->second;
  FT_Face face = Face(path);
  if (face == nullptr) {
    std::fprintf(stderr, "sim: font file %s is missing or unreadable; it comes with the Debian package %s "
                 "(scripts/deps.sh installs it)\n", path.c_str(), package);
    std::abort();
  }
  return *fonts_.emplace(key, std::make_unique<RealFont>(face, lf)).first->second;
}

LOGFONTW FontEngine::SystemLogFont() {
  LOGFONTW lf{};
  lf.lfHeight = kSystemHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char16_t name[] = u"System";
  // The array's end lies past its terminator, so the terminator is copied too.
  std::copy(std::begin(name), std::end(name), lf.lfFaceName);
  return lf;
}

}  // namespace sim
