// The common controls' track bar (TRACKBAR_CLASS), registered by InitCommonControlsEx.
#pragma once

#include "gwes/gwes.h"

namespace sim {

// False when the class cannot be registered (out of memory, or a fault rule says so).
bool RegisterTrackBarClass(Gwes& g);

}  // namespace sim
