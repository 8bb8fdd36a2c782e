// Resources and dialogs from the test resource script: strings, templates, the layout in
// pixels with a picture a user can look at, and the behaviour of modeless dialogs.
#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "gui_test_support.h"
#include "gwes/res_file.h"

namespace {

using gui_test::Expected;
using gui_test::kLparam;
using gui_test::kPosted;
using gui_test::kSent;
using gui_test::kWparam;
using gui_test::RunGui;
using gui_test::Sequence;

HWND Load(HMODULE module, WORD id, HWND owner, DLGPROC proc) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(id), RT_DIALOG);
  EXPECT_NE(res, nullptr);
  auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, res)));
  return CreateDialogIndirectParamW(module, tmpl, owner, proc, 0);
}

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

TEST(Resources, StringsAndTemplatesAreFoundInTheModule) {
  auto run = RunGui([](sim::Machine&) {
    HMODULE module = LoadLibraryW(u"GWTEST.DLL");
    ASSERT_NE(module, nullptr);
    struct Row {
      UINT id;
      int buffer;
      const char16_t* want;
    } rows[] = {
        {101, 256, u"KRPANEL"},
        {102, 256, u"A window class"},
        {117, 256, u"Seventeenth, in the second block"},  // block 117 / 16 + 1 = 8
        {1000, 256, u"Line one\nLine two"},
        {101, 4, u"KRP"},  // cut to the buffer, terminated
        {103, 256, u""},   // absent in a block that exists
        {5000, 256, u""},  // in a block that does not exist
    };
    for (const Row& r : rows) {
      WCHAR buf[256] = {u'x'};
      int n = LoadStringW(module, r.id, buf, r.buffer);
      EXPECT_EQ(std::u16string(buf), r.want) << r.id;
      EXPECT_EQ(n, static_cast<int>(std::u16string(r.want).size())) << r.id;
    }
    const WCHAR* in_module = nullptr;
    EXPECT_EQ(LoadStringW(module, 101, reinterpret_cast<LPWSTR>(&in_module), 0), 7);
    EXPECT_EQ(std::u16string(in_module, 7), u"KRPANEL");
    HRSRC dlg = FindResourceW(module, MAKEINTRESOURCE(104), RT_DIALOG);
    ASSERT_NE(dlg, nullptr);
    EXPECT_GT(SizeofResource(module, dlg), sizeof(DLGTEMPLATE));
    auto* t = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, dlg)));
    EXPECT_EQ(t->cdit, 5);
    EXPECT_EQ(t->cx, 183);
    EXPECT_EQ(t->style & (DS_MODALFRAME | DS_CENTER | WS_CAPTION | DS_SETFONT),
              static_cast<DWORD>(DS_MODALFRAME | DS_CENTER | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCE(199), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);  // ERROR_RESOURCE_NAME_NOT_FOUND
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCE(104), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), 1813u);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(104), RT_DIALOG), nullptr);
    FreeLibrary(module);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Resources, AResFileThatEndsInsideAnEntryIsRefused) {
  // The empty entry that opens every .res file, then one that claims more data than there is.
  const uint8_t bytes[] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 5, 0, 0xFF, 0xFF, 1, 0};
  std::vector<sim::ResourceEntry> entries;
  const kr::Status parsed = sim::ParseResFile(bytes, sizeof bytes, &entries);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(entries.empty());
  EXPECT_NE(parsed.error().message.find("offset 32"), std::string::npos) << parsed.error().message;
}

