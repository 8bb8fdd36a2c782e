// Descriptors that more than one test file uses.
#pragma once

#include "test_support.h"

namespace kr::hidparse::testing {

// The worked example of hidparse/description.h: a System Control collection with variable
// power, sleep and wake bits in report 1, and a Consumer Control collection with a 16-bit usage
// array in report 2.
extern const Bytes kPowerKeys;

}  // namespace kr::hidparse::testing
