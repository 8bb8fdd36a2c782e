// Code addresses are named with dladdr (module and exported symbol) and, for the function and
// source line behind hidden symbols, with binutils' addr2line on the module's debug information;
// code of PE images by their image and its line tables.
#include "callsite.h"
#include "locks.h"

#include "pe_modules.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace sim {
namespace {

// Reads the two lines that addr2line prints with -f: the function name, then the source file and
// line. An empty result tells DescribeCode to fall back to the exported symbol.
std::string RunAddr2Line(const std::string& module, uintptr_t offset) {
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd, "addr2line -f -C -e '%s' 0x%zx 2>/dev/null", module.c_str(), static_cast<size_t>(offset));
  // The deleter calls pclose on every way out of the function, and is not run if popen returned
  // null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd, "r"), pclose);
  if (!pipe) return {};
  std::array<char, 512> line{};
  std::string function, source;
  if (fgets(line.data(), line.size(), pipe.get()) != nullptr) function = line.data();
  if (fgets(line.data(), line.size(), pipe.get()) != nullptr) source = line.data();
  auto trim = [](std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  };
  trim(function);
  trim(source);
  if (function.empty() || function == "??") return {};
  // Drop the parameter list: the parenthesis that matches the final one.
  if (!function.empty() && function.back() == ')') {
    int depth = 0;
    // Scans backwards and counts depth, so parentheses inside the parameter list do not end the
    // search: "Run(void (*)(int))" becomes "Run".
    for (size_t i = function.size(); i-- > 0;) {
      if (function[i] == ')') ++depth;
      if (function[i] == '(' && --depth == 0) {
        function.resize(i);
        break;
      }
    }
  }
  std::string out = function;
  if (!source.empty() && source.rfind("??", 0) != 0) {
    // addr2line can add a discriminator after the line number; removing it leaves text such as
    // "attach.cpp:42".
    auto disc = source.find(" (discriminator");
    if (disc != std::string::npos) source.resize(disc);
    out += " (" + std::filesystem::path(source).filename().string() + ")";
  }
  return out;
}

}  // namespace

std::string DescribeCaller(const void* return_address) {
  // The instruction after a call may belong to another source line or even another function. One
  // byte back lies inside the call itself.
  return DescribeCode(static_cast<const char*>(return_address) - 1);
}

// Code of a PE image: named by module and offset, and with its line tables (NAME.dbg beside it)
// as host code is. Kept by module and offset, since images are mapped anew at every load.
std::string DescribeGuestCode(const GuestCodeAddress& code) {
  static Mutex mu;
  static std::map<std::pair<std::filesystem::path, uint32_t>, std::string> cache KR_GUARDED_BY(mu);
  const auto key = std::make_pair(code.path, code.rva);
  {
    MutexLock lk(mu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  std::filesystem::path lines = code.path;
  lines += ".dbg";
  std::error_code ec;
  std::string where =
      std::filesystem::exists(lines, ec) ? RunAddr2Line(lines.string(), code.preferred_address) : std::string();
  std::string out = where.empty() ? code.located : code.module + "!" + where;
  MutexLock lk(mu);
  cache.emplace(key, out);
  return out;
}

std::string CodeModule(const void* pc) {
  if (pc == nullptr) return "";
  if (std::optional<GuestCodeAddress> guest = FindGuestCode(pc)) return guest->module;
  Dl_info info{};
  if (dladdr(pc, &info) == 0 || info.dli_fname == nullptr) return "";
  return std::filesystem::path(info.dli_fname).filename().string();
}

std::string DescribeCode(const void* pc) {
  static Mutex mu;
  static std::map<const void*, std::string> cache KR_GUARDED_BY(mu);
  if (pc == nullptr) return "unknown";
  if (std::optional<GuestCodeAddress> guest = FindGuestCode(pc)) return DescribeGuestCode(*guest);
  {
    MutexLock lk(mu);
    auto it = cache.find(pc);
    if (it != cache.end()) return it->second;
  }
  std::string out;
  Dl_info info{};
  if (dladdr(pc, &info) != 0 && info.dli_fname != nullptr) {
    std::string module = std::filesystem::path(info.dli_fname).filename().string();
    auto offset = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::string where = RunAddr2Line(info.dli_fname, offset);
    if (where.empty() && info.dli_sname != nullptr) where = info.dli_sname;
    out = module + "!" + (where.empty() ? "?" : where);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pc);
    out = buf;
  }
  MutexLock lk(mu);
  cache.emplace(pc, out);
  return out;
}

}  // namespace sim