// Dialog 104 on an 800 x 600 screen without a task bar. The 8-point System font (Tahoma, CE's)
// gives base units of 6 x 13 pixels: x dialog units times 6/4 and y units times 13/8, rounded.
// The client area is 183 x 174 units = 275 x 283 pixels; the window adds a frame of 3 on each side
// and a caption of 20: 281 x 309, centred at (259, 145), with its client area at (262, 168).
TEST(DialogLayout, ControlsStandAtTheirRectanglesInPixels) {
  auto run = RunGui([](sim::Machine&) {
    HMODULE module = LoadLibraryW(u"GWTEST.DLL");
    ASSERT_NE(module, nullptr);
    HWND dlg = Load(module, 104, nullptr, QuietProc);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    gui_test::Pump();
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
    struct Row {
      int id;  // 0: the dialog itself
      RECT want;
    } rows[] = {
        {0, {259, 145, 540, 454}},
        {1001, {273, 194, 525, 400}},  // (7, 16, 168, 127) units
        {1002, {271, 407, 351, 438}},  // (6, 147, 53, 19)
        {1003, {358, 407, 438, 438}},  // (64, 147, 53, 19)
        {1004, {445, 407, 525, 438}},  // (122, 147, 53, 19)
    };
    for (const Row& r : rows) {
      RECT got = gui_test::ScreenRect(r.id == 0 ? dlg : GetDlgItem(dlg, r.id));
      EXPECT_TRUE(EqualRect(&got, &r.want)) << r.id << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
    struct Probe {
      int x, y;
      COLORREF want;
      const char* what;
    } probes[] = {
        {259, 145, RGB(223, 223, 223), "the frame's outer light line"},
        {539, 453, RGB(0, 0, 0), "the frame's outer dark line"},
        {300, 150, RGB(0, 0, 128), "the active caption"},
        {265, 405, RGB(192, 192, 192), "the dialog's background"},
        {273, 194, RGB(0, 0, 0), "the list's border"},
        {400, 300, RGB(255, 255, 255), "the list's inside"},
        {445, 407, RGB(0, 0, 0), "the default button's outer line"},
        {446, 408, RGB(223, 223, 223), "the default button's raised edge"},
        {271, 407, RGB(223, 223, 223), "an ordinary button's raised edge"},
        {258, 300, RGB(0, 128, 128), "the desktop beside the dialog"},
    };
    for (const Probe& p : probes) EXPECT_EQ(gui_test::Px(p.x, p.y), p.want) << p.what;
    // The picture, for a person to look at.
    std::string error;
    const std::filesystem::path png = gui_test::SaveTestPicture("", &error);
    ASSERT_FALSE(png.empty()) << error;
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    DestroyWindow(dlg);
    FreeLibrary(module);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// What a dialog procedure sees: WM_INITDIALOG with the first tab stop, then commands.
std::vector<std::pair<UINT, WPARAM>>* g_seen;
INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG || msg == WM_COMMAND) g_seen->push_back({msg, wp});
  if (msg == WM_COMMAND && LOWORD(wp) == 1004) DestroyWindow(dlg);
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(Dialogs, InitDialogFocusCommandsFromControlsAndDestroy) {
  auto run = RunGui([](sim::Machine&) {
    std::vector<std::pair<UINT, WPARAM>> seen;
    g_seen = &seen;
    HMODULE module = LoadLibraryW(u"GWTEST.DLL");
    HWND dlg = Load(module, 104, nullptr, RecordingProc);
    ASSERT_NE(dlg, nullptr);
    HWND list = GetDlgItem(dlg, 1001);
    HWND exit = GetDlgItem(dlg, 1004);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(UINT{WM_INITDIALOG}, reinterpret_cast<WPARAM>(list)));
    EXPECT_FALSE(IsWindowVisible(dlg));  // not visible in the template: created hidden
    EXPECT_EQ(GetFocus(), nullptr);      // the focus waits for the dialog to be activated
    Sequence seq;
    seq.Name(dlg, "dlg");
    seq.Name(list, "list");
    seq.Name(exit, "exit");
    SetForegroundWindow(dlg);
    ShowWindow(dlg, SW_SHOW);
    EnableWindow(dlg, TRUE);
    EXPECT_TRUE(seq.Matches({
        {"dlg", WM_ACTIVATE, kSent | kWparam, WA_ACTIVE},
        {"list", WM_SETFOCUS, kSent},
        {"dlg", WM_COMMAND, kSent | kWparam | kLparam, MAKELONG(1001, LBN_SETFOCUS), reinterpret_cast<LPARAM>(list)},
        {"dlg", WM_SHOWWINDOW, kSent | kWparam, TRUE},
    }));
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(SendDlgItemMessageW(dlg, 1001, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"KRU1: one")), 0);
    EXPECT_TRUE(SetDlgItemTextW(dlg, 1002, u"&Calibrate"));
    WCHAR text[32];
    GetDlgItemTextW(dlg, 1002, text, 32);
    EXPECT_EQ(std::u16string(text), u"&Calibrate");
    gui_test::Pump();
    seq.Clear();
    POINT p = gui_test::Centre(exit);
    gui_test::ClickAt(p.x, p.y);
    EXPECT_TRUE(seq.Matches({
        {"exit", WM_MOUSEMOVE, kPosted},
        {"exit", WM_LBUTTONDOWN, kPosted},
        {"list", WM_KILLFOCUS, kSent},
        {"dlg", WM_COMMAND, kSent | kWparam, MAKELONG(1001, LBN_KILLFOCUS)},
        {"exit", WM_SETFOCUS, kSent},
        {"exit", WM_LBUTTONUP, kPosted},
        {"dlg", WM_COMMAND, kSent | kWparam | kLparam, MAKELONG(1004, BN_CLICKED), reinterpret_cast<LPARAM>(exit)},
        {"dlg", WM_ACTIVATE, kSent | kWparam, WA_INACTIVE},  // DestroyWindow in the command
        {"exit", WM_KILLFOCUS, kSent},
        {"dlg", WM_DESTROY, kSent},
        {"list", WM_DESTROY, kSent},
        {"exit", WM_DESTROY, kSent},
    }));
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(list));
    FreeLibrary(module);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

INT_PTR CALLBACK DestroyingProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) DestroyWindow(dlg);
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(Dialogs, RadioButtonsCheckBoxesAndAnExtendedTemplate) {
  auto run = RunGui([](sim::Machine&) {
    HMODULE module = LoadLibraryW(u"GWTEST.DLL");
    // Without the bar classes the track bar of the template cannot be made, nor the dialog.
    EXPECT_EQ(Load(module, 105, nullptr, QuietProc), nullptr);
    INITCOMMONCONTROLSEX bad{4, ICC_BAR_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&bad));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    EXPECT_TRUE(InitCommonControlsEx(&icc));  // again: still fine
    EXPECT_EQ(Load(module, 105, nullptr, DestroyingProc), nullptr);  // gone during WM_INITDIALOG
    HWND dlg = Load(module, 105, nullptr, QuietProc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, 2008), GWL_EXSTYLE) & WS_EX_STATICEDGE, WS_EX_STATICEDGE);
    CheckRadioButton(dlg, 2004, 2007, 2006);
    struct Row {
      int id;
      UINT want;
    } rows[] = {{2004, BST_UNCHECKED}, {2005, BST_UNCHECKED}, {2006, BST_CHECKED}, {2007, BST_UNCHECKED}};
    for (const Row& r : rows) EXPECT_EQ(IsDlgButtonChecked(dlg, r.id), r.want) << r.id;
    SendDlgItemMessageW(dlg, 2003, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendDlgItemMessageW(dlg, 2003, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(dlg, 2000, BM_GETCHECK, 0, 0), 0);  // a push button has no check
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 2001)));
    ShowWindow(dlg, SW_SHOW);
    gui_test::Pump();
    std::string error;
    EXPECT_FALSE(gui_test::SaveTestPicture("", &error).empty()) << error;
    DestroyWindow(dlg);
    FreeLibrary(module);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
