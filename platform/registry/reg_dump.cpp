// Writing a registry, or one of its keys, as a .reg file (the syntax is in reg_file.h).
#include <cstdio>

#include "reg_file.h"
#include "text_encoding.h"

namespace sim {
namespace {

// regedit's layout: hex lists wrap before this column, continuation lines are indented by two.
constexpr std::size_t kHexLineWidth = 77;

std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : registry_detail::Utf16ToUtf8(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The string a REG_SZ holds, when its bytes are exactly one terminated string that "text" can
// carry; otherwise the value is written as hex(1): so that it loads back byte for byte.
std::optional<std::u16string> PlainString(const RegistryValue& value) {
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return std::nullopt;
  std::u16string text = registry_detail::FromUtf16LeBytes(value.data);
  if (text.back() != u'\0') return std::nullopt;
  text.pop_back();
  constexpr std::u16string_view kUnwritable(u"\r\n\0", 3);  // line breaks, and a null inside the string
  if (text.find_first_of(kUnwritable) != std::u16string::npos) return std::nullopt;
  if (!registry_detail::IsWellFormedUtf16(text)) return std::nullopt;
  return text;
}

void AppendHexList(std::string& out, std::string line, const std::vector<BYTE>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char token[4];
    std::snprintf(token, sizeof token, i + 1 < bytes.size() ? "%02x," : "%02x", bytes[i]);
    if (line.size() + std::string_view(token).size() > kHexLineWidth) {
      out += line + "\\\n";
      line = "  ";
    }
    line += token;
  }
  out += line + "\n";
}

void AppendValue(std::string& out, const RegistryValue& value) {
  const std::string name = value.name.empty() ? "@" : Quoted(value.name);
  if (const std::optional<std::u16string> text = PlainString(value)) {
    out += name + "=" + Quoted(*text) + "\n";
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    const DWORD number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | DWORD{value.data[3]} << 24;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(number));
    out += name + "=dword:" + digits + "\n";
  } else if (value.type == REG_BINARY) {
    AppendHexList(out, name + "=hex:", value.data);
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "=hex(%x):", static_cast<unsigned>(value.type));
    AppendHexList(out, name + prefix, value.data);
  }
}

void AppendKey(std::string& out, const RegistryKeySnapshot& key, const std::u16string& path) {
  out += "\n";
  if (key.is_volatile) out += "; volatile\n";
  out += "[" + registry_detail::Utf16ToUtf8(path) + "]\n";
  for (const RegistryValue& value : key.values) AppendValue(out, value);
  for (const RegistryKeySnapshot& sub : key.subkeys) AppendKey(out, sub, path + u"\\" + sub.name);
}

std::u16string RootName(HKEY root) { return root == HKEY_CURRENT_USER ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE"; }

}  // namespace

std::optional<std::string> DumpRegKey(const Registry& registry, HKEY root, std::u16string_view path) {
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return std::nullopt;
  const std::optional<RegistryKeySnapshot> key = registry.Snapshot(root, path);
  if (!key) return std::nullopt;
  std::u16string full = RootName(root);
  if (!path.empty()) full += u"\\" + std::u16string(path);
  if (full.back() == u'\\') full.pop_back();
  std::string out = "REGEDIT4\n";
  AppendKey(out, *key, full);
  return out;
}

std::string DumpRegistry(const Registry& registry) {
  std::string out = "REGEDIT4\n";
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    AppendKey(out, *registry.Snapshot(root), RootName(root));
  }
  return out;
}

}  // namespace sim
