#include "reg_parse.h"

#include <array>
#include <cctype>
#include <string>

#include "key_tree.h"
#include "text_encoding.h"

namespace sim::registry_detail {
namespace {

using kr::Result;
using kr::Status;

// A fault of the line being read; ParseRegText adds the file's name and the line's number.
kr::Error Malformed(std::string message) { return kr::Error{std::move(message)}; }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
// The cast matters for bytes above 7F: where char is signed they are negative, which std::isxdigit
// does not accept.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Only `s` is folded, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Returns at least one line, even for empty text, which lets Run read lines_[0] untested. The
// lines are views into `text`. "a\r\nb\n" gives "a", "b" and a last empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The roots a key line may name, with the abbreviations regedit accepts.
struct RootName {
  std::string_view name;
  HKEY root;
};
// The names are in lower case because ParseRoot passes them to StartsWithNoCase as the prefix.
const std::array<RootName, 4>& RootNames() {
  static const std::array<RootName, 4> names{{
      {"hkey_local_machine", HKEY_LOCAL_MACHINE},
      {"hklm", HKEY_LOCAL_MACHINE},
      {"hkey_current_user", HKEY_CURRENT_USER},
      {"hkcu", HKEY_CURRENT_USER},
  }};
  return names;
}

class Parser {
 public:
  // lines_ holds views into `text`, and edits go straight to `out`, so both must outlive the
  // parser.
  Parser(std::string_view text, ParsedRegFile& out) : lines_(SplitLines(text)), out_(out) {}

  Status Run() {
    if (Status header = ParseHeader(Trim(lines_[0])); !header) return header;
    for (line_ = 1; line_ < lines_.size(); ++line_) {
      if (Status parsed = ParseLine(); !parsed) return parsed;
    }
    return kr::Ok();
  }

  // For an error inside a continued hex list this is the continuation line, whereas Emit records
  // the line the value began on.
  std::size_t line_number() const { return line_ + 1; }

 private:
  Status ParseHeader(std::string_view first) {
    if (first != "REGEDIT4" && first != "Windows Registry Editor Version 5.00") {
      return Malformed("the first line must be REGEDIT4 or Windows Registry Editor Version 5.00");
    }
    return kr::Ok();
  }

  Status ParseLine() {
    value_line_ = line_;
    rest_ = TrimLeft(lines_[line_]);
    if (rest_.empty() || rest_.front() == ';') return kr::Ok();
    switch (rest_.front()) {
      case '#':
        return Malformed("'#' does not start a comment in a .reg file; use ';'");
      case '[':
        rest_.remove_prefix(1);
        return ParseKeyLine();
      case '"':
      case '@':
        return ParseValueLine();
      default:
        return Malformed("expected a [key] line, a \"name\"= or @= value line, or a ';' comment");
    }
  }

  Status ParseKeyLine() {
    const bool remove = Consume('-');
    const std::size_t close = rest_.rfind(']');
    if (close == std::string_view::npos) return Malformed("the key line has no closing ']'");
    if (!Trim(rest_.substr(close + 1)).empty()) return Malformed("unexpected text after the key line's closing ']'");
    const std::string_view body = rest_.substr(0, close);
    const std::size_t separator = body.find('\\');
    const Result<HKEY> root = ParseRoot(body.substr(0, separator));
    if (!root) return root.error();
    Result<std::u16string> path = separator == std::string_view::npos ? std::u16string()
                                                                       : ToUtf16(body.substr(separator + 1), "key path");
    if (!path) return path.error();
    KeyNames names;
    const char* why = "";
    if (SplitKeyPath(*path, names, &why) != ERROR_SUCCESS) return Malformed(std::string("bad key path: ") + why);
    if (remove && names.empty()) return Malformed("a root key cannot be deleted");
    Emit(RegistryEdit{remove ? RegistryEdit::Kind::kDeleteKey : RegistryEdit::Kind::kCreateKey, *root, *path, {}});
    section_ = remove ? Section::kDeleted : Section::kKey;
    section_root_ = *root;
    section_path_ = std::move(*path);
    return kr::Ok();
  }

  static Result<HKEY> ParseRoot(std::string_view name) {
    for (const RootName& candidate : RootNames()) {
      if (name.size() == candidate.name.size() && StartsWithNoCase(name, candidate.name)) return candidate.root;
    }
    return Malformed("unknown root key '" + std::string(name) +
                     "'; expected HKEY_LOCAL_MACHINE, HKLM, HKEY_CURRENT_USER or HKCU");
  }

  Status ParseValueLine() {
    if (section_ == Section::kNone) return Malformed("a value line before the first [key] line");
    if (section_ == Section::kDeleted) {
      return Malformed("a value line below a [-key] deletion, which has no key to hold it");
    }
    RegistryEdit edit{RegistryEdit::Kind::kSetValue, section_root_, section_path_, {}};
    if (!Consume('@')) {
      rest_.remove_prefix(1);  // the opening quote
      Result<std::u16string> name = ParseString();
      if (!name) return name.error();
      edit.value.name = std::move(*name);
    }
    rest_ = TrimLeft(rest_);
    if (!Consume('=')) return Malformed("expected '=' after the value name");
    rest_ = TrimLeft(rest_);
    if (Status data = ParseData(edit); !data) return data;
    Emit(std::move(edit));
    return kr::Ok();
  }

