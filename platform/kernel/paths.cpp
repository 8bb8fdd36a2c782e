/*
 * Looks up the environment afresh on every call, so a changed variable takes effect at the next
 * one.
 */
#include "kernel/paths.h"

#include <cstdlib>

namespace sim {
namespace {

std::filesystem::path FromEnv(const char* name, const char* built_in) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return v != nullptr && v[0] != 0 ? std::filesystem::path(v) : std::filesystem::path(built_in);
}

}  // namespace

std::filesystem::path ModuleDir() { return FromEnv("KR_MODULE_DIR", KR_BUILD_MODULE_DIR); }
std::filesystem::path SourceDir() { return FromEnv("KR_SOURCE_DIR", KR_BUILD_SOURCE_DIR); }
std::filesystem::path SharedDir() { return FromEnv("KR_SHARED_DIR", KR_BUILD_SHARED_DIR); }

}  // namespace sim
