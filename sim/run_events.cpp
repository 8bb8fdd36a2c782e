/*
 * Turns run events, the machine's description and the summary into text or JSON lines, and writes
 * them to the output in machine order. EventStream::Add counts an event and writes it, or parks it
 * in held_ while a tone that began earlier still sounds; WriteLocked then picks FormatText or
 * FormatJson, and EndLineLocked decides whether to flush. The formatters append to a string they
 * are handed and leave what it already holds, so one line buffer serves from event to event. A
 * pointer event with a time takes a direct route to JSON that must yield the same bytes as the
 * field-by-field one. The stream's state is shared between threads and touched with mu_ held;
 * Flush has to come before the summary, which does not write held events itself.
 */
#include "run_events.h"

#include <windows.h>

#include <pm.h>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>

#include "json_writer.h"
#include "number_text.h"
#include "terminal_text.h"

namespace krsim {
namespace {

// One bit and the name it is written as. A table's order is the order of the output, whatever the
// bits' values.
struct FlagName {
  uint32_t bit;
  const char* name;
};

// In the order they are written.
constexpr FlagName kPointerFlags[] = {
    {MOUSEEVENTF_ABSOLUTE, "ABS"},         {MOUSEEVENTF_MOVE, "MOVE"},         {MOUSEEVENTF_LEFTDOWN, "LEFTDOWN"},
    {MOUSEEVENTF_LEFTUP, "LEFTUP"},        {MOUSEEVENTF_RIGHTDOWN, "RIGHTDOWN"}, {MOUSEEVENTF_RIGHTUP, "RIGHTUP"},
    {MOUSEEVENTF_MIDDLEDOWN, "MIDDLEDOWN"}, {MOUSEEVENTF_MIDDLEUP, "MIDDLEUP"}, {MOUSEEVENTF_WHEEL, "WHEEL"},
};

constexpr FlagName kPowerFlags[] = {
    {POWER_STATE_ON, "ON"},     {POWER_STATE_OFF, "OFF"},   {POWER_STATE_CRITICAL, "CRITICAL"},
    {POWER_STATE_BOOT, "BOOT"}, {POWER_STATE_IDLE, "IDLE"}, {POWER_STATE_SUSPEND, "SUSPEND"},
    {POWER_STATE_RESET, "RESET"},
};

// Walks the table and clears each bit it has named, so whatever remains in flags at the end has no
// name and is written as one hex number. 32771 (0x8003) gives "ABS|MOVE|LEFTDOWN"; with bit
// 0x40000000 also set, "|0x40000000" follows. No bit is dropped silently.
template <size_t N>
void AppendNames(uint32_t flags, const FlagName (&table)[N], std::string& out) {
  if (flags == 0) {
    out += '0';
    return;
  }
  // The caller's text may already stand in out, so a separator is due when something was added
  // after start, not when out is non-empty.
  const size_t start = out.size();
  for (const FlagName& f : table) {
    if ((flags & f.bit) == 0) continue;
    if (out.size() > start) out += '|';
    out += f.name;
    flags &= ~f.bit;
  }
  if (flags != 0) {
    if (out.size() > start) out += '|';
    out += "0x";
    AppendHex(out, flags, 1, true);
  }
}

// Machine time in ms: whole ms as an integer, others with three decimals; text right-aligns it in
// nine characters and says "ms".
void AppendMs(int64_t us, bool json, std::string& out) {
  const size_t start = out.size();
  // 102000 us gives "102", 102500 us gives "102.500". AppendPointerJsonLine makes the same choice
  // by itself, so a change here has to be made there too.
  if (us % 1000 == 0) {
    AppendDecimal(out, us / 1000);
  } else {
    AppendThousandths(out, us);
  }
  if (json) return;
  AlignRight(out, start, 9);
  out += " ms";
}

// "line 3: capture.hid:12: ", as much of it as the error has.
void AppendWhere(const RunEvent& e, std::string& out) {
  // The scenario line comes first, then the file with its own line. Without a file the function
  // ends early and a file_line is not shown, since a number alone would read as a scenario line.
  if (e.line > 0) {
    out += "line ";
    AppendDecimal(out, e.line);
    out += ": ";
  }
  if (e.file.empty()) return;
  out += e.file;
  if (e.file_line > 0) {
    out += ':';
    AppendDecimal(out, uint64_t{e.file_line});
  }
  out += ": ";
}

// A text of the machine (a caption, a box's text) quoted on one line: line breaks and other control
// characters as escapes.
void AppendQuoted(std::string_view text, std::string& out) {
  // Backslash is escaped along with the quote, so a literal backslash followed by n in a caption
  // stays distinct from a line break, which is written as backslash n.
  out += '"';
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      // The cast comes first because plain char may be signed: a UTF-8 byte such as 0xC3 would be
      // negative, count as less than 0x20 and be escaped. With the cast it passes through
      // unchanged.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(c), 2);
    } else {
      out += c;
    }
  }
  out += '"';
}

