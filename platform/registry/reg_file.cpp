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

// The file's text as UTF-8.
kr::Result<std::string> DecodeText(std::string_view file_name, std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  if (!bytes.starts_with(kUtf16LeBom)) return std::string(bytes);
  bytes.remove_prefix(kUtf16LeBom.size());
  if (bytes.size() % 2 != 0) return kr::Error{"the file is UTF-16 but has an odd number of bytes", std::string(file_name)};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::u16string wide = registry_detail::FromUtf16LeBytes({data, bytes.size()});
  if (!registry_detail::IsWellFormedUtf16(wide)) {
    return kr::Error{"the file is UTF-16 with an unpaired surrogate", std::string(file_name)};
  }
  return registry_detail::Utf16ToUtf8(wide);
}

std::string DescribeApplyFailure(LONG code) {
  if (code == ERROR_CHILD_MUST_BE_VOLATILE) {
    return "the key would be non-volatile below a volatile key (error 1021)";
  }
  return "the registry refused the change (error " + std::to_string(code) + ")";
}

// Decodes and parses a file's text; `parsed` is unusable after an error.
kr::Status Parse(std::string_view file_name, std::string_view text, registry_detail::ParsedRegFile& parsed) {
  const kr::Result<std::string> utf8 = DecodeText(file_name, text);
  if (!utf8) return utf8.error();
  return registry_detail::ParseRegText(file_name, *utf8, parsed);
}

kr::Status Apply(Registry& registry, std::string_view file_name, const registry_detail::ParsedRegFile& parsed) {
  const RegistryApplyResult result = registry.Apply(parsed.edits);
  if (result.code == ERROR_SUCCESS) return kr::Ok();
  return kr::Error{DescribeApplyFailure(result.code), std::string(file_name), parsed.lines[result.failed_edit]};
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

kr::Status LoadRegText(Registry& registry, std::string_view file_name, std::string_view text) {
  registry_detail::ParsedRegFile parsed;
  if (kr::Status parsed_ok = Parse(file_name, text, parsed); !parsed_ok) return parsed_ok;
  return Apply(registry, file_name, parsed);
}

kr::Status LoadRegFile(Registry& registry, const std::filesystem::path& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return kr::Error{"cannot read the file", path.string()};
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
    if (kr::Status parsed_ok = Parse(name, text, *fresh); !parsed_ok) return parsed_ok;
    parsed = fresh;
    MutexLock lk(files.mu);
    files.by_path[name] = ParsedFile{std::move(text), parsed};
  }
  return Apply(registry, name, *parsed);
}

}  // namespace sim
