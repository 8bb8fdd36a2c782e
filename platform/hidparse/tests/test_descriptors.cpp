#include "test_descriptors.h"

namespace kr::hidparse::testing {

const Bytes kPowerKeys = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x80,        // Usage (System Control)
    0xa1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x19, 0x81,        //   Usage Minimum (System Power Down)
    0x29, 0x83,        //   Usage Maximum (System Wake Up)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input (Data, Variable): bits 0-2
    0x95, 0x05,        //   Report Count (5)
    0x81, 0x03,        //   Input (Constant): bits 3-7
    0xc0,              // End Collection
    0x05, 0x0c,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xa1, 0x01,        // Collection (Application)
    0x85, 0x02,        //   Report ID (2)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2a, 0x3c, 0x02,  //   Usage Maximum (0x023c)
    0x26, 0x3c, 0x02,  //   Logical Maximum (0x023c)
    0x75, 0x10,        //   Report Size (16)
    0x95, 0x01,        //   Report Count (1)
    0x81, 0x00,        //   Input (Data, Array): bits 0-15
    0xc0,              // End Collection
};

}  // namespace kr::hidparse::testing
