/*
 * Turns scenario text into ScenarioCommand values, one line at a time. ScenarioReader::Next splits
 * a line into words, finds the rule for them in kRules, checks the word count and lets the rule's
 * parse function fill the command. Parse functions may replace a word by its resolved path, and
 * the words are joined into the command's text afterwards. A scenario is read by the same code
 * when it is checked and when it plays; check_files in the context decides how far the captures it
 * names are examined. Settings are only validated by the reader, while ReadSettings takes their
 * values in a pass of its own.
 */
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "hidparse/hex_text.h"
#include "kernel/text.h"
#include "number_text.h"
#include "touch_controller/settings_fields.h"
#include "usb_devices/hid_recording.h"

namespace krsim {
namespace {

using Kind = ScenarioCommand::Kind;
using Words = std::vector<std::string>;
using kr::usb_devices::HidDeviceDescription;

constexpr uint64_t kMaxDevice = 65535;  // KRUn: is announced with n in 16 bits
constexpr int64_t kMaxRate = 1000;     // a report in every 1 ms frame

using kr::Status;

// A fault of the line's words; the reader adds the line's number and the command's name.
kr::Error Bad(std::string message) { return kr::Error{std::move(message)}; }

// Reads one number argument into `out`, or says which argument was wrong.
template <class T>
Status Number(const std::string& word, const char* what, uint64_t min, uint64_t max, T* out) {
  // The cast below narrows without a check, so the caller's `max` has to fit T. On a fault `out`
  // keeps its old value.
  const kr::Result<uint64_t> r = ParseNumber(word, min, max);
  if (!r) return Bad(std::string(what) + ": " + r.error().message);
  *out = static_cast<T>(*r);
  return kr::Ok();
}

// Numbers start at 1, so a 0 is refused here.
Status Device(const std::string& word, int* out) { return Number(word, "N", 1, kMaxDevice, out); }

// An absolute word is kept; a relative one is joined to the scenario's base folder, or to the
// current folder when there is none. The normalising works on the text alone, so the file need not
// exist: `..\a.txt` under `C:\runs` becomes `C:\a.txt`.
std::filesystem::path Resolve(const ScenarioContext& context, const std::string& word) {
  std::filesystem::path p(word);
  if (p.is_relative()) p = (context.base_dir.empty() ? std::filesystem::current_path() : context.base_dir) / p;
  return p.lexically_normal();
}

// key=value pairs after the first `first` words, each key from `keys` with its range.
struct KeyRange {
  const char* key;
  int64_t min, max;
};

// Only the keys given end up in `out`, so a caller can tell an absent key from one set to 0. A key
// given twice keeps its last value, and pairs read before a faulty one stay in `out`.
Status KeyValues(const Words& w, size_t first, std::initializer_list<KeyRange> keys, const char* synopsis,
                 std::map<std::string, int64_t>* out) {
  for (size_t i = first; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    const std::string key = w[i].substr(0, eq);
    const KeyRange* range = nullptr;
    for (const KeyRange& k : keys) {
      if (key == k.key) range = &k;
    }
    // A word without '=' has to stop here even when it spells a key: with eq at npos, eq + 1 wraps
    // to 0 and the whole word would be parsed as the value.
    if (range == nullptr || eq == std::string::npos) return Bad(Quoted(w[i]) + " is not one of " + synopsis);
    const kr::Result<int64_t> v = ParseSigned(w[i].substr(eq + 1), range->min, range->max);
    if (!v) return Bad(std::string(range->key) + ": " + v.error().message);
    (*out)[key] = *v;
  }
  return kr::Ok();
}

// A screen pixel, checked against the screen's size.
Status Pixel(const std::string& wx, const std::string& wy, const ScenarioContext& context, ScenarioCommand* c) {
  const std::string screen = " on the " + std::to_string(context.screen_width) + "x" +
                             std::to_string(context.screen_height) + " screen";
  // "X: 800 is out of range (0 to 799) on the 800x600 screen"
  auto on_screen = [&screen](const char* axis, const kr::Error& e) {
    // The screen's size is added only to range faults, recognised by the word "range" in the
    // number parser's message. A change to that wording would silently drop the addition.
    return Bad(axis + e.message + (e.message.find("range") != std::string::npos ? screen : ""));
  };
  // Both coordinates are parsed before either is stored, so a bad Y leaves the command's x
  // untouched too.
  const kr::Result<int64_t> x = ParseSigned(wx, 0, context.screen_width - 1);
  if (!x) return on_screen("X: ", x.error());
  const kr::Result<int64_t> y = ParseSigned(wy, 0, context.screen_height - 1);
  if (!y) return on_screen("Y: ", y.error());
  c->x = static_cast<int32_t>(*x);
  c->y = static_cast<int32_t>(*y);
  return kr::Ok();
}

// ---- One parse step per command -------------------------------------------------------------

// The panel's readings are raw ADC units (0-1023): an offset or a gain may push them past either
// end, where they saturate; a gain of 0 is a dead axis.
Status PlugTouch(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  // The pairs start at word 2, after "plug touch". A line without pairs leaves params empty.
  return KeyValues(w, 2,
                   {{"vid", 0, 0xFFFF}, {"pid", 0, 0xFFFF}, {"rel", 0, 0xFFFF}, {"rate", 0, kMaxRate},
                    {"swap", 0, 1}, {"mirror-x", 0, 1}, {"mirror-y", 0, 1}, {"x-offset", -1023, 1023},
                    {"x-gain", -2047, 2047}, {"y-offset", -1023, 1023}, {"y-gain", -2047, 2047}, {"noise", 0, 511}},
                   kPlugTouchKeys, &c->params);
}

// A descriptor given as hex digits, or as a file (binary, or hex text such as "0x05, 0x01,").
Status Descriptor(const std::string& value, const ScenarioContext& context, Words& w, size_t word,
                  std::vector<uint8_t>* out) {
  // Text made of hex digits alone is taken as the descriptor itself, so a file called `beef` has
  // to be written `./beef`. An empty value is not hex: it resolves to the base folder and is
  // refused as a folder.
  const bool hex = !value.empty() && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (hex) {
    if (value.size() % 2 != 0) return Bad("descriptor: " + Echoed(value) + " has an odd number of hex digits");
    auto bytes = kr::hidparse::ParseHexText(value);
    if (!bytes) return Bad("descriptor: " + bytes.error().message);
    *out = std::move(bytes).value();
    return kr::Ok();
  }
  const std::filesystem::path path = Resolve(context, value);
  std::error_code ec;
  // Asked before opening, so that a folder is named as such and not as an unreadable file. With
  // `ec` the call does not throw; a path it cannot examine counts as no folder and is left to the
  // open below.
  if (std::filesystem::is_directory(path, ec)) return Bad("descriptor: " + Echoed(path.string()) + " is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Bad("descriptor: cannot read " + Echoed(path.string()) + " (give hex digits without spaces, or a file)");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (kr::hidparse::LooksLikeText(bytes)) {
    auto parsed = kr::hidparse::ParseHexText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // This error carries the file's path, which makes the reader leave out the command's name in
    // front of it.
    if (!parsed) return kr::Error{"descriptor: " + parsed.error().message, path.string()};
    bytes = std::move(parsed).value();
  }
  // The word now holds the resolved path, so the command's text names the same file whatever the
  // base folder was. Hex digits stay as they were written.
  w[word] = "descriptor=" + path.string();
  *out = std::move(bytes);
  return kr::Ok();
}

// device=D of a capture, where the line gives one.
Status CaptureDevice(const Words& w, size_t first, ScenarioCommand* c) {
  for (size_t i = first; i < w.size(); ++i) {
    // A prefix test: words with other keys are passed over here and judged by KeyValues. If
    // device= is repeated, the last one counts, as it does there.
    if (w[i].rfind("device=", 0) != 0) continue;
    const kr::Result<int64_t> v = ParseSigned(w[i].substr(7), 0, kr::usb_devices::kMaxRecordedDevice);
    if (!v) return Bad("device: " + v.error().message);
    c->capture_device = static_cast<int>(*v);
  }
  return kr::Ok();
}

// The wording follows the device: 2 gives `the capture has no device 2 (no R: line after "D: 2")`,
// while 0 speaks of the capture as a whole.
std::string NoDevice(int device) {
  return device == 0 ? "the capture has no R: line (its report descriptor)"
                     : "the capture has no device " + std::to_string(device) + " (no R: line after \"D: " +
                           std::to_string(device) + "\")";
}

// Fills c->hid in two steps: the descriptor, and for a capture also its ids and name, come from
// word 2; then the pairs from word 3 on overwrite single fields. So vid= on the line wins over the
// id in the capture.
Status PlugHid(Words& w, const ScenarioContext& context, ScenarioCommand* c) {
  constexpr const char* kSynopsis = "plug hid FILE|descriptor=HEX-OR-FILE [device=D vid=N pid=N rel=N interval=MS]";
  if (w.size() < 3) return Bad(std::string("takes a capture or a descriptor: ") + kSynopsis);
  HidDeviceDescription& d = c->hid;
  // A word without '=' is a capture's path. A pair such as vid=1 in this place is neither a
  // capture nor a descriptor and gets the synopsis.
  const bool capture = w[2].find('=') == std::string::npos;
  if (w[2].rfind("descriptor=", 0) == 0) {
    if (Status f = Descriptor(w[2].substr(11), context, w, 2, &d.report_descriptor); !f) return f;
    if (d.report_descriptor.empty()) return Bad("descriptor: the descriptor is empty");
  } else if (capture) {
    // The device is needed before the capture is opened, because the header is looked up for it.
    // That is why it is picked out ahead of the full check of the pairs below.
    if (Status f = CaptureDevice(w, 3, c); !f) return f;
    const std::filesystem::path path = Resolve(context, w[2]);
    const int device = c->capture_device;
    // The header is needed in either mode, since the description is built from it; check_files
    // only chooses which of the two calls delivers it.
    auto scanned = context.check_files ? kr::usb_devices::ScanRecording(path, device)
                                       : kr::usb_devices::ReadRecordingHeader(path, device);
    if (!scanned) return std::move(scanned).error();
    const kr::usb_devices::RecordingHeader& h = scanned->header;
    if (h.report_descriptor.empty()) return kr::Error{NoDevice(device), path.string()};
    d.report_descriptor = h.report_descriptor;
    d.vendor_id = h.vendor_id;
    d.product_id = h.product_id;
    if (h.name) d.product = sim::ToUtf16(*h.name);
    w[2] = path.string();
  } else {
    return Bad(std::string("takes a capture or a descriptor: ") + kSynopsis);
  }
  // HID's class descriptor states the report descriptor's length in 16 bits, so a longer one could
  // not be announced. The test covers both sources.
  if (d.report_descriptor.size() > 0xFFFF) return Bad("the report descriptor is longer than 65535 bytes");
  std::map<std::string, int64_t> keys;
  // device= is accepted only with a capture. Its value was already taken by CaptureDevice; it is
  // listed here so that KeyValues does not refuse the word.
  const Status keyed =
      capture ? KeyValues(w, 3, {{"device", 0, kr::usb_devices::kMaxRecordedDevice}, {"vid", 0, 0xFFFF},
                                 {"pid", 0, 0xFFFF}, {"rel", 0, 0xFFFF}, {"interval", 1, 255}},
                          "device=D vid=N pid=N rel=N interval=MS", &keys)
              : KeyValues(w, 3, {{"vid", 0, 0xFFFF}, {"pid", 0, 0xFFFF}, {"rel", 0, 0xFFFF}, {"interval", 1, 255}},
                          "vid=N pid=N rel=N interval=MS (device=D is a capture's)", &keys);
  if (!keyed) return keyed;
  // The count() tests matter: operator[] on an absent key would insert a 0 and wipe out the id
  // read from the capture. The ranges above make the narrowing casts exact.
  if (keys.count("vid")) d.vendor_id = static_cast<uint16_t>(keys["vid"]);
  if (keys.count("pid")) d.product_id = static_cast<uint16_t>(keys["pid"]);
  if (keys.count("rel")) d.release = static_cast<uint16_t>(keys["rel"]);
  if (keys.count("interval")) d.interval_ms = static_cast<uint8_t>(keys["interval"]);
  return kr::Ok();
}

// Taking the last word serves both `unplug hid N` and the two-word forms such as `lift N`; their
// rules fix the word count, so the last word is the number.
Status OneDevice(Words& w, const ScenarioContext&, ScenarioCommand* c) { return Device(w.back(), &c->device); }

// Whole milliseconds, or with up to three decimals (a recording keeps microseconds).
Status Wait(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  // Works in text and integers, so no rounding comes in. For 12.5 the whole part gives 12000 us,
  // the fraction "5" is padded to "500", and the result is 12500 us.
  const std::string& word = w[1];
  const size_t dot = word.find('.');
  const std::string fraction = dot == std::string::npos ? "" : word.substr(dot + 1);
  if (dot != std::string::npos &&
      (fraction.empty() || fraction.size() > 3 || fraction.find_first_not_of("0123456789") != std::string::npos)) {
    return Bad("MS: " + Quoted(word) + " is not a time in ms (whole, or with up to three decimals)");
  }
  const kr::Result<uint64_t> r = ParseNumber(word.substr(0, dot), 0, kMaxWaitMs);
  if (!r) {
    const std::string& why = r.error().message;
    // The explanation is added only when the number parser's message speaks of a range, not when
    // the word is no number at all.
    return Bad("MS: " + why + (why.find("range") != std::string::npos ? ", a day at most" : ""));
  }
  int64_t us = static_cast<int64_t>(*r) * 1000;
  // Padding to three digits makes the fraction microseconds: "04" becomes "040", which stoi reads
  // as decimal 40. It cannot throw, as the fraction was found to hold one to three digits.
  if (!fraction.empty()) us += std::stoi((fraction + "00").substr(0, 3));
  // The range above bounds the whole part only; the longest wait with a fraction added would still
  // pass it.
  if (us > int64_t{kMaxWaitMs} * 1000) return Bad("MS: " + Echoed(word) + " is more than a day");
  c->wait_us = us;
  return kr::Ok();
}

Status Touch(Words& w, const ScenarioContext& context, ScenarioCommand* c) {
  if (Status f = Device(w[1], &c->device); !f) return f;
  return Pixel(w[2], w[3], context, c);
}

Status Click(Words& w, const ScenarioContext& context, ScenarioCommand* c) { return Pixel(w[1], w[2], context, c); }

// The rest of the line from word `first` on, as one text with single spaces.
std::string RestOfLine(const Words& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  return text;
}

// The text may hold several words, but it ends at a '#', where SplitLine has already cut the line.
Status ClickText(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  c->target = RestOfLine(w, 1);
  return kr::Ok();
}

Status TapText(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  if (Status f = Device(w[1], &c->device); !f) return f;
  c->target = RestOfLine(w, 2);
  return kr::Ok();
}

struct KeyName {
  const char* name;  // matched with letter case ignored; the first of a code is the one written
  uint8_t vk;
};

// Letters and digits are not listed, because OneKey and KeyLine derive their codes from the
// character itself.
constexpr KeyName kKeys[] = {
    {"Escape", 0x1B},   {"Esc", 0x1B},       {"Enter", 0x0D}, {"Return", 0x0D}, {"Tab", 0x09},    {"Space", 0x20},
    {"Backspace", 0x08}, {"Left", 0x25},     {"Up", 0x26},    {"Right", 0x27},  {"Down", 0x28},   {"PageUp", 0x21},
    {"PageDown", 0x22}, {"End", 0x23},       {"Home", 0x24},  {"Delete", 0x2E}, {"F1", 0x70},     {"F2", 0x71},
    {"F3", 0x72},       {"F4", 0x73},
};

struct ModifierName {
  const char* name;
  uint8_t bit;
};

// Ctrl and Control set the same bit; KeyLine writes it as Ctrl.
constexpr ModifierName kModifiers[] = {{"Shift", kShift}, {"Ctrl", kControl}, {"Control", kControl}, {"Alt", kAlt}};

bool SameName(const std::string& a, const char* b) {
  return sim::FoldCase(std::string_view(a)) == sim::FoldCase(std::string_view(b));
}

// One key: a letter or digit (its own virtual-key code, the capital letter's), or a named key.
Status OneKey(const std::string& name, uint8_t* vk) {
  // The casts to unsigned char are required: the ctype functions are undefined for a negative
  // char. 'a' and 'A' both give 0x41, and '7' gives 0x37.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    *vk = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])));
    return kr::Ok();
  }
  // Collected during the search for the error message alone; it is complete whenever it is used,
  // because only a search without a match gets there.
  std::string names;
  for (const KeyName& k : kKeys) {
    if (SameName(name, k.name)) {
      *vk = k.vk;
      return kr::Ok();
    }
    names += std::string(names.empty() ? "" : ", ") + k.name;
  }
  return Bad("NAME: no key " + Quoted(name) + " (a letter, a digit, or one of " + names +
             "; Shift+, Ctrl+ and Alt+ before it hold those)");
}

// A key, after any modifiers to hold around it: Shift+Tab, Ctrl+Alt+Delete.
Status Key(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  std::string rest = w[1];
  // Takes one modifier off the front per turn: Ctrl+Alt+Delete leaves Alt+Delete, then Delete. A
  // '+' with nothing after it ends the loop, so `Shift+` reaches OneKey whole and is refused as an
  // unknown key.
  for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string modifier = rest.substr(0, plus);
    const ModifierName* found = nullptr;
    for (const ModifierName& m : kModifiers) {
      if (SameName(modifier, m.name)) found = &m;
    }
    if (found == nullptr) return Bad("NAME: " + Quoted(modifier) + " is not Shift, Ctrl or Alt");
    // Bits are added up, so a repeated modifier changes nothing and the order does not matter. The
    // command has to come in fresh, or the bits of an earlier line would remain.
    c->key_modifiers |= found->bit;
    rest = rest.substr(plus + 1);
  }
  return OneKey(rest, &c->key);
}

