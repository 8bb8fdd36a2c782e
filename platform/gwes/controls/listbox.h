// What the list box shares with the combo box, whose drop-down list is a list box of class
// "ComboLBox" (the same procedure, working for its combo box instead of a parent).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "controls.h"

namespace sim {

struct ListState : ControlState {
  std::vector<std::u16string> items;
  std::vector<LPARAM> data;  // LB_SETITEMDATA, one per item
  int sel = -1;              // the selected item, -1 for none
  int top = 0;               // the first item shown
  int item_height = 0;
  bool sorted = false;
  bool notify = false;
  bool wants_vscroll = false;  // WS_VSCROLL was asked for: the bar shows when the items overflow
  bool focused = false;
  bool tracking = false;       // a press in the list is under way
  HWND combo = nullptr;        // the combo box this list drops down for
};

// The list box's sorting order (LBS_SORT, CBS_SORT): letter case ignored, and spaces and
// punctuation before digits before letters, so "KRU1: a" < "KRU10: a" < "KRU2: a".
int CollateCompare(std::u16string_view a, std::u16string_view b);
// LB_FINDSTRING's match: the item begins with the text, letter case ignored.
bool StartsWithIgnoringCase(std::u16string_view item, std::u16string_view prefix);

// The drop-down list tells its combo box that an item was clicked (ok) or that it was dismissed.
void ComboListDone(HWND combo, bool ok);

}  // namespace sim