// The digest as 16 hex digits. As a JSON string it also survives readers that hold numbers as
// doubles, which are exact only up to 2^53.
std::string Schedule(uint64_t digest) {
  std::string text;
  AppendHex(text, digest, 16);
  return text;
}

}  // namespace

// The names are part of the output in both formats: the JSON "event" field and the kind column of
// the text. The switch has no default label, so a compiler that checks enum switches can point out
// a kind added to the enum but not here.
const char* EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kPointer: return "pointer";
    case EventKind::kTone: return "tone";
    case EventKind::kAttached: return "attached";
    case EventKind::kDetached: return "detached";
    case EventKind::kPlugged: return "plugged";
    case EventKind::kUnplugged: return "unplugged";
    case EventKind::kPower: return "power";
    case EventKind::kScreenshot: return "screenshot";
    case EventKind::kOverrun: return "overrun";
    case EventKind::kError: return "error";
    case EventKind::kStarted: return "started";
    case EventKind::kExited: return "exited";
    case EventKind::kBoxShown: return "box-shown";
    case EventKind::kBoxClosed: return "box-closed";
    case EventKind::kWindowShown: return "window-shown";
    case EventKind::kWindowHidden: return "window-hidden";
    case EventKind::kRecord: return "record";
    case EventKind::kPointerSuspended: return "pointer-suspended";
    case EventKind::kPointerResumed: return "pointer-resumed";
    case EventKind::kDebug: return "debug";
    case EventKind::kInput: return "input";
    case EventKind::kBeep: return "beep";
    case EventKind::kCount: break;
  }
  return "?";
}

std::string FormatMs(int64_t us, bool json) {
  std::string text;
  AppendMs(us, json, text);
  return text;
}

void AppendPointerFlagNames(uint32_t flags, std::string& out) { AppendNames(flags, kPointerFlags, out); }
void AppendPowerFlagNames(uint32_t flags, std::string& out) { AppendNames(flags, kPowerFlags, out); }

