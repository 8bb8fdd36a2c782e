// What a fuzz target's input decodes to, on one line: the "# decodes:" line of a regression case
// (a .case file), which the replay checks against the input, so that a change of the input format
// that would change what a stored case means fails its test instead of silently testing
// something else. Every fuzz target defines it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::string KrFuzzCaseDescription(std::span<const uint8_t> input);
