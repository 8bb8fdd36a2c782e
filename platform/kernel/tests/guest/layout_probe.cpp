// The target compiler's layouts of the records of layout_list.h: one 32-bit value per entry, in
// the list's order and then 0xFFFFFFFF, as the only data of the object file's .rdata section, which the build copies
// out (read_layouts.cmake) for the machine's test to compare its own layouts with.
#include <windows.h>

#include <commctrl.h>
#include <devload.h>
#include <hidparse.h>
#include <ndis.h>
#include <stddef.h>
#include <usbdi.h>

#include "hid_client.h"
#include "touch_settings.h"

// LARGE_INTEGER's alignment in a record, which the two compilers' ABIs could give differently.
struct LargeIntegerAfterByte {
  BYTE before;
  LARGE_INTEGER value;
};

#define KR_LAYOUT_SIZE(T) sizeof(T),
#define KR_LAYOUT_FIELD(T, f) offsetof(T, f),
#define KR_LAYOUT_FITS(T) sizeof(T),
extern "C" {
extern const DWORD kr_layouts[];
const DWORD kr_layouts[] = {
#include "layout_list.h"
    0xFFFFFFFFu  // the end: the section is padded after it
};
}
