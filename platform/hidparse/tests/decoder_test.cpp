// hid_decode as its user meets it: the built program run on files and standard input, its
// output lines, its errors and exit status, and every real descriptor of ../shared decoded,
// decoded again from its own listing, and summarised as the parser parses it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "hidparse/description.h"
#include "hidparse/hex_text.h"
#include "hidparse/item.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one run leaves behind. The status starts at -1, which matches none of the statuses the
// tests expect (0, 1 and 2), so a run that did not exit normally fails its check.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives the same empty string as an empty file, so a missing data
// file shows up later, as an empty input to the program. Binary mode keeps each byte as it is.
std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before a program started next reads them.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Makes one shell word of `arg`. Nothing is special to the shell inside single quotes but the
// quote itself, so each quote closes the word, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A folder of its own per test, for the inputs and what the program printed.
class HidDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process ID and the test's name keep apart tests that run at the same time in different
    // processes.
    dir_ = fs::path(::testing::TempDir()) / ("hid_decode_" + std::to_string(getpid())) / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Removes the parent, the folder of this whole process, and not just dir_. That works because
  // the tests of one process run one after another and SetUp creates the parent again.
  void TearDown() override { fs::remove_all(dir_.parent_path()); }

  // Run changes into dir_ first, so tests pass the bare name as an argument, and that is the name
  // they expect in messages and in the JSON's "file". The names stdin, stdout and stderr are taken
  // by Run, which overwrites them.
  fs::path File(const std::string& name, const std::string& bytes) {
    Write(dir_ / name, bytes);
    return dir_ / name;
  }

  // Runs hid_decode with `args` in the test's folder, `in` on standard input.
  Outcome Run(const std::vector<std::string>& args, const std::string& in = "") {
    // Written even when `in` is empty: the program then meets the end of its input at once and
    // does not wait on the terminal of whoever runs the tests.
    Write(dir_ / "stdin", in);
    // The cd comes first, so a relative HID_DECODE_PATH would be looked up from the test's folder.
    // If the cd fails, && keeps the program from running at all.
    std::string command = "cd " + Quoted(dir_.string()) + " && " + Quoted(HID_DECODE_PATH);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    // The two outputs go to separate files so that a test can require one of them to be empty.
    // Each redirection truncates its file, so a second Run in the same test does not see the
    // output of the first.
    command += " < stdin > stdout 2> stderr";
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status and not the exit code: on Linux an exit with 2 comes back
    // as 512, so the code has to be extracted before it is compared.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = Slurp(dir_ / "stdout");
    outcome.err = Slurp(dir_ / "stderr");
    return outcome;
  }

  static std::string Data(const char* name) { return Slurp(fs::path(HID_DECODE_DATA_DIR) / name); }

  fs::path dir_;
};

// Compares whole lines, spaces included, so "D: 1" is not found in "D: 10". A last line without a
// newline counts too.
bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l == line) return true;
  }
  return false;
}

// A run that must fail. Status 2 stands for bad usage or an input with no descriptor to decode, 1
// for a descriptor that is there but malformed. Empty `args` make the program read standard input.
struct BadInput {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;  // a part of what standard error says
};