// A program module's name: a file name of the machine's modules, without a folder.
Status Run(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  // Only the form of the name is checked; nothing here looks whether the module exists.
  if (w[1].find_first_of("/\\") != std::string::npos) return Bad("PROGRAM: " + Echoed(w[1]) + " is a path; give the module's name");
  c->program = w[1];
  return kr::Ok();
}

Status WaitExit(Words& w, const ScenarioContext& context, ScenarioCommand* c) {
  // The default is set first and replaced when the line gives a time. MS is word 1 as in `wait`,
  // so Wait can parse it, fractions included.
  c->wait_us = int64_t{kDefaultExitWaitMs} * 1000;
  if (w.size() < 2) return kr::Ok();
  return Wait(w, context, c);
}

// x and y hold controller units here, not pixels, so they are bounded by 16 bits and not by the
// screen.
Status Report(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  if (Status f = Device(w[1], &c->device); !f) return f;
  if (Status f = Number(w[2], "STATE", 0, 255, &c->state); !f) return f;
  if (Status f = Number(w[3], "X", 0, 65535, &c->x); !f) return f;
  return Number(w[4], "Y", 0, 65535, &c->y);
}

Status Option(Words& w, const ScenarioContext&, ScenarioCommand* c) {
  if (Status f = Device(w[1], &c->device); !f) return f;
  const kr::touch_controller::SettingsField* field = kr::touch_controller::FindSettingsField(w[2]);
  if (field == nullptr) return Bad("no field " + Quoted(w[2]) + " in the settings record");
  c->field = w[2];
  // The largest value the field's bytes can hold: width 1 gives 255, width 2 gives 65535. Eight
  // bytes are handled apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t max = field->width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * field->width)) - 1;
  return Number(w[3], c->field.c_str(), 0, max, &c->value);
}