namespace {

// ---- An event as a line of text: its time, device and kind, then what it says -------------

// "error: at 12 ms: line 3: capture.hid:12: message"; an error found before the machine ran has
// no time.
void AppendErrorText(const RunEvent& e, std::string& out) {
  out += "error: ";
  if (e.timed) {
    out += "at ";
    // The json form is asked for inside a sentence of text because it gives the bare number,
    // without the nine-character column and its unit.
    AppendMs(e.t_us, true, out);
    out += " ms: ";
  }
  AppendWhere(e, out);
  out += e.message;
}

// " x 32863 = 401 px": the absolute value and, where there is one, its screen pixel.
void AppendAxisText(std::string_view label, uint32_t value, int32_t pixel, std::string& out) {
  out += label;
  AppendDecimal(out, int64_t{value}, 5);
  if (pixel < 0) return;
  out += " = ";
  AppendDecimal(out, pixel);
  out += " px";
}

// "ABS|MOVE|LEFTDOWN      x 32863 = 401 px  y 32863 = 300 px"
void AppendPointerText(const RunEvent& e, std::string& out) {
  // The names are padded from where they begin, not from the start of the line, because the time,
  // device and kind are already in out.
  const size_t names = out.size();
  AppendPointerFlagNames(e.flags, out);
  AlignLeft(out, names, 22);
  AppendAxisText(" x ", e.x, e.px, out);
  AppendAxisText("  y ", e.y, e.py, out);
}

// `2a7e:0501 "KIRNO Power Keys", claimed by KRCLASS.DLL`
void AppendPluggedText(const RunEvent& e, std::string& out) {
  AppendHex(out, e.vid, 4);
  out += ':';
  AppendHex(out, e.pid, 4);
  if (!e.name.empty()) out += " \"" + e.name + "\"";
  out += e.driver.empty() ? ", claimed by no driver" : ", claimed by " + e.driver;
}

// "SetSystemPowerState(NULL, SUSPEND)"
void AppendPowerText(const RunEvent& e, std::string& out) {
  out += "SetSystemPowerState(";
  // An empty name stands for a null state name and is written as NULL without quotes, which keeps
  // it apart from a name in quotes.
  out += e.name.empty() ? "NULL" : "\"" + e.name + "\"";
  out += ", ";
  AppendPowerFlagNames(e.flags, out);
  out += ")";
}

void AppendOverrunText(const RunEvent& e, std::string& out) {
  out += "line ";
  AppendDecimal(out, e.line);
  out += " came ";
  AppendMs(e.late_us, true, out);
  out += " ms after its scenario time; later commands follow it";
}

void AppendExitedText(const RunEvent& e, std::string& out) {
  out += e.name;
  out += " with exit code ";
  AppendDecimal(out, e.code);
  if (e.left_behind > 0) {
    out += ", leaving ";
    AppendDecimal(out, uint64_t{e.left_behind});
    out += " things behind";
  }
}

// "FeedbackSound 1 -> 2, ClickMode 0 -> 1"
void AppendRecordText(const RunEvent& e, std::string& out) {
  // An empty list still means that a write took place: the record was written with the values it
  // already had.
  if (e.changes.empty()) out += "written, no field changed";
  for (size_t i = 0; i < e.changes.size(); ++i) {
    const FieldChange& f = e.changes[i];
    if (i > 0) out += ", ";
    out += f.field;
    out += ' ';
    AppendDecimal(out, f.old_value);
    out += " -> ";
    AppendDecimal(out, f.new_value);
  }
}

// "[KRCLASS.DLL, thread 6] ERROR: ..."
void AppendDebugText(const RunEvent& e, std::string& out) {
  out += '[';
  if (!e.thread.empty()) {
    out += e.thread;
    out += ", ";
  }
  out += "thread ";
  AppendDecimal(out, e.thread_id);
  out += "] ";
  out += e.message;
}

// What the event says after its kind; the kinds that say nothing more end the line there.
void AppendTextDetails(const RunEvent& e, std::string& out) {
  switch (e.kind) {
    case EventKind::kPointer: return AppendPointerText(e, out);
    case EventKind::kTone:
      out += "divisor ";
      AppendDecimal(out, e.divisor);
      out += "  ";
      AppendFixed(out, e.hz, 1);
      out += " Hz  ";
      // A tone's length goes straight to AppendThousandths, so a whole number of ms does not take
      // the shorter form that AppendMs gives.
      AppendThousandths(out, e.length_us);
      out += " ms";
      return;
    case EventKind::kPlugged: return AppendPluggedText(e, out);
    case EventKind::kPower: return AppendPowerText(e, out);
    case EventKind::kScreenshot: out += e.file; return;
    case EventKind::kOverrun: return AppendOverrunText(e, out);
    case EventKind::kStarted:
      out += e.name;
      out += " as process ";
      AppendDecimal(out, e.process_id);
      return;
    case EventKind::kExited: return AppendExitedText(e, out);
    case EventKind::kBoxShown:
      AppendQuoted(e.title, out);
      out += ": ";
      return AppendQuoted(e.message, out);
    case EventKind::kBoxClosed:
      AppendQuoted(e.title, out);
      out += " closed with " + e.name;
      return;
    case EventKind::kWindowShown:
    case EventKind::kWindowHidden:
      AppendQuoted(e.title, out);
      out += " (" + e.class_name + ")";
      return;
    case EventKind::kRecord: return AppendRecordText(e, out);
    case EventKind::kBeep:
      out += "MessageBeep(0x";
      AppendHex(out, e.code, 1, true);
      out += ')';
      return;
    case EventKind::kInput:
      out += "report ID ";
      AppendDecimal(out, e.code);
      out += ": ";
      out += e.message;
      return;
    case EventKind::kDebug: return AppendDebugText(e, out);
    case EventKind::kAttached:
    case EventKind::kDetached:
    case EventKind::kUnplugged:
    case EventKind::kPointerSuspended:
    case EventKind::kPointerResumed:
      // These kinds add nothing, so the padding of the kind column is taken off again: "attached"
      // has 8 characters, padded to 10 and followed by a space, which leaves three spaces to
      // remove.
      out.erase(out.find_last_not_of(' ') + 1);
      return;
    case EventKind::kError:
    // FormatText sends errors to AppendErrorText before it gets here, and kCount is not an event.
    case EventKind::kCount: return;
  }
}

// ---- An event as a JSON object: t, event, device, then its own fields ------------------------


void AddPointerJson(const RunEvent& e, JsonObject& o) {
  o.Field("flags", e.flags);
  // Value hands out the string for the value's raw text, so the quotes are added by hand and the
  // value must be complete before the next field is begun.
  std::string& names = o.Value("flag_names");  // names of the table and hex digits: nothing to escape
  names += '"';
  AppendPointerFlagNames(e.flags, names);
  names += '"';
  o.Field("x", e.x).Field("y", e.y);
  // One test serves both pixels, so an event has to carry px and py together or leave px at -1.
  // Without a pixel the two fields are absent, not -1.
  if (e.px >= 0) o.Field("px", e.px).Field("py", e.py);
}

void AddToneJson(const RunEvent& e, JsonObject& o) {
  o.Field("divisor", e.divisor);
  AppendFixed(o.Value("hz"), e.hz, 1);
  AppendThousandths(o.Value("ms"), e.length_us);
}

void AddPluggedJson(const RunEvent& e, JsonObject& o) {
  o.Field("vid", unsigned{e.vid}).Field("pid", unsigned{e.pid});
  // A missing product name leaves the field out, while driver is written even when empty: an empty
  // driver tells the reader that no driver claimed the interface.
  if (!e.name.empty()) o.Field("name", e.name);
  o.Field("driver", e.driver);
}

void AddPowerJson(const RunEvent& e, JsonObject& o) {
  std::string names;
  AppendPowerFlagNames(e.flags, names);
  o.Field("state", e.name).Field("flags", e.flags).Field("flag_names", names);
}

void AddErrorJson(const RunEvent& e, JsonObject& o) {
  // Zero and empty mean unknown, and such fields are left out. Unlike the text form, file_line
  // does not depend on file here, since its field name already says what it is.
  if (e.line > 0) o.Field("line", e.line);
  if (!e.file.empty()) o.Field("file", e.file);
  if (e.file_line > 0) o.Field("file_line", static_cast<uint64_t>(e.file_line));
  o.Field("message", e.message);
}

// "changes": [{"field":"OrientationCode","old":0,"new":6}, ...]
void AddRecordJson(const RunEvent& e, JsonObject& o) {
  std::string changes = "[";
  for (const FieldChange& f : e.changes) {
    // The opening bracket is one character, so a longer string means an object came before and a
    // comma is due. No changes give "[]".
    if (changes.size() > 1) changes += ",";
    // The inner object writes into the same string and has to be closed before the next comma or
    // the closing bracket is added.
    JsonObject change(changes);
    change.Field("field", f.field).Field("old", f.old_value).Field("new", f.new_value).Close();
  }
  changes += "]";
  o.Raw("changes", changes);
}

// The event's own fields, after t, event and device.
void AddJsonDetails(const RunEvent& e, JsonObject& o) {
  switch (e.kind) {
    case EventKind::kPointer: return AddPointerJson(e, o);
    case EventKind::kTone: return AddToneJson(e, o);
    case EventKind::kPlugged: return AddPluggedJson(e, o);
    case EventKind::kPower: return AddPowerJson(e, o);
    case EventKind::kScreenshot: o.Field("file", e.file); return;
    case EventKind::kOverrun:
      o.Field("line", e.line);
      // The time is written unquoted as a JSON number, so it needs the bare form: the text form
      // would add spaces and a unit.
      AppendMs(e.late_us, true, o.Value("late_ms"));
      return;
    case EventKind::kError: return AddErrorJson(e, o);
    case EventKind::kStarted: o.Field("program", e.name).Field("process", e.process_id); return;
    case EventKind::kExited:
      o.Field("program", e.name).Field("code", e.code).Field("left_behind", static_cast<uint64_t>(e.left_behind));
      return;
    case EventKind::kBoxShown: o.Field("caption", e.title).Field("text", e.message); return;
    case EventKind::kBoxClosed: o.Field("caption", e.title).Field("button", e.name).Field("result", e.code); return;
    case EventKind::kWindowShown:
    case EventKind::kWindowHidden: o.Field("title", e.title).Field("class", e.class_name); return;
    case EventKind::kRecord: return AddRecordJson(e, o);
    case EventKind::kInput: o.Field("report_id", e.code).Field("bytes", e.message); return;
    case EventKind::kBeep: o.Field("type", e.code); return;
    case EventKind::kDebug:
      o.Field("thread", e.thread_id).Field("thread_name", e.thread).Field("text", e.message);
      return;
    case EventKind::kAttached:
    case EventKind::kDetached:
    case EventKind::kUnplugged:
    case EventKind::kPointerSuspended:
    case EventKind::kPointerResumed:
    case EventKind::kCount: return;
  }
}

}  // namespace

