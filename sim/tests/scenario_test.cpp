// Scenario files: their syntax errors, and a played scenario's event stream.
#include <gtest/gtest.h>

#include <sstream>

#include "runner.h"
#include "scenario.h"

namespace krsim {
namespace {

TEST(Scenario, BadLinesAreNamedByTheirNumber) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"wait 10\njump 3\n", 2, "unknown command 'jump'"},
      {"# c\n\ntouch 1 2\n", 3, "touch takes 3 argument(s)"},
      {"plug mouse\n", 1, "plug takes a device kind"},
      {"plug touch speed=9\n", 1, "'speed=9' is not one of"},
      {"report 1 300 0 0\n", 1, "STATE is a byte"},
      {"wait ten\n", 1, "'ten' is not a number"},
  };
  for (const Case& c : cases) {
    ParsedScenario s = ParseScenario(c.text);
    ASSERT_TRUE(s.error) << c.text;
    EXPECT_EQ(s.error->line, c.line) << c.text;
    EXPECT_NE(s.error->message.find(c.message), std::string::npos) << s.error->message;
    EXPECT_TRUE(s.commands.empty());
  }
  ParsedScenario ok = ParseScenario("plug touch vid=0x1234 rate=0\noption 1 ClickMode 2 # a comment\n");
  ASSERT_FALSE(ok.error);
  ASSERT_EQ(ok.commands.size(), 2u);
  EXPECT_EQ(ok.commands[0].params.at("vid"), 0x1234u);
  EXPECT_EQ(ok.commands[1].field, "ClickMode");
}

TEST(Scenario, APlayedScenarioGivesTheEventsAsJsonLines) {
  const char* text =
      "plug touch rate=0\n"
      "option 1 ClickMode 2\n"
      "option 1 FeedbackSound 2\n"
      "wait 10\n"
      "report 1 1 512 512\n"
      "wait 20\n"
      "report 1 0 512 512\n"
      "wait 200\n"
      "unplug 1\n";
  std::ostringstream out;
  EXPECT_EQ(RunScenario(ParseScenario(text), RunOptions{true}, out), 0);
  std::string s = out.str();
  EXPECT_NE(s.find("\"event\":\"attached\",\"device\":\"KRU1:\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"event\":\"tone\",\"divisor\":2468"), std::string::npos) << s;
  EXPECT_NE(s.find("\"event\":\"pointer\",\"flags\":2,\"x\":0,\"y\":0"), std::string::npos) << s;  // mode 2's press
  EXPECT_NE(s.find("\"event\":\"detached\",\"device\":\"KRU1:\""), std::string::npos) << s;
  std::ostringstream bad;
  EXPECT_EQ(RunScenario(ParseScenario("plug touch\nunplug 7\n"), RunOptions{true}, bad), 1);
  EXPECT_NE(bad.str().find("{\"event\":\"error\",\"line\":2,"), std::string::npos) << bad.str();
}

}  // namespace
}  // namespace krsim
