// Human-readable item descriptions for listings ("Usage Page 0x0001", "Report Size 8").
#pragma once

#include <string>

#include "item.h"

namespace kr::hidparse {

std::string DescribeItem(const Item& item);

}  // namespace kr::hidparse