void FormatText(const RunEvent& e, std::string& out) {
  // An error has a layout of its own without columns, and it may have no time to put in them.
  if (e.kind == EventKind::kError) return AppendErrorText(e, out);
  AppendMs(e.t_us, false, out);
  out += "  ";
  size_t start = out.size();
  // Both branches are views, so the choice makes no copy; mixing the literal with the std::string
  // would build a temporary string for every line.
  out += e.device.empty() ? std::string_view("-") : std::string_view(e.device);
  AlignLeft(out, start, 6);
  out += ' ';
  start = out.size();
  out += EventName(e.kind);
  // The time takes nine characters and its unit, the device six, the kind ten. At 12000 us a
  // pointer line starts with seven spaces, "12 ms", two spaces, then the device.
  AlignLeft(out, start, 10);
  out += ' ';
  AppendTextDetails(e, out);
}

namespace {

// A line written into a buffer on the stack that is large enough for it: for the pointer event,
// nearly every line of a long run, whose fields are bounded.
class BoundedLine {
 public:
  static constexpr size_t kCapacity = 320;
  template <size_t N>
  void Put(const char (&literal)[N]) {
    // N counts the literal's terminating zero, which is left out of the copy.
    std::memcpy(end_, literal, N - 1);
    end_ += N - 1;
  }
  void Put(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }
  void Put(char c) { *end_++ = c; }
  // Twenty characters are enough for both overloads: the largest uint64_t has 20 digits, and the
  // smallest int64_t has 19 digits and a sign. For this reason the error code of to_chars is not
  // looked at.
  void Decimal(uint64_t value) { end_ = std::to_chars(end_, end_ + 20, value).ptr; }
  void Decimal(int64_t value) { end_ = std::to_chars(end_, end_ + 20, value).ptr; }
  std::string_view text() const { return {text_, static_cast<size_t>(end_ - text_)}; }

