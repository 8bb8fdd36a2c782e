// The stack's information records, built from configuration descriptors as devices send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb/device_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Descriptors, byte by byte.
const Bytes kConfig = {9, 2, 0, 0, 1, 1, 0, 0xA0, 50};   // wTotalLength is not looked at
// The fifth byte announces one endpoint whether or not one follows, which lets the cases below
// leave it out.
const Bytes kInterface0 = {9, 4, 0, 0, 1, 3, 1, 1, 0};   // interface 0: HID, boot keyboard, 1 endpoint
const Bytes kInterface1 = {9, 4, 1, 0, 1, 3, 0, 0, 0};   // interface 1: HID, 1 endpoint
const Bytes kHid = {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 63, 0};  // HID descriptor: report descriptor of 63 bytes
const Bytes kEndpoint81 = {7, 5, 0x81, 3, 8, 0, 10};     // interrupt IN 0x81, 8 bytes, 10 ms
const Bytes kEndpoint82 = {7, 5, 0x82, 3, 16, 0, 1};     // interrupt IN 0x82, 16 bytes, 1 ms
const Bytes kVendor = {4, 0x41, 0xAA, 0xBB};             // a class-specific descriptor of 4 bytes

// Concatenates the parts in the order given and adjusts nothing, so a case reads like the byte
// stream a device sends, and a cut-off part stays cut off.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What one interface record holds, compared as a whole.
struct Shape {
  uint8_t number;
  // Counts the endpoints found, not those announced: where kInterface0 announces one and none
  // follows, the record must say 0.
  uint8_t endpoints;
  // Bytes between the interface descriptor and its first endpoint; those that follow the endpoint
  // count for the endpoint instead.
  size_t interface_extra;
  size_t first_endpoint_extra;
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> Shapes(const sim::usb::DeviceInfo& info) {
  std::vector<Shape> shapes;
  for (const USB_INTERFACE& i : info.interfaces()) {
    // The pointer is tested first because an interface may end up without endpoints; its record
    // then shows 0 here.
    size_t endpoint_extra = i.lpEndpoints != nullptr ? i.lpEndpoints[0].cbExtra : 0;
    shapes.push_back({i.Descriptor.bInterfaceNumber, i.Descriptor.bNumEndpoints, i.cbExtra, endpoint_extra});
  }
  return shapes;
}

struct Case {
  const char* name;
  Bytes configuration;
  std::vector<Shape> interfaces;
  // Bytes between the configuration descriptor and the first interface: 4 when kVendor stands
  // there.
  size_t configuration_extra;
};

TEST(DeviceInfo, SplitsDescriptorsIntoInterfacesEndpointsAndExtraBytes) {
  // Two class descriptors in a row add up, 9 + 4 = 13. The cut-off {7, 5, 0x81} claims 7 bytes
  // with 3 left, so it yields neither an endpoint nor extra bytes. {0, 5} gives no step to a next
  // descriptor, so the valid endpoint behind it is not reached.
  const Case cases[] = {
      {"HID descriptor after the interface", Join({kConfig, kInterface0, kHid, kEndpoint81}), {{0, 1, 9, 0}}, 0},
      {"HID descriptor after the endpoint", Join({kConfig, kInterface0, kEndpoint81, kHid}), {{0, 1, 0, 9}}, 0},
      {"two class descriptors in a row are one run", Join({kConfig, kInterface0, kHid, kVendor, kEndpoint81}),
       {{0, 1, 13, 0}}, 0},
      {"an announced endpoint that is missing", Join({kConfig, kInterface0, kHid}), {{0, 0, 9, 0}}, 0},
      {"two interfaces, bytes before the first", Join({kConfig, kVendor, kInterface0, kHid, kEndpoint81, kInterface1,
                                                       kHid, kEndpoint82}),
       {{0, 1, 9, 0}, {1, 1, 9, 0}}, 4},
      {"a descriptor running past the end is dropped", Join({kConfig, kInterface0, kHid, {7, 5, 0x81}}), {{0, 0, 9, 0}},
       0},
      {"a zero length ends the walk", Join({kConfig, kInterface0, {0, 5}, kEndpoint81}), {{0, 0, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = sim::usb::DeviceInfo::Build(USB_DEVICE_DESCRIPTOR{}, c.configuration);
    ASSERT_TRUE(built) << built.error().message;
    const sim::usb::DeviceInfo& info = **built;
    EXPECT_EQ(Shapes(info), c.interfaces);
    EXPECT_EQ(info.info()->lpActiveConfig->cbExtra, c.configuration_extra);
    EXPECT_EQ(info.info()->lpActiveConfig->dwNumInterfaces, c.interfaces.size());
  }
}

TEST(DeviceInfo, ExtraBytesAreTheDescriptorsAsSentAndEndpointsAreFoundByAddress) {
  auto built = sim::usb::DeviceInfo::Build(USB_DEVICE_DESCRIPTOR{18, 1}, Join({kConfig, kInterface0, kEndpoint81, kHid}));
  ASSERT_TRUE(built) << built.error().message;
  const sim::usb::DeviceInfo& info = **built;
  const USB_ENDPOINT* e = info.FindEndpoint(0x81);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Descriptor.bInterval, 10);
  EXPECT_EQ(e->Descriptor.wMaxPacketSize, 8);
  EXPECT_EQ(Bytes(e->lpbExtra, e->lpbExtra + e->cbExtra), kHid);
  // The HID descriptor comes after the endpoint here, so the interface has no extra bytes and its
  // pointer must be null.
  EXPECT_EQ(info.interfaces()[0].lpbExtra, nullptr);
  EXPECT_EQ(info.FindEndpoint(0x82), nullptr);
  EXPECT_EQ(info.info()->Descriptor.bLength, 18);
  EXPECT_EQ(info.info()->lpConfigs, info.info()->lpActiveConfig);
}

TEST(DeviceInfo, RefusesWhatIsNoConfigurationDescriptor) {
  // No bytes at all, a configuration descriptor that claims 9 bytes but has 4, and a stream that
  // starts with an interface descriptor (type 4 instead of 2).
  for (const Bytes& bytes : {Bytes{}, Bytes{9, 2, 0, 0}, Join({kInterface0, kEndpoint81})}) {
    const auto info = sim::usb::DeviceInfo::Build(USB_DEVICE_DESCRIPTOR{}, bytes);
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find("no configuration descriptor"), std::string::npos) << info.error().message;
  }
}

}  // namespace