TEST_F(HidDecode, BadInputsFailWithTheirReasonAndStatus) {
  fs::create_directory(dir_ / "folder");
  File("empty.bin", "");
  File("comments.hex", "# nothing here\n// nor here\n");
  File("not_hex.hex", "05 0g");
  File("short_r.txt", "R: 3 05 01\n");
  File("no_r.txt", "N: a name\nI: 3 0eef 0001\n");
  File("r_zero.txt", "R: 0\n");
  File("malformed.hex", Data("end_collection_without_open.hex"));
  // 05 01 is a whole item. The prefix 26 at offset 2 announces two data bytes and none follow,
  // hence TruncatedItem at offset 2.
  File("truncated.bin", std::string("\x05\x01\x26", 3));
  const BadInput kCases[] = {
      {"directory", {"folder"}, 2, "hid_decode: folder: is a directory"},
      {"missing file", {"missing.hex"}, 2, "hid_decode: missing.hex: No such file or directory"},
      {"empty file", {"empty.bin"}, 2, "hid_decode: empty.bin: is empty: no descriptor"},
      {"empty standard input", {}, 2, "hid_decode: standard input: is empty: no descriptor"},
      {"comments only", {"comments.hex"}, 2, "comments.hex: holds no descriptor bytes, only comments and space"},
      {"not hex", {"not_hex.hex"}, 2, "not_hex.hex: not hex text: '0g' at offset 3 is not a hex byte"},
      {"capture cut short", {"short_r.txt"}, 2, "not a hid-recorder capture: line 1: R: says 3 bytes, 2 follow"},
      {"capture without R:", {"no_r.txt"}, 2, "not a hid-recorder capture: device 0 has no R: line"},
      {"capture with R: 0", {"r_zero.txt"}, 2, "r_zero.txt: device 0 has an empty descriptor (R: 0)"},
      {"unknown option", {"--items", "malformed.hex"}, 2, "hid_decode: unknown option --items"},
      {"two outputs", {"--json", "--summary", "malformed.hex"}, 2, "--summary and --json exclude each other"},
      {"two formats", {"--hex", "--binary", "malformed.hex"}, 2, "--hex and --binary exclude each other"},
      {"malformed", {"malformed.hex"}, 1, "malformed.hex: malformed descriptor: UnexpectedEndCollection at offset 7"},
      {"malformed, JSON", {"--json", "malformed.hex"}, 1, "malformed descriptor: UnexpectedEndCollection"},
      {"item cut off", {"truncated.bin"}, 1, "truncated.bin: malformed descriptor: TruncatedItem at offset 2"},
  };
  // The JSON check in this loop looks at the first argument only, so a new row must put --json
  // first to be covered by it. Its test for empty args protects the row that has none.
  for (const BadInput& bad : kCases) {
    SCOPED_TRACE(bad.name);
    const Outcome outcome = Run(bad.args);
    EXPECT_EQ(outcome.status, bad.status);
    EXPECT_NE(outcome.err.find(bad.message), std::string::npos) << outcome.err;
    // A usage error or an input without a descriptor prints nothing else.
    if (bad.status == 2) {
      EXPECT_EQ(outcome.out, "");
    }
    // JSON goes out only for a descriptor that parsed.
    if (!bad.args.empty() && bad.args[0] == "--json") {
      EXPECT_EQ(outcome.out, "");
    }
  }
}