 private:
  char text_[kCapacity];
  char* end_ = text_;
};

bool PlainAscii(std::string_view text) {
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first test, as positive ones the second.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// {"t":102,"event":"pointer","device":"KRU1:","flags":32771,"flag_names":"ABS|MOVE|LEFTDOWN",
// "x":32863,"y":32863,"px":401,"py":300}: the bytes the JSON writer gives it, without its general
// steps. False when a field is not of the bounded kind (a device name that needs escapes).
bool AppendPointerJsonLine(const RunEvent& e, std::string& out) {
  // The check stands before anything is written, so a false return leaves out untouched and the
  // caller can start the line again by the general route. The limit of 32 bounds the one field of
  // free length; the flag names are bounded by their table plus one hex number, the rest by the
  // width of their integers.
  if (e.device.size() > 32 || !PlainAscii(e.device)) return false;
  BoundedLine line;
  line.Put("{\"t\":");
  if (e.t_us % 1000 == 0) {
    line.Decimal(e.t_us / 1000);
  } else {
    std::string ms;  // rare: a pointer event between milliseconds
    AppendThousandths(ms, e.t_us);
    line.Put(ms);
  }
  line.Put(",\"event\":\"pointer\"");
  if (!e.device.empty()) {
    line.Put(",\"device\":\"");
    line.Put(e.device);
    line.Put('"');
  }
  line.Put(",\"flags\":");
  line.Decimal(uint64_t{e.flags});
  line.Put(",\"flag_names\":\"");
  // The names are written past the end of `out`, the reused line, and taken back: no allocation.
  const size_t names = out.size();
  AppendPointerFlagNames(e.flags, out);
  line.Put(std::string_view(out).substr(names));
  // The names were copied into the line above, so they can be cut off here; otherwise they would
  // stand in out a second time, before the opening brace.
  out.resize(names);
  line.Put("\",\"x\":");
  line.Decimal(uint64_t{e.x});
  line.Put(",\"y\":");
  line.Decimal(uint64_t{e.y});
  // Field order, the shared test on px and the omitted device must match FormatJsonByFields and
  // AddPointerJson, or the two routes would give different records for the same event.
  if (e.px >= 0) {
    line.Put(",\"px\":");
    line.Decimal(int64_t{e.px});
    line.Put(",\"py\":");
    line.Decimal(int64_t{e.py});
  }
  line.Put('}');
  out.append(line.text());
  return true;
}

}  // namespace

void FormatJson(const RunEvent& e, std::string& out) {
  // An event without a time goes the general way, because the direct route always writes "t".
  if (e.kind == EventKind::kPointer && e.timed && AppendPointerJsonLine(e, out)) return;
  FormatJsonByFields(e, out);
}

void FormatJsonByFields(const RunEvent& e, std::string& out) {
  JsonObject o(out);
  if (e.timed) AppendMs(e.t_us, true, o.Value("t"));
  o.Field("event", EventName(e.kind));
  if (!e.device.empty()) o.Field("device", e.device);
  AddJsonDetails(e, o);
  o.Close();
}

// Two lines of text: the machine itself, then a legend for the event lines that follow.
std::string FormatText(const MachineInfo& m) {
  return std::string("machine: ") + (m.real_time ? "real time" : "virtual time") + ", seed " + std::to_string(m.seed) +
         ", screen " + std::to_string(m.screen_width) + "x" + std::to_string(m.screen_height) + " pixels" +
         (m.interactive ? ", interactive" : "") +
         "\nevents: machine time, device, kind; pointer x and y in 0-65535 with the screen pixel after '='";
}

std::string FormatJson(const MachineInfo& m) {
  return JsonObject()
      .Field("event", "machine")
      .Field("clock", m.real_time ? "real" : "virtual")
      .Field("seed", m.seed)
      .Field("screen_width", m.screen_width)
      .Field("screen_height", m.screen_height)
      .Field("interactive", m.interactive)
      .str();
}

std::string FormatText(const RunSummary& s) {
  // Counts are looked up by kind, so the order of the summary's words does not depend on the order
  // of the enum.
  auto n = [&](EventKind k) { return std::to_string(s.counts[static_cast<size_t>(k)]); };
  std::string text = "--\nran " + std::to_string(s.commands) + " scenario commands in " + FormatMs(s.machine_us, true) +
                     " ms of machine time" + (s.real_time ? "" : " (schedule " + Schedule(s.schedule) + ")") + "\n" +
                     "pointer events: " + n(EventKind::kPointer) + ", tones: " + n(EventKind::kTone) +
                     ", touch screens attached: " + n(EventKind::kAttached) + ", HID devices plugged: " +
                     n(EventKind::kPlugged) + ", power requests: " + n(EventKind::kPower) +
                     ", errors: " + n(EventKind::kError) + "\nprograms started: " + n(EventKind::kStarted) +
                     ", message boxes: " + n(EventKind::kBoxShown) + ", record writes: " + n(EventKind::kRecord) +
                     ", beeps: " + n(EventKind::kBeep) +
                     "\nshutdown: ";
  if (s.clean) return text + "clean";
  text += "not clean";
  for (const std::string& item : s.shutdown) text += "\n  " + item;
  return text;
}

std::string FormatJson(const RunSummary& s) {
  auto n = [&](EventKind k) { return static_cast<uint64_t>(s.counts[static_cast<size_t>(k)]); };
  JsonObject o;
  o.Field("event", "summary")
      .Field("commands", static_cast<uint64_t>(s.commands))
      .Number("machine_ms", FormatMs(s.machine_us, true));
  if (!s.real_time) o.Field("schedule", Schedule(s.schedule));
  o.Field("pointer", n(EventKind::kPointer))
      .Field("tones", n(EventKind::kTone))
      .Field("attached", n(EventKind::kAttached))
      .Field("detached", n(EventKind::kDetached))
      .Field("plugged", n(EventKind::kPlugged))
      .Field("power", n(EventKind::kPower))
      .Field("errors", n(EventKind::kError))
      .Field("programs", n(EventKind::kStarted))
      .Field("boxes", n(EventKind::kBoxShown))
      .Field("records", n(EventKind::kRecord))
      .Field("beeps", n(EventKind::kBeep))
      .Field("clean", s.clean);
  // The list is written only when the end was not clean, so a reader should test "clean" and not
  // expect "shutdown" to be there.
  if (!s.clean) {
    std::string items = "[";
    for (const std::string& item : s.shutdown) {
      if (items.size() > 1) items += ",";
      AppendJsonString(items, item);
    }
    o.Raw("shutdown", items + "]");
  }
  return o.str();
}

int64_t EventStream::CoarseHostMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Seconds are widened before the multiplication, so a 32-bit time_t cannot overflow. 12 s and
  // 345678901 ns give 12345. The clock counts from an arbitrary start, so only differences between
  // two readings mean anything.
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Taken under the lock because Add calls the function from the machine's threads. Add calls it
// with mu_ held. While it is empty, no tone is known and nothing is held back.
void EventStream::SetSounding(Sounding sounding) {
  sim::MutexLock lk(mu_);
  sounding_ = std::move(sounding);
}

void EventStream::Add(RunEvent e) {
  sim::MutexLock lk(mu_);
  // Counted on arrival, not when written, so count() includes events that are still held.
  ++counts_[static_cast<size_t>(e.kind)];
  std::optional<std::pair<int64_t, uint64_t>> hold;
  if (sounding_) hold = sounding_();
  // True for an event that sorts after the start of the sounding tone. The comparison is strict,
  // so the tone's own event, with the same time and order, is not held back by itself.
  const auto after_hold = [&](const RunEvent& x) {
    return hold && (x.t_us > hold->first || (x.t_us == hold->first && x.seq > hold->second));
  };
  if (held_.empty() && !after_hold(e)) {  // the usual case: nothing waits, nothing sounds
    WriteLocked(e);
    return;
  }
  // With a tone sounding since 5000 us, order 7, an event at 6000 us is held, and one at 5000 us
  // with order 6 is put before it and written at once. When the tone ends and is added as 5000 us,
  // order 7, it goes in front and the loop writes it, then the event at 6000 us, up to the start
  // of a next tone if one already sounds.
  held_.insert(std::upper_bound(held_.begin(), held_.end(), e, Earlier), std::move(e));
  size_t written = 0;
  while (written < held_.size() && !after_hold(held_[written])) WriteLocked(held_[written++]);
  // Erased in one step after the loop, which keeps the indexes valid while it runs. Held events
  // leave on a later Add or on Flush; the end of a tone alone does not write them.
  held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(written));
}

