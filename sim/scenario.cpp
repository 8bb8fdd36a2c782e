#include "scenario.h"

#include <charconv>
#include <sstream>

namespace krsim {
namespace {

std::optional<uint64_t> Number(const std::string& word) {
  uint64_t v = 0;
  int base = 10;
  const char* begin = word.data();
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) begin += 2, base = 16;
  auto [end, ec] = std::from_chars(begin, word.data() + word.size(), v, base);
  if (ec != std::errc() || end != word.data() + word.size() || begin == word.data() + word.size()) return std::nullopt;
  return v;
}

struct Rule {
  const char* name;
  ScenarioCommand::Kind kind;
  size_t arguments;  // after the command word; plug takes key=value pairs instead
};

const Rule kRules[] = {
    {"plug", ScenarioCommand::Kind::kPlug, 1},     {"unplug", ScenarioCommand::Kind::kUnplug, 1},
    {"wait", ScenarioCommand::Kind::kWait, 1},     {"touch", ScenarioCommand::Kind::kTouch, 3},
    {"lift", ScenarioCommand::Kind::kLift, 1},     {"report", ScenarioCommand::Kind::kReport, 4},
    {"option", ScenarioCommand::Kind::kOption, 3}, {"tone", ScenarioCommand::Kind::kTone, 1},
};

const char* kPlugKeys[] = {"vid", "pid", "rel", "rate"};

// Fills `c` from the words after the command word; the error message when they are wrong.
std::optional<std::string> Arguments(ScenarioCommand& c, const Rule& rule, const std::vector<std::string>& w) {
  if (rule.kind == ScenarioCommand::Kind::kPlug) {
    if (w.size() < 2 || w[1] != "touch") return "plug takes a device kind: plug touch [vid=N pid=N rel=N rate=HZ]";
    for (size_t i = 2; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      std::string key = w[i].substr(0, eq);
      bool known = false;
      for (const char* k : kPlugKeys) known |= key == k;
      auto v = eq == std::string::npos ? std::nullopt : Number(w[i].substr(eq + 1));
      if (!known || !v) return "plug: '" + w[i] + "' is not one of vid=N pid=N rel=N rate=HZ";
      c.params[key] = *v;
    }
    return std::nullopt;
  }
  if (w.size() != rule.arguments + 1) {
    return std::string(rule.name) + " takes " + std::to_string(rule.arguments) + " argument(s)";
  }
  std::vector<uint64_t> n;
  for (size_t i = 1; i < w.size(); ++i) {
    if (rule.kind == ScenarioCommand::Kind::kOption && i == 2) continue;  // the field name
    auto v = Number(w[i]);
    if (!v) return "'" + w[i] + "' is not a number";
    n.push_back(*v);
  }
  using K = ScenarioCommand::Kind;
  switch (rule.kind) {
    case K::kWait: c.ms = static_cast<uint32_t>(n[0]); break;
    case K::kTouch: c.device = static_cast<int>(n[0]), c.x = static_cast<int32_t>(n[1]), c.y = static_cast<int32_t>(n[2]); break;
    case K::kReport:
      c.device = static_cast<int>(n[0]), c.state = static_cast<uint32_t>(n[1]);
      c.x = static_cast<int32_t>(n[2]), c.y = static_cast<int32_t>(n[3]);
      if (n[1] > 255 || n[2] > 65535 || n[3] > 65535) return "report: STATE is a byte, X and Y 16-bit values";
      break;
    case K::kOption: c.device = static_cast<int>(n[0]), c.field = w[2], c.value = n[1]; break;
    default: c.device = static_cast<int>(n[0]); break;
  }
  return std::nullopt;
}

}  // namespace

ParsedScenario ParseScenario(std::string_view text) {
  ParsedScenario out;
  std::istringstream in{std::string(text)};
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string content = raw.substr(0, raw.find('#'));
    std::istringstream words_in(content);
    std::vector<std::string> w;
    for (std::string word; words_in >> word;) w.push_back(word);
    if (w.empty()) continue;
    const Rule* rule = nullptr;
    for (const Rule& r : kRules) {
      if (w[0] == r.name) rule = &r;
    }
    if (rule == nullptr) {
      out.commands.clear();
      out.error = ScenarioError{line, "unknown command '" + w[0] + "'"};
      return out;
    }
    ScenarioCommand c{rule->kind};
    c.line = line;
    if (auto error = Arguments(c, *rule, w)) {
      out.commands.clear();
      out.error = ScenarioError{line, *error};
      return out;
    }
    out.commands.push_back(std::move(c));
  }
  return out;
}

std::string_view BuiltInScenario() {
  return R"(# The built-in scenario: one touch screen, a tap, a drag, and a press-and-hold right click.
plug touch
wait 100
# A tap at the centre of the screen.
touch 1 400 300
wait 40
lift 1
wait 300
# A drag from the top left towards the bottom right.
touch 1 100 100
wait 30
touch 1 200 150
wait 30
touch 1 300 200
wait 30
lift 1
wait 300
# Press and hold: after 1000 ms the touch turns into a right click.
touch 1 600 400
wait 1300
lift 1
wait 1500
unplug 1
wait 100
)";
}

}  // namespace krsim
