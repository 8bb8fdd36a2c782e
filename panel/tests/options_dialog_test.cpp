// The options dialog: what it shows of the record, what it writes and when, how Apply follows the
// edits, the failures, and that a change reaches the driver's behaviour.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gwes/gwes.h"
#include "kernel/text.h"
#include "panel_rig.h"
#include "process/processes.h"

namespace paneltest {
namespace {

std::string Text(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return sim::ToUtf8(text);
}

LRESULT Ask(HWND dialog, int id, UINT msg) { return SendDlgItemMessageW(dialog, id, msg, 0, 0); }

bool ApplyEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, 2001)) != FALSE; }

// What the dialog shows, in one line: check box, the three combo selections, the checked radio
// button, the track bars' positions and the labels.
std::string Shown(HWND d) {
  int radio = 0;
  for (int id = 2004; id <= 2007; ++id) {
    if (Ask(d, id, BM_GETCHECK) == BST_CHECKED) radio = id;
  }
  return "check " + std::to_string(Ask(d, 2003, BM_GETCHECK)) + ", combos " + std::to_string(Ask(d, 1006, CB_GETCURSEL)) +
         " " + std::to_string(Ask(d, 1007, CB_GETCURSEL)) + " " + std::to_string(Ask(d, 1008, CB_GETCURSEL)) +
         ", radio " + std::to_string(radio) + ", bars " + std::to_string(Ask(d, 2008, TBM_GETPOS)) + " " +
         std::to_string(Ask(d, 2009, TBM_GETPOS)) + ", labels " + Text(d, 1011) + " " + Text(d, 1012);
}

void Exit(PanelRig& rig) {
  ASSERT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
  rig.ClickControl(rig.MainDialog(), 1004);
  EXPECT_EQ(rig.WaitExit(), 0u);
  ASSERT_TRUE(rig.End().has_value());
  EXPECT_TRUE(rig.End()->left_behind.empty()) << ::testing::PrintToString(rig.End()->left_behind);
}

// The bytes of two records that differ, as "offset:old>new".
std::string Changes(const DeviceSettingsRecord& a, const DeviceSettingsRecord& b) {
  std::string out;
  auto* pa = reinterpret_cast<const uint8_t*>(&a);
  auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (int i = 2; i < 28; ++i) {  // the live touch fields (28 on) are the controller's
    if (pa[i] != pb[i]) out += (out.empty() ? "" : " ") + std::to_string(i) + ":" + std::to_string(pa[i]) + ">" +
                               std::to_string(pb[i]);
  }
  return out;
}