// Writes held events without asking whether a tone still sounds. A tone added afterwards would
// come behind lines with later times, so this belongs at the end of the run.
void EventStream::Flush() {
  sim::MutexLock lk(mu_);
  for (const RunEvent& e : held_) WriteLocked(e);
  held_.clear();
  out_.flush();
  flushed_ms_ = host_ms_();
}

void EventStream::FlushOutput() {
  sim::MutexLock lk(mu_);
  out_.flush();
  flushed_ms_ = host_ms_();
}

void EventStream::Write(const MachineInfo& m) {
  sim::MutexLock lk(mu_);
  out_ << (json_ ? FormatJson(m) : FormatText(m)) << '\n';
  EndLineLocked();
}

// Text for the terminal as it is, or escaped where it holds control bytes.
std::string EventStream::TerminalText(const std::string& text) {
  return IsTerminalSafe(text) ? text : TerminalSafe(text);
}

void EventStream::Write(RunSummary s) {
  sim::MutexLock lk(mu_);
  // The summary was passed by value, so the stream's own counts replace whatever the caller had in
  // it without changing the caller's copy.
  for (size_t i = 0; i < counts_.size(); ++i) s.counts[i] = counts_[i];
  out_ << (json_ ? FormatJson(s) : TerminalText(FormatText(s))) << '\n';
  out_.flush();  // the last line: nothing is held after it
}

