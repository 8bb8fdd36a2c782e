// What a person can read on the screen and point at: the texts of the visible controls (buttons,
// check boxes, static texts, group boxes, a combo box's selected entry), the lines of the visible
// list boxes (a combo box's dropped list included), and so the buttons of the message boxes. Each
// comes with the screen pixel at the centre of its visible part, where a click or a finger would
// land on it. Texts drawn with GDI onto a window (the calibration screen's buttons) are pixels, not
// controls, and are not found here. Texts are read as a person reads them: without the spaces
// around them (" Right Button " reads "Right Button").
//
// Visible means: the control and all its parents are shown, the centre lies on the screen, and
// at the centre no other window covers it (a click there reaches the control, or, for a control
// that lets the pointer through such as a group box, its own dialog). Controls show their text
// without the mnemonic ampersands ("&Options" reads "Options", "&&" reads "&"); list lines are
// shown as they are.
//
// Reading a list box's lines or a combo box's entry sends it messages (LB_GETTEXT, CB_GETLBTEXT),
// which its thread answers when it next looks at its queue; call from a thread of the machine.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct VisibleText {
  HWND control = nullptr;   // the control, or the list box that shows the line
  HWND top_level = nullptr;  // the dialog or message box it belongs to
  std::u16string text;      // as shown, trimmed: without mnemonic ampersands for controls
  int line = -1;            // the line of a list box, -1 for a control's own text
  POINT centre{};           // screen pixel at the centre of its visible part
};

// Every visible text: the top-level windows from the top of the z-order down, and in each one its
// controls depth first in creation order (a dialog's controls in template order), a list box's
// lines from its top one down.
std::vector<VisibleText> VisibleTexts();

// The first of VisibleTexts() whose text begins with `prefix` (letter case counts); nullopt when
// none does or the prefix is empty.
std::optional<VisibleText> FindVisibleText(std::u16string_view prefix);

// A control's text as it is shown: a single '&' (the mnemonic mark) dropped, "&&" read as "&".
std::u16string WithoutMnemonics(std::u16string_view text);

}  // namespace sim
