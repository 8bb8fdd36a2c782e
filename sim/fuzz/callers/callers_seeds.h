// The seed inputs of the callers target: the calls the drivers' real callers make (the control
// panel's settings record, a window registered on KRM1:, reads of HID1:), each also made at the
// moments a touch screen comes and goes, and a few with the hostile buffers the format offers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "callers_input.h"

namespace krfuzz::callers {

std::vector<std::pair<std::string, CallersInput>> SeedInputs();

}  // namespace krfuzz::callers