  Status ParseData(RegistryEdit& edit) {
    RegistryValue& value = edit.value;
    if (Consume('"')) {
      value.type = REG_SZ;
      Result<std::u16string> text = ParseString();
      if (!text) return text.error();
      value.data = ToUtf16LeBytes(*text + u'\0');
    } else if (Consume('-')) {
      edit.kind = RegistryEdit::Kind::kDeleteValue;
    } else if (ConsumeNoCase("dword:")) {
      value.type = REG_DWORD;
      const Result<DWORD> number = ParseHexNumber(8, "dword:");
      if (!number) return number.error();
      value.data = {static_cast<BYTE>(*number), static_cast<BYTE>(*number >> 8), static_cast<BYTE>(*number >> 16),
                    static_cast<BYTE>(*number >> 24)};
    } else if (ConsumeNoCase("hex:")) {
      value.type = REG_BINARY;
      if (Status list = ParseHexList(value.data); !list) return list;
    } else if (ConsumeNoCase("hex(")) {
      const Result<DWORD> type = ParseHexNumber(8, "hex(N):");
      if (!type) return type.error();
      value.type = *type;
      if (!ConsumeNoCase("):")) return Malformed("expected '):' after the type number of hex(N):");
      if (Status list = ParseHexList(value.data); !list) return list;
    } else {
      return Malformed("unknown value data; expected \"text\", dword:, hex:, hex(N): or -");
    }
    if (!Trim(rest_).empty()) return Malformed("unexpected text after the value: '" + std::string(Trim(rest_)) + "'");
    return kr::Ok();
  }

  // A quoted string whose opening quote has been read.
  Result<std::u16string> ParseString() {
    std::string text;
    for (;;) {
      if (rest_.empty()) return Malformed("the string has no closing '\"'");
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return ToUtf16(text, "string");
      if (c == '\\') {
        if (rest_.empty()) return Malformed("the string has no closing '\"'");
        const char escaped = rest_.front();
        if (escaped != '\\' && escaped != '"') {
          return Malformed(std::string("unknown escape '\\") + escaped +
                           "' in a string; only \\\\ and \\\" are escapes");
        }
        rest_.remove_prefix(1);
        text.push_back(escaped);
      } else {
        text.push_back(c);
      }
    }
  }

  Result<DWORD> ParseHexNumber(std::size_t max_digits, std::string_view what) {
    std::size_t digits = 0;
    while (digits < rest_.size() && IsHexDigit(rest_[digits])) ++digits;
    if (digits == 0 || digits > max_digits) {
      return Malformed(std::string(what) + " needs 1 to " + std::to_string(max_digits) + " hex digits");
    }
    const auto number = static_cast<DWORD>(std::stoul(std::string(rest_.substr(0, digits)), nullptr, 16));
    rest_.remove_prefix(digits);
    return number;
  }

  // Comma-separated hex bytes into `bytes`; ",\" at the end of a line continues the list on the
  // next line.
  Status ParseHexList(std::vector<BYTE>& bytes) {
    bytes.clear();
    for (bool after_comma = false;;) {
      rest_ = TrimLeft(rest_);
      if ((bytes.empty() || after_comma) && Trim(rest_) == "\\") {
        if (Status next = ContinueOnNextLine(); !next) return next;
        continue;
      }
      if (rest_.empty()) {
        if (after_comma) return Malformed("the hex list ends with ','");
        return kr::Ok();
      }
      const Result<BYTE> byte = ParseHexByte();
      if (!byte) return byte.error();
      bytes.push_back(*byte);
      rest_ = TrimLeft(rest_);
      after_comma = Consume(',');
      if (!after_comma && !rest_.empty()) {
        return Malformed("expected ',' between hex bytes, found '" + std::string(rest_) + "'");
      }
    }
  }

  Result<BYTE> ParseHexByte() {
    std::size_t digits = 0;
    while (digits < rest_.size() && IsHexDigit(rest_[digits])) ++digits;
    if (digits == 0) return Malformed("expected a hex byte, found '" + std::string(rest_) + "'");
    if (digits > 2) return Malformed("hex byte '" + std::string(rest_.substr(0, digits)) + "' has more than 2 digits");
    const auto byte = static_cast<BYTE>(std::stoul(std::string(rest_.substr(0, digits)), nullptr, 16));
    rest_.remove_prefix(digits);
    return byte;
  }

  Status ContinueOnNextLine() {
    if (line_ + 1 >= lines_.size()) return Malformed("the hex list continues past the end of the file");
    rest_ = lines_[++line_];
    return kr::Ok();
  }

  static Result<std::u16string> ToUtf16(std::string_view text, std::string_view what) {
    std::optional<std::u16string> wide = Utf8ToUtf16(text);
    if (!wide) return Malformed("the " + std::string(what) + " is not valid UTF-8");
    return std::move(*wide);
  }

  bool Consume(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  bool ConsumeNoCase(std::string_view word) {
    if (!StartsWithNoCase(rest_, word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }

  // Adds to both vectors together, keeping them equal in length so that an edit's index also finds
  // its line.
  void Emit(RegistryEdit edit) {
    out_.edits.push_back(std::move(edit));
    out_.lines.push_back(value_line_ + 1);
  }

  enum class Section { kNone, kKey, kDeleted };

  std::vector<std::string_view> lines_;
  ParsedRegFile& out_;
  std::size_t line_ = 0;        // the line being read; a hex list may move it on
  std::size_t value_line_ = 0;  // the line the current key or value line started on
  std::string_view rest_;       // what is left of the line being read
  Section section_ = Section::kNone;
  // This root and section_path_ are meaningful only while section_ is kKey.
  HKEY section_root_ = HKEY_LOCAL_MACHINE;
  std::u16string section_path_;
};

}  // namespace

Status ParseRegText(std::string_view file_name, std::string_view text, ParsedRegFile& out) {
  Parser parser(text, out);
  Status parsed = parser.Run();
  if (!parsed) {
    parsed.error().file = std::string(file_name);
    parsed.error().file_line = parser.line_number();
  }
  return parsed;
}

}  // namespace sim::registry_detail
