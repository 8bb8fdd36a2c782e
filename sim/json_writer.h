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

class JsonObject {
 public:
  JsonObject& Field(std::string_view key, std::string_view text);
  JsonObject& Field(std::string_view key, const char* text) { return Field(key, std::string_view(text)); }
  JsonObject& Field(std::string_view key, int64_t number);
  JsonObject& Field(std::string_view key, uint64_t number);
  JsonObject& Field(std::string_view key, int number) { return Field(key, static_cast<int64_t>(number)); }
  JsonObject& Field(std::string_view key, unsigned number) { return Field(key, static_cast<uint64_t>(number)); }
  JsonObject& Field(std::string_view key, bool value);
  // A number written as it is given (already formatted, such as "12.500").
  JsonObject& Number(std::string_view key, std::string_view formatted);
  std::string str() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace krsim