// The malformed file (1) comes after the missing one (2) on purpose: a program that returned its
// last status, not its highest, would exit with 1 here. The second run has no 2 in it, so 1 is the
// worst.
TEST_F(HidDecode, GoesOnPastABadInputAndExitsWithTheWorstStatus) {
  File("power_keys.hex", Data("power_keys.hex"));
  File("malformed.hex", Data("end_collection_without_open.hex"));
  Outcome outcome = Run({"--summary", "power_keys.hex", "missing.hex", "malformed.hex"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(HasLine(outcome.out, "# power_keys.hex")) << outcome.out;
  EXPECT_TRUE(HasLine(outcome.out, "report ID 2 in collection 2: input 3, output 0, feature 0")) << outcome.out;
  EXPECT_NE(outcome.err.find("missing.hex: No such file"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("malformed.hex: malformed descriptor"), std::string::npos) << outcome.err;
  outcome = Run({"--json", "power_keys.hex", "malformed.hex"});
  EXPECT_EQ(outcome.status, 1);
  // Each descriptor that parsed is one line of JSON and the malformed one adds none, so two inputs
  // give a single newline.
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
}

TEST_F(HidDecode, HelpGoesToStandardOutput) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.status, 0);
  // rfind with position 0 can match only at the very start, so this checks that the output begins
  // with the usage line.
  EXPECT_EQ(outcome.out.rfind("usage: hid_decode [--summary | --json] [--hex | --binary] [FILE...]\n", 0), 0u)
      << outcome.out;
  EXPECT_NE(outcome.out.find("Exit status: 0 parsed, 1 a descriptor is malformed, 2 bad usage"), std::string::npos);
  EXPECT_EQ(outcome.err, "");
}

// A run that must succeed with nothing on standard error. `lines` need not be complete, adjacent
// or in order: each is looked up on its own, and other output is allowed.
struct GoodInput {
  const char* name;
  std::vector<std::string> args;
  std::string in;                  // standard input
  std::vector<std::string> lines;  // each one a whole line of standard output
};

// Declared ahead because PowerJson uses it before its definition. The size is still unknown here,
// which is enough for an array that is only used as a pointer.
extern const char kPowerSummaryJson[];
// The JSON of the power keys' descriptor, read from `file`.
std::string PowerJson(const std::string& file) { return R"({"file":")" + file + R"(",)" + kPowerSummaryJson; }

// The record from "uses_report_ids" on; PowerJson puts the brace and the file name before it.
// Lengths include the report ID byte: report 1 has 3 buttons and 5 bits of padding, 1 byte, so 2;
// report 2 has one 16-bit field, 2 bytes, so 3.
const char kPowerSummaryJson[] =
    R"("uses_report_ids":true,"collections":[{"number":1,"usage_page":1,"usage":128,"input_length":2,"output_length":0,"feature_length":0},)"
    R"({"number":2,"usage_page":12,"usage":1,"input_length":3,"output_length":0,"feature_length":0}],)"
    R"("report_ids":[{"id":1,"collection":1,"input_length":2,"output_length":0,"feature_length":0},)"
    R"({"id":2,"collection":2,"input_length":3,"output_length":0,"feature_length":0}]})";

// The power keys' 50 bytes in binary.
std::string PowerKeysBinary() {
  // If the data file is missing or is not hex this gives an empty string. The program then finds
  // no descriptor on standard input and exits with 2, which fails the row that uses it.
  auto bytes = ParseHexText(Slurp(fs::path(HID_DECODE_DATA_DIR) / "power_keys.hex"));
  return bytes.has_value() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

// A capture of a one-finger touch screen of our own making: two reports, 16 ms apart.
const char kCapture[] =
    "# hid-recorder capture\n"
    "R: 36 05 0d 09 04 a1 01 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03 05 01 09 30 26 ff 03 75 10 95 01 81 02 "
    "c0\n"
    "N: Kirno \"USB\"\tTouch\n"
    "P: usb-0000:00:14.0-2/input0\n"
    "I: 3 0eef 0001\n"
    "E: 000000.000000 3 01 00 02\n"
    "E: 000000.016000 3 00 00 02\n";

TEST_F(HidDecode, PrintsListingsSummariesAndJson) {
  File("power_keys.hex", Data("power_keys.hex"));
  File("mouse.c", Data("mouse_c_array.txt"));
  File("capture.txt", kCapture);
  File("two.txt", "D: 0\nR: 7 05 01 09 02 a1 01 c0\nD: 1\nR: 7 05 0c 09 01 a1 01 c0\n");
  // The number that ends an item's line is its byte offset: four two-byte items precede 19 81, so
  // it stands at 8. The capture's input is 1 + 7 + 16 bits, 3 bytes, but its length is 4, because
  // a length counts the ID byte even when the device uses no report IDs.
  const GoodInput kCases[] = {
      {"listing of hex text",
       {"power_keys.hex"},
       "",
       {"# 0x05, 0x01,                    // Usage Page (Generic Desktop)             0",
        "# 0x19, 0x81,                    //  Usage Minimum (System Power Down)       8",
        "# 0x81, 0x03,                    //  Input (Cnst,Var,Abs)                    24",
        "# 0xc0,                          // End Collection                           26",
        "# 0x2a, 0x3c, 0x02,              //  Usage Maximum (AC Format)               37",
        "# 50 bytes, report IDs used; report lengths in bytes, with the report ID byte",
        "# collection 1: Generic Desktop / System Control (page 0x0001, usage 0x0080): input 2, output 0, feature 0",
        "# report ID 2 in collection 2: input 3, output 0, feature 0",
        "R: 50 05 01 09 80 a1 01 85 01 19 81 29 83 15 00 25 01 75 01 95 03 81 02 95 05 81 03 c0 05 0c 09 01 a1 01 "
        "85 02 19 00 2a 3c 02 26 3c 02 75 10 95 01 81 00 c0",
        // A descriptor alone is the device hid-decode makes of it: a whole capture for hid-replay.
        "# device 0:0", "N: device 0:0", "I: 3 0001 0001"}},
      {"a maximum over a minimum that is not negative is unsigned",
       {"--hex", "-"},
       "05 01 09 02 a1 01 15 00 25 ff 15 ff 25 ff 35 00 46 ff 00 35 01 45 80 a4 15 81 b4 25 ff c0",
       {"# 0x25, 0xff,                    //  Logical Maximum (255, signed -1)        8",
        "# 0x25, 0xff,                    //  Logical Maximum (-1)                    12",
        "# 0x46, 0xff, 0x00,              //  Physical Maximum (255)                  16",
        "# 0x45, 0x80,                    //  Physical Maximum (128, signed -128)     21",
        // Pop brings back the minimum that Push saved: 0xff, -1.
        "# 0x25, 0xff,                    //  Logical Maximum (-1)                    27"}},
      {"JSON of a capture names its file", {"--json", "capture.txt"}, "",
       {R"({"file":"capture.txt","device":0,"name":"Kirno \"USB\"\u0009Touch","uses_report_ids":false,"collections":[)"
        R"({"number":1,"usage_page":13,"usage":4,"input_length":4,"output_length":0,"feature_length":0}],)"
        R"("report_ids":[{"id":0,"collection":1,"input_length":4,"output_length":0,"feature_length":0}]})"}},
      {"summary", {"--summary", "power_keys.hex"}, "",
       {"collection 2: Consumer / Consumer Control (page 0x000c, usage 0x0001): input 3, output 0, feature 0"}},
      {"JSON of hex text", {"--json", "power_keys.hex"}, "", {PowerJson("power_keys.hex")}},
      {"JSON of binary on standard input", {"--json"}, PowerKeysBinary(), {PowerJson("-")}},
      {"JSON of binary forced", {"--json", "--binary", "-"}, PowerKeysBinary(), {PowerJson("-")}},
      {"JSON of a C array",
       {"--json", "mouse.c"},
       "",
       {R"({"file":"mouse.c","uses_report_ids":false,"collections":[{"number":1,"usage_page":1,"usage":2,"input_length":4,"output_length":0,)"
        R"("feature_length":0}],"report_ids":[{"id":0,"collection":1,"input_length":4,"output_length":0,)"
        R"("feature_length":0}]})"}},
      {"capture",
       {"capture.txt"},
       "",
       {"# Kirno \"USB\"\tTouch", "# 0x09, 0x42,                    //  Usage (Tip Switch)                      6",
        "# 0x26, 0xff, 0x03,              //  Logical Maximum (1023)                  26",
        "# collection 1: Digitizers / Touch Screen (page 0x000d, usage 0x0004): input 4, output 0, feature 0",
        "# 2 input reports recorded over 0.016000 s", "N: Kirno \"USB\"\tTouch", "P: usb-0000:00:14.0-2/input0",
        "I: 3 0eef 0001"}},
      {"capture of two devices",
       {"two.txt"},
       "",
       {"# two.txt, device 0", "# two.txt, device 1", "# 0x09, 0x01,                    // Usage (Consumer Control)                 2",
        "D: 1", "R: 7 05 0c 09 01 a1 01 c0"}},
  };
  for (const GoodInput& good : kCases) {
    SCOPED_TRACE(good.name);
    const Outcome outcome = Run(good.args, good.in);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    for (const std::string& line : good.lines) EXPECT_TRUE(HasLine(outcome.out, line)) << line << "\nin:\n" << outcome.out;
  }
}

// Reads the record back with a JSON parser, where the table above compares text. A raw tab or a
// bare quote in the name would make the record invalid.
TEST_F(HidDecode, JsonOfACaptureNamesTheDeviceWithEveryCharacterEscaped) {
  File("capture.txt", kCapture);
  const Outcome outcome = Run({"--json", "capture.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Without exceptions a syntax error gives a discarded value, so the next line can fail with the
  // output in its message.
  const json record = json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(record.is_discarded()) << outcome.out;
  EXPECT_EQ(record.at("device"), 0);
  EXPECT_EQ(record.at("name"), "Kirno \"USB\"\tTouch");
  EXPECT_EQ(record.at("collections").at(0).at("usage_page"), 0x0d);
}

// Every real descriptor: the listing names every item once, decoding the listing (a capture,
// through its R: line) gives the listing again, and the JSON says what the parser says.
TEST_F(HidDecode, DecodesEveryRealDescriptorAndItsOwnListing) {
  const auto shared = SharedDirectory();
  if (!shared) {
    // FAIL returns from the test, so under CI the skip below is not reached and missing data
    // cannot pass unnoticed.
    if (RunningUnderCi()) FAIL() << "../shared is missing (set KR_SHARED_DIR)";
    GTEST_SKIP() << "../shared is missing";
  }
  std::ifstream file(*shared / "hid-descriptors" / "descriptors.json");
  ASSERT_TRUE(file);
  const json entries = json::parse(file, nullptr, /*allow_exceptions=*/false);
  // With an empty array the loop would check nothing and the test would pass.
  ASSERT_TRUE(entries.is_array() && !entries.empty());
  for (const json& entry : entries) {
    const std::string id = entry.at("id");
    SCOPED_TRACE(id + ": " + entry.at("name").get<std::string>());
    const auto bytes = ParseHexText(entry.at("bytes_hex").get<std::string>());
    ASSERT_TRUE(bytes.has_value());
    const Bytes& descriptor = bytes.value();
    File(id + ".bin", std::string(descriptor.begin(), descriptor.end()));
    // The parser, called directly, decides what the program must do with the same bytes: exit with
    // 0 if it accepts them, with 1 if not.
    const auto parsed = Parse(descriptor);

    const Outcome listing = Run({id + ".bin"});
    EXPECT_EQ(listing.status, parsed.has_value() ? 0 : 1) << listing.err;
    std::size_t items = 0;
    // Stops at the end or at the first item that cannot be read, which is not counted. A malformed
    // descriptor must therefore still have its readable items listed.
    for (ItemReader reader(descriptor); !reader.AtEnd() && reader.Next().has_value();) ++items;
    std::size_t item_lines = 0;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) item_lines += line.starts_with("# 0x") ? 1 : 0;
    EXPECT_EQ(item_lines, items);

    File(id + ".txt", listing.out);
    const Outcome again = Run({id + ".txt"});
    EXPECT_EQ(again.status, listing.status);
    // The outputs must match byte for byte although one input was a .bin and the other a .txt, so
    // the listing of a single input cannot contain its file name. This holds for malformed
    // descriptors too.
    EXPECT_EQ(again.out, listing.out);

    if (!parsed.has_value()) continue;
    const Outcome summary = Run({"--json", id + ".bin"});
    const json record = json::parse(summary.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(record.is_discarded()) << summary.out;
    // Rebuilds the parser's own summary type from the JSON. The values in braces are matched by
    // position, so they must keep the order of the type's members. A missing key makes at() throw,
    // which fails the test.
    DescriptionSummary printed{record.at("uses_report_ids"), {}, {}};
    for (const json& c : record.at("collections")) {
      printed.collections.push_back({c.at("number"), c.at("usage_page"), c.at("usage"), c.at("input_length"),
                                     c.at("output_length"), c.at("feature_length")});
    }
    for (const json& r : record.at("report_ids")) {
      printed.reports.push_back(
          {r.at("id"), r.at("collection"), r.at("input_length"), r.at("output_length"), r.at("feature_length")});
    }
    EXPECT_EQ(printed, Summarize(parsed.value()));
    if (entry.at("name").get<std::string>().starts_with("touch screen")) {
      EXPECT_NE(listing.out.find("Usage (Touch Screen)"), std::string::npos);
      EXPECT_NE(listing.out.find("Usage (Tip Switch)"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kr::hidparse::testing
