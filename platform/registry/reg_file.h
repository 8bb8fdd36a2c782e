// .reg files: the loader that fills a registry from one, and the dumper that writes one.
//
// Syntax (REGEDIT4):
//   REGEDIT4                              first line; "Windows Registry Editor Version 5.00" too
//   ; a comment                           ';' as the first non-blank character of a line
//   [HKEY_LOCAL_MACHINE\Drivers\Foo]      creates the key (HKLM, HKEY_CURRENT_USER, HKCU too)
//   [-HKEY_LOCAL_MACHINE\Drivers\Old]     deletes the key with its subkeys; a missing key is fine
//   "Dll"="foo.dll"                       REG_SZ; \\ and \" are the only escapes
//   @="text"                              the key's default value
//   "Index"=dword:0000000a                REG_DWORD, 1 to 8 hex digits
//   "Blob"=hex:01,02,ff                   REG_BINARY
//   "List"=hex(7):41,00,00,00,00,00       any type by number (hex): the bytes as stored, so
//                                         hex(2) and hex(7) strings are UTF-16LE with terminators
//   "Gone"=-                              deletes the value; a missing value is fine
// A hex list continues on the next line after a ",\" at the end of a line. '#' does not start a
// comment: REGEDIT4 has only ';', and a '#' line is reported as malformed rather than silently
// taken for a comment that real tools would reject. A ';' after a value is not a comment either.
// Whitespace around '=' and between hex bytes is allowed; names and strings are taken exactly.
//
// A file is UTF-8 (a byte-order mark is skipped) or UTF-16LE with its byte-order mark. It loads
// completely or not at all: it is parsed to the end first, then applied as one batch, and the
// first malformed line is reported with the file's name, the line's number and what was wrong.
// Keys it creates are non-volatile.
//
// The dumper writes keys in enumeration order, each with its values, in the syntax above: strings
// that are exactly one terminated string without line breaks as "text", REG_DWORD of 4 bytes as
// dword:, REG_BINARY as hex:, everything else as hex(N):, and a "; volatile" comment above each
// volatile key. Loading a dump gives back an equal tree, volatility aside. Names with line breaks
// or unpaired surrogates cannot be written faithfully.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kr/result.h"
#include "registry.h"

namespace sim {

// Loads the text of a .reg file; `file_name` is only for error messages. An error names the file
// and its line (0 when the file could not be read at all).
kr::Status LoadRegText(Registry& registry, std::string_view file_name, std::string_view text);
kr::Status LoadRegFile(Registry& registry, const std::filesystem::path& path);

// The key `path` below `root` (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) with everything below it,
// as a complete file; nullopt when there is no such key. The key's own line spells `path` as given.
std::optional<std::string> DumpRegKey(const Registry& registry, HKEY root, std::u16string_view path = {});
// Both roots, HKEY_LOCAL_MACHINE first.
std::string DumpRegistry(const Registry& registry);

}  // namespace sim
