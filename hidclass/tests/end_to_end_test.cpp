// The touch screen from end to end: the USB stack offers the interface to KRCLASS, which loads
// KRTOUCH for its collection; touches on the panel come out of mouse_event; options written
// through KRU1: reach the controller; unplugging tells the window and frees everything.
#include <windows.h>

#include <gtest/gtest.h>

#include "hid_rig.h"
#include "testing/harness.h"
#include "testing/thread_records.h"
#include "touch_settings.h"

namespace hidtest {
namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;

TEST(EndToEnd, PlugTouchUnplug) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    auto touch = std::make_shared<TouchUsbDevice>();
    uint32_t port = rig.Plug(touch);
    EXPECT_EQ(rig.Devices(), (std::vector<std::u16string>{u"KRM1:", u"HID1:", u"KRU1:"}));
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_ATTACHED, 0x01000001, 0x2A7E0101}}));
    // A tap at the centre of the 800 x 600 screen: down, the reports while touched, lift-off.
    DWORD t0 = GetTickCount();
    touch->Touch(400, 300);
    Sleep(30);
    touch->Lift();
    Sleep(30);
    std::vector<std::string> events = rig.Pointer(t0);
    ASSERT_GE(events.size(), 3u);
    EXPECT_NE(events.front().find(" 8003 ("), std::string::npos) << events.front();
    EXPECT_NE(events.back().find(" 8005 ("), std::string::npos) << events.back();
    unsigned x = 0, y = 0;
    std::sscanf(events.front().substr(events.front().find('(')).c_str(), "(%u,%u)", &x, &y);
    EXPECT_NEAR(x, 32767, 80);
    EXPECT_NEAR(y, 32767, 110);
    // Both drivers' threads raised themselves to priority 1, one level below time-critical.
    EXPECT_EQ(sim::testing::PrioritiesOf(m, "InterruptThreadProc"), std::vector<int>{THREAD_PRIORITY_HIGHEST});
    EXPECT_EQ(sim::testing::PrioritiesOf(m, "ReportThreadProc"), std::vector<int>{THREAD_PRIORITY_HIGHEST});
    // Options written through KRU1: reach the controller as SET_REPORT.
    HANDLE kru = CreateFileW(TEXT("KRU1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DeviceSettingsRecord r{};
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &n, nullptr));
    r.ClickMode = 1;
    ASSERT_TRUE(DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, &r, sizeof r, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(touch->Settings().Bytes()[16], 1);
    t0 = GetTickCount();
    touch->Touch(100, 100);
    Sleep(30);
    touch->Lift();
    Sleep(30);
    for (const std::string& e : rig.Pointer(t0)) EXPECT_NE(e.find(" 8001 ("), std::string::npos) << e;
    CloseHandle(kru);
    rig.Unplug(port);
    EXPECT_EQ(rig.TakeAnnouncements(),
              (std::vector<Announcement>{{WM_TOUCHSCREEN_DETACHED, 0x01000001, 0x2A7E0101}}));
    EXPECT_EQ(rig.Devices(), std::vector<std::u16string>{u"KRM1:"});
    EXPECT_EQ(m.loader().LoadCount("KRCLASS.DLL"), 0);
    EXPECT_EQ(m.loader().LoadCount("KRTOUCH.DLL"), 1);  // KRM1: keeps it
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace hidtest
