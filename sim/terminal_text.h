// Text for a terminal. What krsim writes as text (events, errors, the summary) may echo bytes of
// its input: a scenario line, a capture, a window's title. Written raw, an ESC or OSC sequence
// would move the cursor, retitle the window or ring the bell; so every control character is
// written as an escape instead: C0 controls (but the line break) and DEL as \x1b, C1 controls as
// \u009b, and a byte that is not part of well-formed UTF-8 as \xff. Everything else, UTF-8 text
// included, is kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace krsim {

void AppendTerminalSafe(std::string_view text, std::string& out);
std::string TerminalSafe(std::string_view text);
// Whether `text` needs no escape (the usual case, checked without copying).
bool IsTerminalSafe(std::string_view text);

}  // namespace krsim
