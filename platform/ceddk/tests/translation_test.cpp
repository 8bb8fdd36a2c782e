// Bus address translation as the driver resolves its three ports, with the faults the speaker
// service can inject, and the memory-space path through MmMapIoSpace.
#include <ceddk.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "ceddk/speaker.h"
#include "driver_sequence.h"
#include "testing/harness.h"

namespace {

using ceddk_test::PortAddress;
using ceddk_test::SpeakerPorts;
using sim::testing::Clean;

// Runs the driver's own port lookup under each fault and checks the three results separately, so
// that a fault aimed at 0x42 must leave 0x61 and 0x43 usable.
TEST(Translation, TheDriversPortsUnderEachFault) {
  enum Result { kIoPort, kMapped, kNoAddress };
  struct Case {
    const char* name;
    void (*configure)(sim::Speaker&);
    Result control, count, mode;
  };
  const Case cases[] = {
      {"no faults: unchanged, in I/O space", [](sim::Speaker&) {}, kIoPort, kIoPort, kIoPort},
      {"every translation fails", [](sim::Speaker& s) { s.FailEveryTranslation(true); }, kNoAddress, kNoAddress,
       kNoAddress},
      {"one address fails", [](sim::Speaker& s) { s.FailTranslationOf(0x42); }, kIoPort, kNoAddress, kIoPort},
      {"ports in memory space", [](sim::Speaker& s) { s.ReportPortsInMemorySpace(true); }, kMapped, kMapped, kMapped},
      {"memory space, mapping fails",
       [](sim::Speaker& s) {
         // Both faults are needed, because Resolve calls MmMapIoSpace only when the translation
         // reports memory space.
         s.ReportPortsInMemorySpace(true);
         s.FailMapping(true);
       },
       kNoAddress, kNoAddress, kNoAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      auto& speaker = m.Get<sim::Speaker>();
      c.configure(speaker);
      // The member initialisers do the translating, so the faults must be configured before this
      // object is built.
      SpeakerPorts ports;
      // Failed attempts count too: the expected number is 3 even when every translation fails.
      EXPECT_EQ(speaker.translations(), 3u);
      auto check = [](const PortAddress& p, uint64_t number, Result want) {
        SCOPED_TRACE(number);
        EXPECT_EQ(p.ok, want != kNoAddress);
        if (want == kIoPort) {
          EXPECT_EQ(p.space, 1u);
          EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p.address), number);
        } else if (want == kMapped) {
          EXPECT_EQ(p.space, 0u);
          // Port numbers end at 0xFFFF, so an address from 0x10000 up cannot be confused with one.
          EXPECT_GE(reinterpret_cast<ULONG_PTR>(p.address), 0x10000u) << "a mapping is not a port number";
        }
      };
      check(ports.control, ceddk_test::kControlPort, c.control);
      check(ports.count, ceddk_test::kCountPort, c.count);
      check(ports.mode, ceddk_test::kModePort, c.mode);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Each row spoils one argument of a lookup that otherwise works for port 0x61: the bus type, the
// bus number, the address (0x10000 is one past the last 16-bit port) or the address space.
TEST(Translation, BusesAndAddressesThatDoNotExistFail) {
  struct Case {
    const char* name;
    INTERFACE_TYPE bus;
    ULONG bus_number;
    LONGLONG address;
    ULONG space;
  };
  const Case cases[] = {
      {"PCI bus", PCIBus, 0, 0x61, 1},
      {"second ISA bus", Isa, 1, 0x61, 1},
      {"beyond the last port", Isa, 0, 0x10000, 1},
      {"no such address space", Isa, 0, 0x61, 2},
  };
  auto run = sim::testing::RunVirtual([&](sim::Machine&) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      PHYSICAL_ADDRESS bus, translated;
      bus.QuadPart = c.address;
      // The call takes a pointer to the space and may write through it, so it gets a copy and the
      // const table stays untouched.
      ULONG space = c.space;
      EXPECT_EQ(HalTranslateBusAddress(c.bus, c.bus_number, bus, &space, &translated), FALSE);
    }
    PHYSICAL_ADDRESS bus, translated;
    bus.QuadPart = 0x61;
    // With every other argument valid, a null space pointer must give FALSE as well.
    EXPECT_EQ(HalTranslateBusAddress(Isa, 0, bus, nullptr, &translated), FALSE);
  });
  EXPECT_TRUE(Clean(run));
}

// Follows mappings through their whole life: three are made, a tone is played through them, they
// are released, and then a released address is used again.
TEST(Translation, ATonePlayedThroughMappedPortsSoundsAndUnmappedTokensAreStrays) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    auto& speaker = m.Get<sim::Speaker>();
    speaker.ReportPortsInMemorySpace(true);
    SpeakerPorts ports;
    ASSERT_TRUE(ports.control.ok && ports.count.ok && ports.mode.ok);
    ceddk_test::PlayTone(ports, 1193, 55);
    auto tones = speaker.tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, 1193u);
    EXPECT_EQ(tones[0].length_us, 55000);
    // The seven are two reads and two writes of the control port, one mode write and two count
    // writes.
    EXPECT_EQ(speaker.mapped_accesses(), 7u) << "every access of the tone went through a mapping";
    EXPECT_EQ(speaker.system_control(), sim::SystemControlPort::kInitial);
    EXPECT_EQ(speaker.live_mappings(), 3u);
    for (const PortAddress* p : {&ports.control, &ports.count, &ports.mode}) MmUnmapIoSpace(p->address, 1);
    EXPECT_EQ(speaker.live_mappings(), 0u);
    EXPECT_EQ(speaker.stray_count(), 0u);
    // Once unmapped, the old address must behave like a port nothing answers: it reads 0xFF and
    // adds one stray.
    EXPECT_EQ(READ_PORT_UCHAR(ports.control.address), 0xFF);
    EXPECT_EQ(speaker.stray_count(), 1u);
    // A second unmap of the same address is expected to leave a message in the debug output.
    MmUnmapIoSpace(ports.control.address, 1);
    EXPECT_NE(m.debug().Text().find("MmUnmapIoSpace of an address that is not mapped"), std::string::npos);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
