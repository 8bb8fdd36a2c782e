// Loading .reg files: decoding, parsing, and applying the result as one batch.
#include "reg_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "reg_parse.h"
#include "text_encoding.h"
#include "kernel/locks.h"

namespace sim {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// The file's text as UTF-8, or an error message.
std::optional<std::string> DecodeText(std::string_view bytes, std::string& error) {
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  if (!bytes.starts_with(kUtf16LeBom)) return std::string(bytes);
  bytes.remove_prefix(kUtf16LeBom.size());
  if (bytes.size() % 2 != 0) {
    error = "the file is UTF-16 but has an odd number of bytes";
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::u16string wide = registry_detail::FromUtf16LeBytes({data, bytes.size()});
  if (!registry_detail::IsWellFormedUtf16(wide)) {
    error = "the file is UTF-16 with an unpaired surrogate";
    return std::nullopt;
  }
  return registry_detail::Utf16ToUtf8(wide);
}

std::string DescribeApplyFailure(LONG code) {
  if (code == ERROR_CHILD_MUST_BE_VOLATILE) {
    return "the key would be non-volatile below a volatile key (error 1021)";
  }
  return "the registry refused the change (error " + std::to_string(code) + ")";
}

}  // namespace

std::string RegFileError::Describe() const { return file + ":" + std::to_string(line) + ": " + message; }

namespace {

// Decodes and parses a file's text; `parsed` is unusable after an error.
std::optional<RegFileError> Parse(std::string_view file_name, std::string_view text,
                                  registry_detail::ParsedRegFile& parsed) {
  std::string decode_error;
  const std::optional<std::string> utf8 = DecodeText(text, decode_error);
  if (!utf8) return RegFileError{std::string(file_name), 0, decode_error};
  return registry_detail::ParseRegText(file_name, *utf8, parsed);
}

std::optional<RegFileError> Apply(Registry& registry, std::string_view file_name,
                                  const registry_detail::ParsedRegFile& parsed) {
  const RegistryApplyResult result = registry.Apply(parsed.edits);
  if (result.code == ERROR_SUCCESS) return std::nullopt;
  return RegFileError{std::string(file_name), parsed.lines[result.failed_edit], DescribeApplyFailure(result.code)};
}

// The files parsed so far, with the bytes they held: every machine's boot reads the same file,
// and parses it only when its bytes differ from what was parsed before.
struct ParsedFile {
  std::string bytes;
  std::shared_ptr<const registry_detail::ParsedRegFile> parsed;
};

struct ParsedFiles {
  Mutex mu;
  std::map<std::string, ParsedFile> by_path KR_GUARDED_BY(mu);
};

// The file's bytes, read with plain system calls: every boot reads the platform's file, and a
// stream would cost it a locale and buffers each time.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  if (ok && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[4096];
  while (ok) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ok;
}

ParsedFiles& Parsed() {
  static ParsedFiles* files = new ParsedFiles;  // outlives every machine
  return *files;
}

}  // namespace

std::optional<RegFileError> LoadRegText(Registry& registry, std::string_view file_name, std::string_view text) {
  registry_detail::ParsedRegFile parsed;
  if (auto error = Parse(file_name, text, parsed)) return error;
  return Apply(registry, file_name, parsed);
}

std::optional<RegFileError> LoadRegFile(Registry& registry, const std::filesystem::path& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return RegFileError{path.string(), 0, "cannot read the file"};
  const std::string name = path.string();
  std::shared_ptr<const registry_detail::ParsedRegFile> parsed;
  ParsedFiles& files = Parsed();
  {
    MutexLock lk(files.mu);
    if (auto it = files.by_path.find(name); it != files.by_path.end() && it->second.bytes == text) {
      parsed = it->second.parsed;
    }
  }
  if (parsed == nullptr) {
    auto fresh = std::make_shared<registry_detail::ParsedRegFile>();
    if (auto error = Parse(name, text, *fresh)) return error;
    parsed = fresh;
    MutexLock lk(files.mu);
    files.by_path[name] = ParsedFile{std::move(text), parsed};
  }
  return Apply(registry, name, *parsed);
}

}  // namespace sim