Status Replay(Words& w, const ScenarioContext& context, ScenarioCommand* c) {
  if (Status f = Device(w[1], &c->device); !f) return f;
  std::map<std::string, int64_t> keys;
  // Run for its refusal of unknown or malformed words; the value in `keys` is not used, as
  // CaptureDevice stores the device in the command.
  if (Status f = KeyValues(w, 3, {{"device", 0, kr::usb_devices::kMaxRecordedDevice}}, "device=D", &keys); !f) return f;
  if (Status f = CaptureDevice(w, 3, c); !f) return f;
  c->path = Resolve(context, w[2]);
  w[2] = c->path.string();
  if (!context.check_files) return kr::Ok();  // the replay reads it as it plays
  auto scanned = kr::usb_devices::ScanRecording(c->path, c->capture_device);
  if (!scanned) return std::move(scanned).error();
  // An R: line is demanded only for a device other than 0. A capture without one can thus be
  // replayed for device 0, although `plug hid` would refuse it.
  if (c->capture_device != 0 && scanned->header.report_descriptor.empty()) {
    return kr::Error{NoDevice(c->capture_device), c->path.string()};
  }
  return kr::Ok();
}

Status Screenshot(Words& w, const ScenarioContext& context, ScenarioCommand* c) {
  c->path = Resolve(context, w[1]);
  std::string extension = c->path.extension().string();
  // Folding the letter case lets .PNG pass as well. The lambda takes unsigned char because tolower
  // is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (extension != ".png") return Bad(Echoed(w[1]) + " is not a .png file");
  std::error_code ec;
  // A missing folder is reported when the line is parsed, and so already by CheckScenario, before
  // any command has been carried out.
  if (!std::filesystem::is_directory(c->path.parent_path(), ec)) return Bad("no folder " + Echoed(c->path.parent_path().string()));
  w[1] = c->path.string();
  return kr::Ok();
}

