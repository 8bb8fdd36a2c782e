// A machine that stops in the middle of a scenario (a deadlock, or pollers alone in a world that
// never changes) ends with an error record that names the line in progress, and a summary that
// says what was left behind; nothing is lost from the events before it.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "krsim_test_support.h"
#include "player.h"
#include "runner.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

struct Case {
  const char* name;
  std::function<kr::Status(sim::Machine&, Player&)> after;  // runs after the scenario
  const char* stop;  // the first line of the machine's stop report
};

TEST(MachineStop, EndsWithAnErrorRecordAndASummaryThatIsNotClean) {
  const Case cases[] = {
      {"the scenario's thread waits for an event nobody sets",
       [](sim::Machine&, Player&) {
         HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         WaitForSingleObject(never, INFINITE);
         return kr::Ok();
       },
       "the machine stopped: deadlock"},
      {"the scenario's thread polls an empty queue for ever",
       [](sim::Machine&, Player&) {
         MSG msg;
         for (;;) PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
         return kr::Ok();
       },
       "the machine stopped: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.after = c.after;
    RunOptions options;
    options.json = true;
    std::ostringstream out, errors;
    const int code = RunSession(ScenarioSource::Text("plug touch\nwait 10\n"), options, session, out, errors);
    EXPECT_EQ(code, 1);
    const std::vector<nlohmann::json> lines = JsonLines(out.str());
    ASSERT_GE(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[1]["event"], "record") << "the events before the stop are there: the driver's write at attach";
    EXPECT_EQ(lines[2]["event"], "attached");
    const nlohmann::json& error = lines[lines.size() - 2];
    EXPECT_EQ(error["event"], "error") << error.dump();
    EXPECT_EQ(error["message"].get<std::string>().rfind(c.stop, 0), 0u) << error.dump();
    EXPECT_TRUE(error["t"].is_number());
    const nlohmann::json& summary = lines.back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["clean"], false);
    ASSERT_TRUE(summary["shutdown"].is_array()) << summary.dump();
    ASSERT_FALSE(summary["shutdown"].empty());
    EXPECT_EQ(summary["shutdown"][0].get<std::string>().rfind(c.stop, 0), 0u) << "a line each: " << summary.dump();
    for (const json& item : summary["shutdown"]) {
      EXPECT_EQ(item.get<std::string>().find('\n'), std::string::npos) << item;
    }
    EXPECT_NE(errors.str().find("krsim: error: at "), std::string::npos) << errors.str();
  }
}

}  // namespace
}  // namespace krsim::testing
