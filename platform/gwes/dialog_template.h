// Dialog templates in memory: DLGTEMPLATE (a DIALOG statement) and DLGTEMPLATEEX (DIALOGEX).
//
//   DLGTEMPLATE     style, exStyle, cdit, x, y, cx, cy, menu, class, title,
//                   [DS_SETFONT: WORD point size, face name]
//   DLGITEMTEMPLATE style, exStyle, x, y, cx, cy, WORD id, class, title, WORD extra, extra bytes
//   DLGTEMPLATEEX   WORD 1, WORD 0xFFFF, helpID, exStyle, style, cDlgItems, x, y, cx, cy, menu,
//                   class, title, [DS_SETFONT: WORD points, WORD weight, BYTE italic, BYTE charset,
//                   face name]
//   its items       helpID, exStyle, style, x, y, cx, cy, DWORD id, class, title, WORD extra, bytes
// Menu, class and title are each 0x0000 (none), 0xFFFF and a WORD ordinal, or a NUL-terminated
// UTF-16 string; every item starts at a DWORD boundary from the template's start. Control class
// ordinals: 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox, 0x84 ScrollBar, 0x85 ComboBox.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sim {

struct DialogItem {
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD id = 0;
  std::u16string class_name;  // ordinals become their class's name
  std::u16string text;        // empty when the title is an ordinal (an icon's resource)
  const BYTE* extra = nullptr;
  WORD extra_size = 0;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string class_name;
  std::u16string title;
  WORD point_size = 0;  // with DS_SETFONT
  WORD weight = FW_NORMAL;
  BYTE italic = 0;
  BYTE charset = DEFAULT_CHARSET;
  std::u16string face;
  std::vector<DialogItem> items;
};

DialogTemplate ParseDialogTemplate(const void* tmpl);

}  // namespace sim