// ---- The table ------------------------------------------------------------------------------

struct Rule {
  const char* name;      // the command word
  const char* sub;       // a second word that selects this form (plug touch, unplug hid), or null
  const char* synopsis;  // for errors and --help
  const char* help;      // for --help
  Kind kind;
  // The reader enforces these limits before it calls parse, so a parse function may index words
  // below min_words without a test. Lowering a minimum means looking at its function first.
  size_t min_words, max_words;  // the whole line, the command word included
  // Called with kind and line already set in c. It may change words in w, since w is joined into
  // the command's text once it returns.
  Status (*parse)(Words& w, const ScenarioContext& context, ScenarioCommand* c);
};

// A form with a second word comes before the form without it.
const Rule kRules[] = {
    {"plug", "touch", "plug touch [KEY=VALUE ...]", "a virtual touch controller: the next KRUn: (keys below)",
     Kind::kPlugTouch, 2, 15, PlugTouch},
    {"plug", "hid", "plug hid FILE|descriptor=HEX-OR-FILE [device=D vid=N pid=N rel=N interval=MS]",
     "a HID device from a hid-recorder capture (its device D) or a descriptor: the next hidN", Kind::kPlugHid, 3,
     8, PlugHid},
    {"unplug", "hid", "unplug hid N", "pulls out the Nth HID device plugged", Kind::kUnplugHid, 3, 3, OneDevice},
    {"unplug", nullptr, "unplug N", "pulls out the touch screen KRUN:", Kind::kUnplug, 2, 2, OneDevice},
    {"wait", nullptr, "wait MS", "lets machine time pass (up to a day, to the microsecond)", Kind::kWait, 2, 2, Wait},
    {"touch", nullptr, "touch N X Y", "the finger down or moved on KRUN: at screen pixel X, Y", Kind::kTouch, 4, 4,
     Touch},
    {"lift", nullptr, "lift N", "the finger up", Kind::kLift, 2, 2, OneDevice},
    {"report", nullptr, "report N STATE X Y", "KRUN:'s controller sends this report (X, Y in controller units)",
     Kind::kReport, 5, 5, Report},
    {"option", nullptr, "option N FIELD VALUE", "one field of KRUN:'s settings record, written through KRUN:",
     Kind::kOption, 4, 4, Option},
    {"tone", nullptr, "tone N", "KRUN:'s test tone", Kind::kTone, 2, 2, OneDevice},
    {"replay", nullptr, "replay N FILE [device=D]", "the capture's E: reports (of its device D) through hidN, at their times",
     Kind::kReplay, 3, 4, Replay},
    {"screenshot", nullptr, "screenshot FILE.png", "saves the screen as it is now", Kind::kScreenshot, 2, 2,
     Screenshot},
    {"run", nullptr, "run PROGRAM", "starts a program module as a process (run KRPANEL.EXE)", Kind::kRun, 2, 2, Run},
    {"wait-exit", nullptr, "wait-exit [MS]", "waits until that program has ended (at most MS, default 60000)",
     Kind::kWaitExit, 1, 2, WaitExit},
    {"click", nullptr, "click X Y", "a left click of a mouse (mouse_event) at screen pixel X, Y", Kind::kClick, 3, 3,
     Click},
    {"click-text", nullptr, "click-text TEXT", "such a click on the visible control or list line that begins with TEXT",
     Kind::kClickText, 2, SIZE_MAX, ClickText},
    {"tap-text", nullptr, "tap-text N TEXT", "a tap of the finger on KRUN: where that text shows", Kind::kTapText, 3,
     SIZE_MAX, TapText},
    {"key", nullptr, "key NAME", "a key pressed and released (keybd_event): Escape, Enter, Tab, A, Shift+Tab, ...", Kind::kKey, 2,
     2, Key},
};

