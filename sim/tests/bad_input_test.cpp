// Bad input, as a user gives it: scenario lines, command-line flags, registry files, captures and
// descriptor files. Each is refused with a message on stderr that names the line, file line or
// flag, and with the documented exit code (1: the scenario or machine failed, 2: usage); with
// --json the failure is also an error record, then the summary.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "krsim_test_support.h"
#include "terminal_text.h"

namespace krsim::testing {
namespace {

// One run of krsim and what must come of it. The table in Cases() fills the fields by position, so
// a new field belongs at the end, with a default, or else each row must change. The last two may
// be left out: they are then 0, which is also what the test reads from an error record that lacks
// the key.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the test's folder
  std::vector<std::string> args;                            // "{dir}" stands for that folder
  // The code also picks the checks: for 2 the test wants an empty stdout and the pointer to
  // --help, for 1 it reads JSON records from stdout.
  int code;
  std::string message;  // on stderr
  int line = 0;         // the JSON error record's scenario line (code 1 only), 0 for none
  // Counts lines in the file that a scenario line or a flag names. The malformed registry has 0
  // and 4: its fault is on the file's fourth line, and no scenario line is to blame.
  int file_line = 0;    // its file_line, 0 for none
};

const char kPowerCapture[] =
    "R: 27 05 01 09 80 a1 01 85 01 19 81 29 83 15 00 25 01 75 01 95 03 81 02 95 05 81 03 c0\n"
    "I: 3 2a7e 0501\n";

// Several numbers sit where a narrower type would hide the fault. 4294967306 is 2^32 + 10: cut to
// 32 bits it would be a valid wait of 10 ms. 256 cut to a byte would be 0, and
// 18446744073709551616 is 2^64, one more than 64 bits hold. On the 800x600 screen X 800 and Y 600
// are the first positions outside. A literal with a hex digit right after a \x escape is split in
// two, as "x\xc2\x9b" "2J\xff", because the escape would otherwise take in the 2.
std::vector<Case> Cases() {
  auto scenario = [](std::string text) { return std::pair<std::string, std::string>{"s.txt", std::move(text)}; };
  // The --json is needed: for exit code 1 the test parses stdout as JSON records, so a row with
  // its own arguments and that code has to pass the flag too. Rows with code 2 can do without it,
  // as their stdout must be empty.
  const std::vector<std::string> play = {"--json", "{dir}/s.txt"};
  return {
      // ---- Scenario lines: numbers out of range, never wrapped or cut ----
      {"a wait of 2^32-1 ms is beyond a day", {scenario("plug touch\nwait 4294967295\n")}, play, 1,
       "line 2: wait: MS: 4294967295 is out of range (0 to 86400000), a day at most", 2},
      {"a wait from 2^32 up does not wrap", {scenario("wait 4294967306\n")}, play, 1, "4294967306 is out of range", 1},
      {"a wait beyond 2^64 is out of range", {scenario("wait 99999999999999999999\n")}, play, 1,
       "'99999999999999999999' is out of range", 1},
      {"a negative wait", {scenario("wait -1\n")}, play, 1, "'-1' is out of range", 1},
      {"a wait with four decimals", {scenario("wait 1.2345\n")}, play, 1, "not a time in ms", 1},
      {"vid is 16 bits", {scenario("plug touch vid=70000\n")}, play, 1,
       "line 1: plug touch: vid: 70000 is out of range (0 to 65535)", 1},
      {"a report rate above one a frame", {scenario("plug touch rate=5000\n")}, play, 1, "rate: 5000 is out of range", 1},
      {"a plug key that does not exist", {scenario("plug touch speed=9\n")}, play, 1, "'speed=9' is not one of", 1},
      {"a touch right of the screen", {scenario("plug touch\ntouch 1 800 10\n")}, play, 1,
       "line 2: touch: X: 800 is out of range (0 to 799) on the 800x600 screen", 2},
      {"a touch above the screen", {scenario("touch 1 10 -1\n")}, play, 1, "Y: -1 is out of range (0 to 599)", 1},
      {"touch screens count from 1", {scenario("lift 0\n")}, play, 1, "N: 0 is out of range (1 to 65535)", 1},
      {"a report state above a byte", {scenario("report 1 256 0 0\n")}, play, 1, "STATE: 256 is out of range (0 to 255)", 1},
      {"a report field above 16 bits", {scenario("report 1 1 65536 0\n")}, play, 1, "X: 65536 is out of range", 1},
      {"an option value wider than its field", {scenario("option 1 ClickMode 256\n")}, play, 1,
       "option: ClickMode: 256 is out of range (0 to 255)", 1},
      {"an option field that does not exist", {scenario("option 1 Speed 1\n")}, play, 1, "no field 'Speed'", 1},
      {"a word that is not a number", {scenario("wait ten\n")}, play, 1, "'ten' is not a number", 1},
      {"an unknown command, by its line", {scenario("wait 10\n# c\njump 3\n")}, play, 1, "line 3: unknown command 'jump'", 3},
      {"plug of an unknown kind", {scenario("plug mouse\n")}, play, 1, "plug takes one of: 'plug touch", 1},
      {"too many arguments", {scenario("touch 1 2 3 4\n")}, play, 1, "usage: touch N X Y", 1},
      {"a screenshot that is not a PNG", {scenario("screenshot shot.jpg\n")}, play, 1, "shot.jpg is not a .png file", 1},
      {"a screenshot into a missing folder", {scenario("screenshot no/shot.png\n")}, play, 1, "no folder", 1},
      {"a panel mirrored by more than a bit", {scenario("plug touch mirror-x=2\n")}, play, 1,
       "line 1: plug touch: mirror-x: 2 is out of range (0 to 1)", 1},
      {"a panel offset beyond the ADC's range", {scenario("plug touch x-offset=-1024\n")}, play, 1,
       "x-offset: -1024 is out of range (-1023 to 1023)", 1},
      {"a panel's noise beyond half the range", {scenario("plug touch noise=512\n")}, play, 1,
       "noise: 512 is out of range (0 to 511)", 1},
      {"a click below the screen", {scenario("click 10 600\n")}, play, 1,
       "line 1: click: Y: 600 is out of range (0 to 599) on the 800x600 screen", 1},
      {"a click without its place", {scenario("click 10\n")}, play, 1, "usage: click X Y", 1},
      {"a click-text without a text", {scenario("click-text\n")}, play, 1, "usage: click-text TEXT", 1},
      {"a tap-text without a text", {scenario("tap-text 1\n")}, play, 1, "usage: tap-text N TEXT", 1},
      {"a tap-text on touch screen 0", {scenario("tap-text 0 OK\n")}, play, 1, "tap-text: N: 0 is out of range", 1},
      {"a key without a name", {scenario("wait 1\nkey Blink\n")}, play, 1,
       "line 2: key: NAME: no key 'Blink' (a letter, a digit, or one of Escape", 2},
      {"a key held with what is no modifier", {scenario("key Hyper+A\n")}, play, 1,
       "line 1: key: NAME: 'Hyper' is not Shift, Ctrl or Alt", 1},
      {"a key with modifiers but no key", {scenario("key Shift+Blink\n")}, play, 1, "NAME: no key 'Blink'", 1},
      {"a program given as a path", {scenario("run /bin/sh\n")}, play, 1, "run: PROGRAM: /bin/sh is a path", 1},
      {"a wait-exit beyond a day", {scenario("wait-exit 86400001\n")}, play, 1, "wait-exit: MS: 86400001 is out of range",
       1},
      // ---- Setting lines ----
      {"a setting after the first command", {scenario("plug touch\nscreen 640x480\n")}, play, 1,
       "line 2: screen: a setting comes before the first command", 2},
      {"a screen of a setting line too small", {scenario("screen 32x480\n")}, play, 1,
       "line 1: screen: width: 32 is out of range (64 to 4096)", 1},
      {"a screen line that is no size", {scenario("screen big\n")}, play, 1, "line 1: screen: 'big' is not a size", 1},
      {"a seed line that is no number", {scenario("seed abc\n")}, play, 1, "line 1: seed: N: 'abc' is not a number", 1},
      {"a seed line without its seed", {scenario("seed\n")}, play, 1, "line 1: usage: seed N", 1},
      // ---- What the input echoes: control bytes escaped, long words cut ----
      {"terminal escapes in a line are echoed escaped", {scenario("\x1b]0;title\x07 1\n")}, play, 1,
       "line 1: unknown command '\\x1b]0;title\\x07'", 1},
      {"a C1 control and a byte that is not UTF-8", {scenario("wait 1\nx\xc2\x9b" "2J\xff\n")}, play, 1,
       "unknown command 'x\\u009b2J\\xff'", 2},
      {"a word of a megabyte is cut, its length said", {scenario(std::string(1 << 20, 'w') + "\n")}, play, 1,
       "unknown command '" + std::string(80, 'w') + "...' (1048576 bytes)", 1},
      {"a megabyte number is cut", {scenario("wait " + std::string(1 << 20, '9') + "\n")}, play, 1,
       "MS: '" + std::string(80, '9') + "...' (1048576 bytes) is out of range", 1},
      {"a capture word of a megabyte is cut", {scenario("plug hid c.hid\n"),
        {"c.hid", std::string(kPowerCapture) + "E: 0.0 1 " + std::string(1 << 20, 'f') + "\n"}},
       play, 1, "c.hid:3: E: '" + std::string(40, 'f') + "...' (1048576 bytes) is not a hex byte", 1, 3},
      // ---- Captures and descriptors named by a scenario: the fault's file and line ----
      {"a capture that is missing", {scenario("replay 1 none.hid\n")}, play, 1, "cannot read", 1},
      {"a capture line of no known kind",
       {scenario("plug hid c.hid\n"), {"c.hid", std::string(kPowerCapture) + "X: 1\n"}}, play, 1,
       "c.hid:3: 'X:' is not a line of a hid-recorder capture", 1, 3},
      {"a capture whose times go back",
       {scenario("plug hid c.hid\nreplay 1 c.hid\n"),
        {"c.hid", std::string(kPowerCapture) + "E: 000001.000000 2 01 01\nE: 000000.500000 2 01 00\n"}},
       play, 1, "c.hid:4: E: 000000.500000 s comes before the event above it", 1, 4},
      {"a capture event whose length is wrong",
       {scenario("wait 1\nreplay 1 c.hid\n"), {"c.hid", std::string(kPowerCapture) + "E: 0.0 3 01 01\n"}}, play, 1,
       "c.hid:3: E: the length says 3 bytes, the line has 2", 2, 3},
      {"a capture without a descriptor", {scenario("plug hid c.hid\n"), {"c.hid", "N: nothing\n"}}, play, 1,
       "the capture has no R: line", 1},
      {"a device the capture does not have", {scenario("plug hid c.hid device=1\n"), {"c.hid", kPowerCapture}}, play,
       1, "c.hid: the capture has no device 1 (no R: line after \"D: 1\")", 1},
      {"a replay of a device the capture does not have",
       {scenario("plug hid c.hid\nreplay 1 c.hid device=2\n"), {"c.hid", kPowerCapture}}, play, 1,
       "c.hid: the capture has no device 2", 2},
      {"a capture device beyond 255", {scenario("replay 1 c.hid device=256\n"), {"c.hid", kPowerCapture}}, play, 1,
       "line 1: replay: device: 256 is out of range (0 to 255)", 1},
      {"a device of a descriptor", {scenario("plug hid descriptor=0501 device=1\n")}, play, 1,
       "'device=1' is not one of vid=N pid=N rel=N interval=MS (device=D is a capture's)", 1},
      {"a D: line that is no number", {scenario("plug hid c.hid\n"), {"c.hid", std::string(kPowerCapture) + "D: one\n"}},
       play, 1, "c.hid:3: D: takes the device's number, 0 to 255 (D: 0)", 1, 3},
      {"a second descriptor for one device",
       {scenario("plug hid c.hid\n"), {"c.hid", std::string(kPowerCapture) + "D: 0\n" + kPowerCapture}}, play, 1,
       "c.hid:4: a second report descriptor for device 0", 1, 4},
      {"a capture that is a folder", {scenario("plug hid .\n")}, play, 1, "is a folder, not a capture", 1},
      {"a descriptor of an odd number of hex digits", {scenario("plug hid descriptor=05010\n")}, play, 1,
       "odd number of hex digits", 1},
      {"a descriptor file that is missing", {scenario("plug hid descriptor=none.bin\n")}, play, 1,
       "descriptor: cannot read", 1},
      {"a descriptor file of bad hex text", {scenario("plug hid descriptor=d.txt\n"), {"d.txt", "05 01 zz\n"}}, play, 1,
       "'zz' at offset 6 is not a hex byte", 1},
      // ---- Lines that are well formed but cannot be carried out ----
      {"a touch screen that was never plugged", {scenario("plug touch\nunplug 7\n")}, play, 1,
       "line 2: no touch screen KRU7:", 2},
      {"a HID device that was never plugged", {scenario("unplug hid 1\n")}, play, 1, "line 1: no HID device hid1", 1},
      {"a replay into a HID device that is not there",
       {scenario("plug hid c.hid\nunplug hid 1\nreplay 1 c.hid\n"), {"c.hid", kPowerCapture}}, play, 1,
       "line 3: no HID device hid1", 3},
      {"a replay report too long for the device's packets",
       {scenario("plug hid c.hid\nreplay 1 c.hid\n"),
        {"c.hid", std::string(kPowerCapture) + "E: 0.0 9 01 00 00 00 00 00 00 00 00\n"}},
       play, 1, "c.hid:3: a report of 9 bytes does not fit hid1's packets of 8", 2, 3},
      {"a program that does not exist", {scenario("run NOSUCH.EXE\n")}, play, 1, "line 1: no program module NOSUCH.EXE",
       1},
      {"a module that is no program", {scenario("run KRTOUCH.DLL\n")}, play, 1,
       "line 1: KRTOUCH.DLL is not a program: it has no WinMain", 1},
      {"a wait-exit before any run", {scenario("wait 1\nwait-exit\n")}, play, 1,
       "line 2: no program was started: run PROGRAM first", 2},
      {"a program that does not end in time", {scenario("plug touch\nrun KRPANEL.EXE\nwait 300\nwait-exit 100\n")}, play,
       1, "line 4: KRPANEL.EXE did not end within 100 ms", 4},
      {"a click-text that nothing shows", {scenario("click-text Calibration\n")}, play, 1,
       "line 1: nothing visible shows 'Calibration' (no text is visible)", 1},
      {"a tap-text without the touch screen", {scenario("tap-text 2 OK\n")}, play, 1, "line 1: no touch screen KRU2:", 1},
      // ---- Flags ----
      {"a seed that is not a number", {}, {"--seed", "abc"}, 2, "krsim: --seed: 'abc' is not a number"},
      {"a seed beyond 64 bits", {}, {"--seed=18446744073709551616"}, 2, "--seed: '18446744073709551616' is out of range"},
      {"a flag without its value", {}, {"--seed"}, 2, "--seed needs a value: --seed N"},
      {"an unknown flag names itself", {}, {"--json", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
      {"a flag that takes no value", {}, {"--json=yes"}, 2, "--json takes no value"},
      {"a folder as the scenario", {}, {"{dir}"}, 2, "SCENARIO: ", 0},
      {"a scenario that is missing", {}, {"{dir}/none.txt"}, 2, "SCENARIO: cannot read"},
      {"two scenarios", {scenario("wait 1\n")}, {"{dir}/s.txt", "{dir}/s.txt"}, 2, "one scenario file only"},
      {"a WAV file in a missing folder", {}, {"--wav", "{dir}/no/out.wav"}, 2, "--wav: no folder"},
      {"a WAV file that is a folder", {}, {"--wav", "{dir}"}, 2, "--wav: ", 0},
      {"a capture in a missing folder", {}, {"--capture", "{dir}/no/run.hid"}, 2, "--capture: no folder"},
      {"a capture without its file", {}, {"--capture"}, 2, "--capture needs a value: --capture FILE"},
      {"reports take no value", {}, {"--reports=yes"}, 2, "--reports takes no value"},
      {"the version takes no value", {}, {"--version=2"}, 2, "--version takes no value"},
      {"a screenshot flag that is not a PNG", {}, {"--screenshot", "{dir}/end.bmp"}, 2, "end.bmp is not a .png file"},
      {"a recording without the interactive mode", {}, {"--record", "{dir}/r.txt"}, 2, "--record needs --interactive"},
      {"a program flag without the interactive mode", {}, {"--run", "KRPANEL.EXE"}, 2, "--run needs --interactive"},
      {"a screen without its height", {}, {"--screen", "640"}, 2, "--screen: '640' is not a size"},
      {"a screen too small for the panel", {}, {"--screen=32x480"}, 2, "--screen: width: 32 is out of range (64 to 4096)"},
      {"a screen of no height", {}, {"--screen", "640x"}, 2, "--screen: height: '' is not a number"},
      {"a registry that is missing", {}, {"--registry", "{dir}/none.reg"}, 2, "--registry: cannot read"},
      {"seeds that are no range", {}, {"--seeds", "7"}, 2, "--seeds: '7' is not a range: give FIRST-LAST"},
      {"seeds whose first is no number", {}, {"--seeds=x-7"}, 2, "--seeds: first: 'x' is not a number"},
      {"seeds whose last is beyond 64 bits", {}, {"--seeds=1-18446744073709551616"}, 2,
       "--seeds: last: '18446744073709551616' is out of range"},
      {"seeds backwards", {}, {"--seeds", "9-3"}, 2, "--seeds: the last seed, 3, comes before the first"},
      {"seeds and a seed", {}, {"--seeds", "1-3", "--seed", "2"}, 2, "--seeds plays many runs: it cannot go with --seed"},
      {"seeds and a WAV file", {}, {"--seeds", "1-3", "--wav", "{dir}/t.wav"}, 2, "it cannot go with --wav"},
      {"seeds and a capture", {}, {"--capture", "{dir}/c.hid", "--seeds", "1-3"}, 2, "it cannot go with --capture"},
      {"seeds and a screenshot", {}, {"--seeds", "1-3", "--screenshot", "{dir}/s.png"}, 2,
       "it cannot go with --screenshot"},
      {"seeds and the window", {}, {"--seeds", "1-3", "--interactive"}, 2, "it cannot go with --interactive"},
      // ---- Registry files: the fault's line in the file, not of the scenario ----
      {"a malformed registry line",
       {{"bad.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Drivers\\X]\n\"Dll\"=bogus\n"}, scenario("wait 1\n")},
       {"--json", "--registry", "{dir}/bad.reg", "{dir}/s.txt"}, 1, "bad.reg:4: ", 0, 4},
      {"a registry without the touch driver's control device",
       {{"empty.reg", "REGEDIT4\n"}, scenario("wait 1\n")},
       {"--json", "--registry", "{dir}/empty.reg", "{dir}/s.txt"}, 1, "KRM1: is not available"},
      // ---- Output that cannot be written is an error at the end, not silence ----
      {"a WAV file that cannot be written", {scenario("plug touch\ntone 1\nwait 100\n")},
       {"--json", "--wav", "/dev/full", "{dir}/s.txt"}, 1, "--wav: the tones could not be written"},
      {"a capture that cannot be written", {scenario("plug touch\nwait 10\n")},
       {"--json", "--capture", "/dev/full", "{dir}/s.txt"}, 1, "--capture: the capture could not be written"},
  };
}

// Puts the folder's path in place of each "{dir}": with /tmp/t, "{dir}/s.txt" becomes
// "/tmp/t/s.txt". An argument without the mark, such as /dev/full, comes back as it was.
std::string Expand(std::string arg, const std::string& dir) {
  // The condition sets `at` before anything reads it, and 5 is the length of "{dir}". The search
  // starts from the front again after each replacement, so `dir` itself must not contain the mark,
  // or the loop would not end.
  for (size_t at; (at = arg.find("{dir}")) != std::string::npos;) arg.replace(at, 5, dir);
  return arg;
}

// Takes each row through the same path: write its files, expand its arguments, run krsim, then
// check the exit code and stderr. Usage errors stop there. For the others the JSON records are
// checked too, and the error record is compared with both the row and stderr, so that the two
// outputs cannot tell different stories.
TEST(BadInput, IsRefusedWithItsLineOrFlagAndTheDocumentedExitCode) {
  for (const Case& c : Cases()) {
    // All rows share one test, so this name is what tells which of them a failure belongs to.
    SCOPED_TRACE(c.name);
    // Made anew in each round, and before the arguments, which need its path. Rows about a missing
    // file, such as none.hid, rest on the folder holding only what their own `files` list.
    TestFolder folder;
    for (const auto& [name, text] : c.files) folder.Write(name, text);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, folder.path().string()));
    Ran r = Krsim(args);
    // The printout is cut at 2000 bytes here and below because some rows feed in a word of 1048576
    // bytes; if krsim echoed it whole, the failure would flood the log.
    EXPECT_EQ(r.code, c.code) << r.errors.substr(0, 2000);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors.substr(0, 2000);
    // Looks at the whole of stderr, not just the expected message, so a raw control byte or
    // ill-formed UTF-8 anywhere in it fails the row. It uses the same rules as the TerminalSafe
    // call below.
    EXPECT_TRUE(IsTerminalSafe(r.errors)) << "no control byte reaches the terminal: " << r.errors.substr(0, 2000);
    // Holds for every row, usage errors included. The megabyte words are expected as their first
    // 80 bytes, or 40 for a capture's word, with "..." and the full length, which leaves plenty of
    // room under the limit.
    EXPECT_LT(r.errors.size(), 2000u) << "what is echoed is cut";
    if (c.code == 2) {
      // Holds with --json as well: the row with --frobnicate passes both flags and still must
      // leave stdout empty. There are then no records to look at, hence the `continue`.
      EXPECT_EQ(r.out, "") << "usage errors print nothing on stdout";
      EXPECT_NE(r.errors.find("krsim --help lists the options"), std::string::npos);
      continue;
    }
    const std::vector<nlohmann::json> lines = JsonLines(r.out);
    // An ASSERT, as front() and back() on an empty vector are undefined. It returns from the test
    // function, so the rows after a failing one are not run. Two is the least that the next checks
    // need, the machine record and the summary; the error record is looked for on its own.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.front()["event"], "machine");
    EXPECT_EQ(lines.back()["event"], "summary") << "the last record is the summary";
    // Starts as a JSON null and stays so if no error record turns up, which the is_object() check
    // below catches. With several error records the last one is kept and compared.
    nlohmann::json error;
    for (const nlohmann::json& j : lines) {
      // The records are const here, and operator[] on a const object requires the key to be there,
      // so each record must carry an "event".
      if (j["event"] == "error") error = j;
    }
    ASSERT_TRUE(error.is_object()) << r.out;
    // The conversion throws if the message is missing or is not a string. The text has no "line N:
    // " in front; that number is in the record's own `line` field.
    const std::string message = error["message"];
    // For such bytes the two outputs differ for good: where stderr has the escape \xff, the record
    // has U+FFFD, and escaping the record's text cannot bring the byte back. The comparison is
    // skipped then, and the row's own `message` still covers stderr.
    if (message.find("\xEF\xBF\xBD") == std::string::npos) {  // JSON has U+FFFD for bytes that are not UTF-8
      // The record keeps a control character as itself once parsed, while stderr shows its escape,
      // so the text is escaped before the search. For the title row the parsed message holds the
      // byte 0x1b and stderr the four characters \x1b.
      EXPECT_NE(r.errors.find(TerminalSafe(message)), std::string::npos)
          << "the same message on stderr, escaped for the terminal";
    }
    EXPECT_EQ(error.value("line", 0), c.line) << error.dump();
    EXPECT_EQ(error.value("file_line", 0), c.file_line) << error.dump();
  }
}

// Covers what the table skips, the exact text of a record whose message held bytes that JSON
// cannot carry as they are. The records must parse, and the parsed message must equal the command
// word but for the one byte that is not UTF-8.
TEST(BadInput, ErrorsKeepJsonValidWhateverBytesTheyEcho) {
  TestFolder folder;
  // A control character, a byte that is not UTF-8, a quote and a backslash in the command word.
  const std::string word = std::string("j\x01u\xffm\"p\\");
  // The space ends the command word, so the message quotes only what stands before it. In `word`
  // the letters after \x01 and \xff are no hex digits, so each escape ends where it should and the
  // literal needs no split.
  folder.Write("s.txt", word + " 1\n");
  Ran r = Krsim({"--json", folder / "s.txt"});
  EXPECT_EQ(r.code, 1);
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  // Exactly three, unlike the "at least two" above: machine, error, summary. That makes index 1
  // the error record in the next check, and the ASSERT keeps that index in range.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // Parsing has undone JSON's own escapes, so the control character, the quote and the backslash
  // are compared as the plain characters they were. Only \xff has changed, to EF BF BD, the UTF-8
  // form of U+FFFD.
  EXPECT_EQ(lines[1]["message"], "unknown command 'j\x01u\xEF\xBF\xBDm\"p\\'") << lines[1].dump();
}

}  // namespace
}  // namespace krsim::testing
