// The machine's table of the CE system modules' exports against the .def files of the target
// build, which the deliverables' import libraries are made from: the same modules, the same names,
// the same conventions. (On 32-bit x86 the compiler has checked each entry against the machine's
// declaration too.)
#include "kernel/ce_exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "kernel/paths.h"

namespace {

// A .def file's exports: the name the importer sees and its @N (-1 without one).
std::map<std::string, int> ReadDef(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::map<std::string, int> exports;
  std::string line;
  bool listing = false;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find(';'));
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line == "EXPORTS") {
      listing = true;
      continue;
    }
    if (!listing || line.rfind("LIBRARY", 0) == 0) continue;
    std::string symbol = line.substr(0, line.find(' '));
    std::string name = symbol.substr(0, symbol.find('@'));
    const int bytes = symbol.find('@') == std::string::npos ? -1 : std::stoi(symbol.substr(symbol.find('@') + 1));
    if (const size_t alias = line.find("=="); alias != std::string::npos) {
      name = line.substr(line.find_first_not_of(" \t", alias + 2));
    }
    exports[name] = bytes;
  }
  return exports;
}

TEST(CeExports, TheTableIsTheTargetBuildsDefFilesExactly) {
  const std::filesystem::path dir = sim::SourceDir() / "platform" / "target";
  std::set<std::string> modules;
  for (const sim::CeModule& m : sim::CeSystemModules()) {
    SCOPED_TRACE(m.name);
    modules.insert(m.name);
    const std::string stem = std::string(m.name).substr(0, std::string(m.name).find('.'));
    const std::map<std::string, int> def = ReadDef(dir / (stem + ".def"));
    ASSERT_FALSE(def.empty()) << "no exports read from " << stem << ".def";
    std::map<std::string, int> table;
    for (const sim::CeExport& e : m.exports) {
      EXPECT_NE(e.address, nullptr) << e.name;
      EXPECT_TRUE(table.emplace(e.name, e.stdcall_bytes).second) << e.name << " twice";
      EXPECT_EQ(sim::FindCeExport(m.name, e.name), &e) << e.name;
    }
    EXPECT_EQ(table, def);
  }
  // Every CE module that the target build makes an import library of is here.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".def") {
      EXPECT_TRUE(modules.count(entry.path().stem().string() + ".dll")) << entry.path();
    }
  }
  EXPECT_EQ(sim::FindCeExport("COREDLL.DLL", "Sleep"), sim::FindCeExport("coredll.dll", "Sleep"));
  EXPECT_EQ(sim::FindCeExport("coredll.dll", "sleep"), nullptr);  // names are exact
  EXPECT_EQ(sim::FindCeExport("kernel32.dll", "Sleep"), nullptr);
}

}  // namespace