// The first rule that fits is returned, so `unplug hid 1` takes the hid form and `unplug 1` falls
// through to the one without a second word. The words must not be empty. The pointer is into
// kRules and stays valid.
kr::Result<const Rule*> FindRule(const Words& w) {
  bool known = false;
  for (const Rule& r : kRules) {
    if (w[0] != r.name) continue;
    known = true;
    if (r.sub == nullptr || (w.size() > 1 && w[1] == r.sub)) return &r;
  }
  if (!known) return Bad("unknown command " + Quoted(w[0]));
  // The command word exists but no form fits, as with `plug` alone or `plug mouse`; the message
  // lists the forms there are.
  std::string forms = w[0] + " takes one of:";
  for (const Rule& r : kRules) {
    if (w[0] == r.name) forms += std::string(" '") + r.synopsis + "'";
  }
  return Bad(std::move(forms));
}

std::string Join(const Words& w) {
  std::string text;
  for (const std::string& word : w) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

namespace {

// A setting line, `screen WxH` or `seed N`, into `settings`; false when the words are no setting.
bool IsSetting(const Words& w) { return w[0] == "screen" || w[0] == "seed"; }

// Expects words that IsSetting has accepted: whatever is not `seed` is treated as `screen`. On a
// fault `settings` is left as it was.
Status Setting(const Words& w, ScenarioSettings* settings) {
  if (w.size() != 2) return Bad(w[0] == "screen" ? "usage: screen WxH" : "usage: seed N");
  if (w[0] == "seed") {
    const kr::Result<uint64_t> n = ParseNumber(w[1], 0, UINT64_MAX);
    if (!n) return Bad("seed: N: " + n.error().message);
    settings->seed = *n;
    return kr::Ok();
  }
  // The size is split at the first lower-case x: 640x480 gives 640 and 480, each from 64 to 4096.
  // 640X480 is refused.
  const size_t x = w[1].find('x');
  if (x == std::string::npos) return Bad("screen: " + Quoted(w[1]) + " is not a size: give WIDTHxHEIGHT, such as 640x480");
  const kr::Result<uint64_t> width = ParseNumber(w[1].substr(0, x), 64, 4096);
  if (!width) return Bad("screen: width: " + width.error().message);
  const kr::Result<uint64_t> height = ParseNumber(w[1].substr(x + 1), 64, 4096);
  if (!height) return Bad("screen: height: " + height.error().message);
  settings->screen_width = static_cast<int>(*width);
  settings->screen_height = static_cast<int>(*height);
  return kr::Ok();
}

Words SplitLine(const std::string& raw) {
  // Everything from the first '#' on is dropped, even within a word. Reading with >> also swallows
  // the '\r' of Windows line ends, which matters because scenario files are opened in binary mode.
  // A blank line or a pure comment gives no words.
  std::istringstream words_in(raw.substr(0, raw.find('#')));
  Words w;
  for (std::string word; words_in >> word;) w.push_back(word);
  return w;
}

}  // namespace

// True means that *c holds the next command. False means the end or a fault, which status() tells
// apart; after a fault *c may be partly filled.
bool ScenarioReader::Next(ScenarioCommand* c) {
  // A fault is final: later calls return false without reading on, and the first error is kept.
  if (!status_) return false;
  auto fail = [this](kr::Error error) {
    error.line = line_;
    status_ = std::move(error);
    return false;
  };
  for (std::string raw; std::getline(in_, raw);) {
    ++line_;
    Words w = SplitLine(raw);
    if (w.empty()) continue;
    if (IsSetting(w)) {
      // The values are dropped here, as this pass only finds faults. A setting after a command is
      // an error because ReadSettings stops at the first command and would never see it.
      ScenarioSettings ignored;
      Status f = commands_begun_ ? Bad(w[0] + ": a setting comes before the first command") : Setting(w, &ignored);
      if (!f) return fail(std::move(f).error());
      continue;
    }
    commands_begun_ = true;
    const kr::Result<const Rule*> found = FindRule(w);
    if (!found) return fail(found.error());
    const Rule* rule = *found;
    if (w.size() < rule->min_words || w.size() > rule->max_words) {
      return fail(Bad(std::string("usage: ") + rule->synopsis));
    }
    *c = ScenarioCommand{rule->kind};
    // By now nothing of the previous line is left in *c, so callers can pass the same object again
    // and again.
    c->line = line_;
    if (Status f = rule->parse(w, context_, c); !f) {
      // A fault in a file the line names is told by the file's own line.
      kr::Error& e = f.error();
      if (e.file.empty()) {
        // With the name in front, a fault reads like `touch: X: 800 is out of range (0 to 799) on
        // the 800x600 screen`.
        e.message = std::string(rule->name) + (rule->sub ? std::string(" ") + rule->sub : "") + ": " + e.message;
      }
      return fail(std::move(e));
    }
    // Joined only after parsing, so that resolved paths are in the text. Comments and extra blanks
    // are gone from it.
    c->text = Join(w);
    return true;
  }
  // The loop ends both at the end of the text and on a read error; badbit marks the latter.
  if (in_.bad()) return fail(Bad("the scenario could not be read"));
  return false;
}

// Each open() gives a new stream from the start, which lets one source be checked first and played
// later. The text is held through a shared pointer, so copies of the source share it and it lives
// as long as they do.
ScenarioSource ScenarioSource::Text(std::string text, ScenarioContext context) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return {[shared] { return std::make_unique<std::istringstream>(*shared); }, std::move(context)};
}

