/*
 * Turns a dialog template in memory into a DialogTemplate, reading it front to back through one
 * cursor. The first two words decide between the plain and the extended layout, and that choice
 * then steers the header, the font block and each item. Every read moves the cursor on, so the
 * reads must stay in the layout's order, even for values that are dropped.
 */
#include "dialog_template.h"

#include <cstring>

namespace sim {
namespace {

struct Cursor {
  const BYTE* base;
  size_t at = 0;

  WORD U16() {
    WORD v;
    // Fields may lie at addresses not aligned for their type, so they are copied out rather than
    // read through a cast pointer.
    std::memcpy(&v, base + at, 2);
    at += 2;
    return v;
  }
  DWORD U32() {
    DWORD v;
    std::memcpy(&v, base + at, 4);
    at += 4;
    return v;
  }
  short S16() { return static_cast<short>(U16()); }
  BYTE U8() { return base[at++]; }
  // Rounds the offset, not the address, up to a multiple of 4: 45 becomes 48, and 48 stays.
  void AlignDword() { at = (at + 3) & ~size_t{3}; }
  std::u16string String() {
    std::u16string s;
    for (WORD c = U16(); c != 0; c = U16()) s += static_cast<char16_t>(c);
    return s;
  }
  // A menu, class or title: none, an ordinal, or a string.
  std::u16string NameOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    WORD first = U16();
    if (first == 0) return u"";
    if (first == 0xFFFF) {
      *ordinal = U16();
      return u"";
    }
    // The word just read was the string's first character, so it is given back before String
    // reads.
    at -= 2;
    return String();
  }
};

std::u16string ClassOfOrdinal(WORD ordinal) {
  switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return u"";
  }
}

}  // namespace

DialogTemplate ParseDialogTemplate(const void* tmpl) {
  DialogTemplate t;
  Cursor c{static_cast<const BYTE*>(tmpl)};
  WORD count;
  t.extended = c.U16() == 1 && c.U16() == 0xFFFF;
  // The test consumed one or two words, which in a plain template belong to the style.
  c.at = 0;
  if (t.extended) {
    c.at = 8;  // dlgVer, signature, helpID
    t.ex_style = c.U32();
    t.style = c.U32();
  } else {
    t.style = c.U32();
    t.ex_style = c.U32();
  }
  count = c.U16();
  t.x = c.S16(), t.y = c.S16(), t.cx = c.S16(), t.cy = c.S16();
  WORD ordinal;
  c.NameOrOrdinal(&ordinal);  // the menu: dialogs on this platform have none
  t.class_name = c.NameOrOrdinal(&ordinal);
  t.title = c.NameOrOrdinal(&ordinal);
  if (t.style & DS_SETFONT) {
    t.point_size = c.U16();
    if (t.extended) {
      t.weight = c.U16();
      t.italic = c.U8();
      t.charset = c.U8();
    }
    t.face = c.String();
  }
  for (WORD i = 0; i < count; ++i) {
    c.AlignDword();
    DialogItem item;
    if (t.extended) {
      c.U32();  // helpID
      item.ex_style = c.U32();
      item.style = c.U32();
    } else {
      item.style = c.U32();
      item.ex_style = c.U32();
    }
    item.x = c.S16(), item.y = c.S16(), item.cx = c.S16(), item.cy = c.S16();
    item.id = t.extended ? c.U32() : c.U16();
    item.class_name = c.NameOrOrdinal(&ordinal);
    // An ordinal outside the table leaves the class name empty.
    if (item.class_name.empty()) item.class_name = ClassOfOrdinal(ordinal);
    item.text = c.NameOrOrdinal(&ordinal);
    item.extra_size = c.U16();
    // Points into the template itself, so the template must outlive the parsed items that use it.
    item.extra = item.extra_size > 0 ? c.base + c.at : nullptr;
    c.at += item.extra_size;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace sim