TEST(OptionsDialog, OpensWithTheRecordAndClosingWithoutChangesWritesNothing) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    for (int close_with : {2000, 2002}) {  // Cancel, then OK
      HWND d = rig.OpenOptions();
      ASSERT_NE(d, nullptr);
      // The factory record: emulation on, 1.0 s both ways, notify on, no sound, 2468, 16 ms.
      EXPECT_EQ(Shown(d), "check 1, combos 1 1 1, radio 2004, bars 2468 16, labels 2468 16");
      EXPECT_FALSE(ApplyEnabled(d));
      EXPECT_EQ(GetActiveWindow(), d);
      rig.ClickControl(d, close_with);
      ASSERT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
      EXPECT_EQ(rig.OptionsDialog(), nullptr);
    }
    EXPECT_TRUE(rig.Writes(screen).empty());
    EXPECT_TRUE(rig.Boxes().empty());
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(OptionsDialog, AChangeIsAppliedWholeAndTheDriverActsOnIt) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    DeviceSettingsRecord before = rig.Record(screen);
    HWND d = rig.OpenOptions();
    ASSERT_NE(d, nullptr);
    rig.ClickControl(d, 2007);  // " Both touch down and lift off"
    EXPECT_TRUE(ApplyEnabled(d));
    rig.ClickControl(d, 2001);  // Apply
    std::vector<RecordWrite> writes = rig.Writes(screen);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Changes(before, writes[0].record), "23:1>4");
    EXPECT_FALSE(ApplyEnabled(d));
    // Heard on the next touch: the feedback tone at touch-down and at lift-off.
    int64_t since = rig.NowUs();
    rig.Tap(screen, 700, 500);
    EXPECT_EQ(rig.Tones(since), (std::vector<std::string>{"2468 16ms", "2468 16ms"}));
    // A time from the toggle-on list, then OK writes it and closes.
    rig.ChooseFromCombo(d, 1006, 4);  // "2.5"
    EXPECT_EQ(Text(d, 1006), "");     // (a combo box has no window text of its own)
    EXPECT_EQ(Ask(d, 1006, CB_GETCURSEL), 4);
    EXPECT_TRUE(ApplyEnabled(d));
    rig.ClickControl(d, 2002);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    writes = rig.Writes(screen);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Changes(before, writes[1].record), "19:1>4 23:1>4");
    // Unchecking the emulation clears both of its bytes.
    d = rig.OpenOptions();
    rig.ClickControl(d, 2003);
    rig.ClickControl(d, 2002);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    writes = rig.Writes(screen);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Changes(writes[1].record, writes[2].record), "17:1>0 18:1>0");
    EXPECT_TRUE(rig.Boxes().empty());
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(OptionsDialog, ApplyFollowsWhetherTheCopiesDifferNotTheHistoryOfChanges) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    HWND d = rig.OpenOptions();
    ASSERT_NE(d, nullptr);
    RECT bar;
    GetWindowRect(GetDlgItem(d, 2008), &bar);
    // The thumb of 2468 on a channel from 8 to width - 8 of 500..5000.
    int thumb = bar.left + 2 + 8 + (2468 - 500) * (bar.right - bar.left - 4 - 16) / 4500;
    rig.Click(thumb, bar.top + 2 + 10);  // focuses the track bar without moving it
    EXPECT_EQ(Text(d, 1011), "2468");
    rig.Key(VK_RIGHT);
    EXPECT_EQ(Text(d, 1011), "2469");
    EXPECT_TRUE(ApplyEnabled(d));
    rig.Key(VK_LEFT);
    EXPECT_EQ(Text(d, 1011), "2468");
    EXPECT_FALSE(ApplyEnabled(d));
    rig.Key(VK_END);
    EXPECT_EQ(Text(d, 1011), "5000");
    // Choosing the entry that is already selected changes nothing.
    rig.ChooseFromCombo(d, 1008, 1);
    EXPECT_TRUE(ApplyEnabled(d));
    rig.ClickControl(d, 2000);  // Cancel: no question, nothing written
    ASSERT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    EXPECT_TRUE(rig.Writes(screen).empty());
    d = rig.OpenOptions();  // read again
    EXPECT_EQ(Shown(d), "check 1, combos 1 1 1, radio 2004, bars 2468 16, labels 2468 16");
    rig.ClickControl(d, 2000);
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Values from the device that no control can show: they stay until the user changes them, and the
// reference copy's normalised bytes 17 and 23 show the record as modified from the first
// notification of a control on.
TEST(OptionsDialog, ValuesOutsideTheControlsRangesStayAsTheDeviceHasThem) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    screen.device->SetField("FeedbackTone", 9000);
    screen.device->SetField("FeedbackDuration", 5);
    screen.device->SetField("ToggleOnTime", 12);
    screen.device->SetField("NotifyMode", 2);
    screen.device->SetField("FeedbackSound", 0);
    screen.device->SetField("AutoRightButtonMirror", 0);
    rig.Start();
    DeviceSettingsRecord before = rig.Record(screen);
    HWND d = rig.OpenOptions();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Shown(d), "check 1, combos -1 1 -1, radio 2004, bars 5000 10, labels 9000 5");
    EXPECT_FALSE(ApplyEnabled(d));
    rig.ChooseFromCombo(d, 1007, 1);  // the entry it had: a notification all the same
    EXPECT_TRUE(ApplyEnabled(d));
    rig.ClickControl(d, 2001);
    std::vector<RecordWrite> writes = rig.Writes(screen);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Changes(before, writes[0].record), "");  // the device's own values go back
    EXPECT_FALSE(ApplyEnabled(d));  // the written copy is the reference now
    rig.ClickControl(d, 2000);
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Record bytes at the ends of the controls' ranges and one past them: the lists' last entries and
// the first index beyond (no selection), the last radio button and the value past it (no sound),
// the track bars' ends and the values past them up to a word's top (the thumb at the end, the
// label as read, an unsigned number).
TEST(OptionsDialog, RecordValuesAtTheEndsOfTheControlsRangesAndPastThem) {
  struct Row {
    const char* name;
    uint64_t toggle_on, toggle_off, notify, sound, tone, duration;
    const char* shown;
  } rows[] = {
      {"the last of each", 9, 9, 1, 4, 5000, 50, "check 1, combos 9 9 1, radio 2007, bars 5000 50, labels 5000 50"},
      {"the first of each", 0, 0, 0, 1, 500, 10, "check 1, combos 0 0 0, radio 2004, bars 500 10, labels 500 10"},
      {"one past the last", 10, 10, 2, 5, 5001, 51,
       "check 1, combos -1 -1 -1, radio 2004, bars 5000 50, labels 5001 51"},
      {"one before the first", 0, 0, 0, 0, 499, 9, "check 1, combos 0 0 0, radio 2004, bars 500 10, labels 499 9"},
      {"a byte's and a word's top", 255, 255, 255, 255, 65535, 65535,
       "check 1, combos -1 -1 -1, radio 2004, bars 5000 50, labels 65535 65535"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug();
      screen.device->SetField("AutoRightButton", 1);
      screen.device->SetField("AutoRightButtonMirror", 1);
      screen.device->SetField("ToggleOnTime", row.toggle_on);
      screen.device->SetField("ToggleOffTime", row.toggle_off);
      screen.device->SetField("NotifyMode", row.notify);
      screen.device->SetField("FeedbackSound", row.sound);
      screen.device->SetField("FeedbackTone", row.tone);
      screen.device->SetField("FeedbackDuration", row.duration);
      rig.Start();
      HWND d = rig.OpenOptions();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(Shown(d), row.shown);
      rig.ClickControl(d, 2000);
      EXPECT_TRUE(rig.Writes(screen).empty());
      Exit(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

TEST(OptionsDialog, AWriteThatFailsShowsBothMessagesAndKeepsTheDialog) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    HWND d = rig.OpenOptions();
    ASSERT_NE(d, nullptr);
    rig.ClickControl(d, 2005);
    rig.Unplug(screen);
    for (int button : {2001, 2002}) {  // Apply, then OK
      size_t from = rig.Boxes().size();
      rig.ClickControl(d, button);
      ASSERT_TRUE(rig.WaitForBox());
      rig.AnswerBox();
      ASSERT_TRUE(rig.WaitForBox());
      std::optional<sim::MessageBoxRecord> second = rig.OpenBox();
      rig.AnswerBox();
      std::vector<std::string> texts = rig.BoxTexts(from);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0], "Error: Fail to rending current calibration data");
      EXPECT_EQ(texts[1].rfind("Error: Fail to save options to device, error = ", 0), 0u) << texts[1];
      EXPECT_EQ(second->owner, d);  // owned by the active window
      EXPECT_EQ(rig.OptionsDialog(), d);
      EXPECT_TRUE(ApplyEnabled(d));
    }
    rig.ClickControl(d, 2000);
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Every failure while the dialog opens tells, closes the dialog and brings the main dialog back
// once, and leaves what was there before: no handle of the device and no copy left to the
// program, so that a second opening starts afresh.
TEST(OptionsDialog, AFailureWhileOpeningTellsClosesItAndBringsTheMainDialogBack) {
  struct Row {
    const char* name;
    std::vector<std::string> messages;  // beginnings
    bool unplugged = false;             // the selected touch screen went before Options
  } rows[] = {
      {"the device cannot be opened", {"Error: Fail to open KIRNO device (KRU1:), error = 2"}, true},
      {"the record cannot be read", {"Error: Fail to rending current calibration data",
                                     "Error: Fail to read options from device, error = "}},
      {"the first copy cannot be allocated", {"Error: Fail to alloc buffer(1), error = 8"}},
      {"the second copy cannot be allocated", {"Error: Fail to alloc buffer(2), error = 8"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug();
      rig.Start();
      rig.SelectLine(0);
      if (row.unplugged) rig.Unplug(screen);
      const size_t handles = rig.machine().ownership().HandlesOf(rig.process()).size();
      const size_t blocks = rig.machine().heap().live_count();
      int shows = 0;  // WM_SHOWMAINDIALOG posted to the main window
      rig.machine().Get<sim::Gwes>().SetPostHook([&](const sim::PostedMessage& p) {
        shows += p.hwnd == rig.MainWindow() && p.msg == 0x8401;
      });
      if (row.messages.size() == 2) rig.FailRequests(screen, 1);
      if (row.messages[0].find("(1)") != std::string::npos) rig.machine().faults().FailNth(sim::FaultKind::kAllocation, 1);
      if (row.messages[0].find("(2)") != std::string::npos) rig.machine().faults().FailNth(sim::FaultKind::kAllocation, 2);
      rig.ClickControl(rig.MainDialog(), 1003);
      for (size_t i = 0; i < row.messages.size(); ++i) {
        ASSERT_TRUE(rig.WaitForBox());
        rig.AnswerBox();
      }
      std::vector<std::string> texts = rig.BoxTexts();
      ASSERT_EQ(texts.size(), row.messages.size()) << ::testing::PrintToString(texts);
      for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind(row.messages[i], 0), 0u) << texts[i];
      EXPECT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
      rig.Settle();
      rig.machine().Get<sim::Gwes>().SetPostHook(nullptr);
      EXPECT_EQ(shows, 1) << "the main dialog is asked back once";
      EXPECT_EQ(rig.OptionsDialog(), nullptr);
      EXPECT_EQ(GetActiveWindow(), rig.MainDialog());
      EXPECT_EQ(rig.machine().ownership().HandlesOf(rig.process()).size(), handles) << "the device is closed";
      EXPECT_EQ(rig.machine().heap().live_count(), blocks) << "the copies are freed";
      if (!row.unplugged) {  // a second opening works with fresh copies
        HWND d = rig.OpenOptions();
        ASSERT_NE(d, nullptr);
        rig.ClickControl(d, 2000);
        EXPECT_TRUE(rig.Writes(screen).empty());
      }
      Exit(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The program ends while the dialog is open (a quit, as the system sends at shutdown): the
// dialog's device is closed and its two copies freed, so that nothing is left behind.
TEST(OptionsDialog, TheProgramsEndWithTheDialogOpenReleasesItsDeviceAndCopies) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    HWND d = rig.OpenOptions();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(PostThreadMessageW(rig.machine().Get<sim::Processes>().MainThreadId(rig.process()), WM_QUIT, 0, 0));
    EXPECT_EQ(rig.WaitExit(), 0u);
    ASSERT_TRUE(rig.End().has_value());
    EXPECT_TRUE(rig.End()->left_behind.empty()) << ::testing::PrintToString(rig.End()->left_behind);
    EXPECT_TRUE(rig.Writes(screen).empty());
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