// The file is opened anew by each open(), so a later pass sees changes made since the earlier one.
ScenarioSource ScenarioSource::File(const std::filesystem::path& path, ScenarioContext context) {
  return {[path] { return std::make_unique<std::ifstream>(path, std::ios::binary); }, std::move(context)};
}

// Parses every line up to the first fault and discards the commands. check_files is switched on in
// a copy of the context, whatever the source itself says.
kr::Status CheckScenario(const ScenarioSource& source) {
  std::unique_ptr<std::istream> in = source.open();
  ScenarioContext context = source.context;
  context.check_files = true;
  ScenarioReader reader(*in, context);
  ScenarioCommand c{Kind::kWait};
  while (reader.Next(&c)) {
  }
  return reader.status();
}

// Reads only the head of the scenario and stops at the first line that is no setting, leaving that
// line unjudged. A setting given twice keeps its last value; one not given keeps its default.
// Blank and comment lines count towards the line number in an error.
kr::Result<ScenarioSettings> ReadSettings(const ScenarioSource& source) {
  ScenarioSettings settings;
  std::unique_ptr<std::istream> in = source.open();
  int line = 0;
  for (std::string raw; std::getline(*in, raw);) {
    ++line;
    Words w = SplitLine(raw);
    if (w.empty()) continue;
    if (!IsSetting(w)) break;
    if (Status f = Setting(w, &settings); !f) {
      f.error().line = line;
      return std::move(f).error();
    }
  }
  return settings;
}