size_t EventStream::count(EventKind kind) {
  sim::MutexLock lk(mu_);
  return counts_[static_cast<size_t>(kind)];
}

// Expects mu_ held, which guards line_ and keeps lines of different threads from mixing.
void EventStream::WriteLocked(const RunEvent& e) {
  line_.clear();
  if (e.kind == EventKind::kError) {
    // The lines before it first, so that a terminal that shows both streams shows them in order.
    out_.flush();
    flushed_ms_ = host_ms_();
    line_ = "krsim: ";
    FormatText(e, line_);
    errors_ << TerminalText(line_) << std::endl;
    // In text mode the error has been told once and does not appear in the output. In JSON mode it
    // goes on and is written as a record as well, so the record stream is complete by itself.
    if (!json_) return;
    line_.clear();
  }
  if (json_) {
    FormatJson(e, line_);
  } else {
    FormatText(e, line_);
    // Device names, captions and debug lines come from the machine's programs and may hold control
    // bytes that a terminal would act on.
    if (!IsTerminalSafe(line_)) line_ = TerminalSafe(line_);
  }
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  EndLineLocked();
}

void EventStream::EndLineLocked() {
  if (line_at_a_time_) {
    out_.flush();
    return;
  }
  // Held lines wait for the buffer to fill, or for a line that ends a few ms after the last
  // flush; the run's end (Flush, the summary) and a fatal signal (fd_output.h) write the rest.
  const int64_t now_ms = host_ms_();
  // With kFlushMs at 5 and the last flush at 100 ms, a line at 103 ms stays in the buffer and one
  // at 105 ms flushes both. No timer runs: if no further line comes, the buffered ones wait for
  // FlushOutput, Flush, an error or the summary.
  if (now_ms - flushed_ms_ < kFlushMs) return;
  out_.flush();
  flushed_ms_ = now_ms;
}

}  // namespace krsim
