// Where the machine finds things: built modules, the project's sources (config/), and the data
// shared from outside the project. Each is taken from its environment variable when set
// ($KR_MODULE_DIR, $KR_SOURCE_DIR, $KR_SHARED_DIR), otherwise from the build tree.
#pragma once

#include <filesystem>

namespace sim {

std::filesystem::path ModuleDir();
std::filesystem::path SourceDir();
std::filesystem::path SharedDir();

}  // namespace sim