// All or nothing: on a fault the commands read so far are dropped and only the error is returned.
kr::Result<std::vector<ScenarioCommand>> ParseScenario(std::string_view text, const ScenarioContext& context) {
  std::vector<ScenarioCommand> commands;
  std::istringstream in{std::string(text)};
  ScenarioReader reader(in, context);
  // Moving from `c` is fine, because Next assigns a whole new command before it fills in fields.
  for (ScenarioCommand c{Kind::kWait}; reader.Next(&c);) commands.push_back(std::move(c));
  if (!reader.status()) return reader.status().error();
  return commands;
}

// The reverse of Key: 0x09 with kShift gives `key Shift+Tab`. A code that no scenario line can
// express gives an empty string, which the caller has to expect.
std::string KeyLine(uint8_t vk, uint8_t modifiers) {
  std::string name;
  // Only capitals and digits equal their key codes. A lower-case range would be wrong: 0x70 is 'p'
  // as a character but F1 as a key.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) name = std::string(1, static_cast<char>(vk));
  for (const KeyName& k : kKeys) {
    // The test for an empty name lets the first entry of a code win, so 0x1B is written Escape and
    // not Esc.
    if (name.empty() && k.vk == vk) name = k.name;
  }
  if (name.empty()) return "";
  const std::string held = std::string(modifiers & kShift ? "Shift+" : "") + (modifiers & kControl ? "Ctrl+" : "") +
                           (modifiers & kAlt ? "Alt+" : "");
  return "key " + held + name;
}

std::string ScenarioSynopsis() {
  std::string text;
  for (const Rule& r : kRules) {
    const std::string synopsis = r.synopsis;
    // Help starts at column 40. A synopsis of 40 characters or more stands on a line of its own,
    // with its help indented below; `tone N` has 6 characters and gets 34 blanks.
    text += synopsis + (synopsis.size() < 40 ? std::string(40 - synopsis.size(), ' ') : "\n" + std::string(40, ' ')) +
            r.help + "\n";
  }
  text += std::string("screen WxH") + std::string(30, ' ') + "before the first command: the screen's size (--screen wins)\n";
  text += std::string("seed N") + std::string(34, ' ') + "before the first command: the run's seed (--seed wins)\n";
  return text + "plug touch keys: " + kPlugTouchKeys +
         "\n  (swap and mirror-x/-y wire the panel's axes; offset, gain and noise are raw ADC units, 0-1023;"
         "\n  rate=0: no reports of its own, only those of report lines)\n";
}

// The view is of a string literal, so it stays valid for the whole run. The farthest touch is at
// 600, 400, so the screen has to be at least 601x401; 400, 300 is the centre at 800x600.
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
