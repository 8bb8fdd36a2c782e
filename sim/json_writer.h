// One writer for every JSON line the simulator prints: an object of fields in the order they are
// added, with strings escaped so that any text (control characters, bytes that are not UTF-8)
// still gives valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krsim {

// `text` as a JSON string literal, quotes included. Control characters are escaped; a byte
// that does not belong to a well-formed UTF-8 sequence becomes U+FFFD.
std::string JsonString(std::string_view text);
void AppendJsonString(std::string& out, std::string_view text);

// Built in a string of its own, or appended to the caller's (a line buffer reused from event to
// event, so that writing an event needs no allocation once the buffer has grown).
class JsonObject {
 public:
  JsonObject() : out_(own_) { out_ = "{"; }
  explicit JsonObject(std::string& out) : out_(out) { out_ += "{"; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;
  JsonObject& Field(std::string_view key, std::string_view text);
  JsonObject& Field(std::string_view key, const char* text) { return Field(key, std::string_view(text)); }
  JsonObject& Field(std::string_view key, int64_t number);
  JsonObject& Field(std::string_view key, uint64_t number);
  JsonObject& Field(std::string_view key, int number) { return Field(key, static_cast<int64_t>(number)); }
  JsonObject& Field(std::string_view key, unsigned number) { return Field(key, static_cast<uint64_t>(number)); }
  JsonObject& Field(std::string_view key, bool value);
  // A number written as it is given (already formatted, such as "12.500").
  JsonObject& Number(std::string_view key, std::string_view formatted);
  // A value already written as JSON (an array built with other JsonObjects).
  JsonObject& Raw(std::string_view key, std::string_view json) { return Number(key, json); }
  // Begins the field `key` and gives the text to append its value to, written as JSON (a number
  // formatted in place).
  std::string& Value(std::string_view key) {
    Key(key);
    return out_;
  }
  // Closes the object; the text then stands in the string it was built in.
  std::string& Close() {
    out_ += "}";
    return out_;
  }
  // The closed text of an object built in a string of its own.
  std::string str() const { return own_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string own_;
  std::string& out_;
  size_t start_ = out_.size();  // where this object's text begins in out_
};

}  // namespace krsim
