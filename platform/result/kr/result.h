// The platform's one way of saying that something failed: a Result holds a value or the Error that
// says why there is none, and a Status is a Result without a value. Every platform library speaks
// it, the leaf libraries (hidparse, pe, registry) as much as the machine, the devices and the
// simulator. Nothing of the platform throws to say it failed; the kernel alone throws, to end a
// thread (MachineShutdown, ThreadExit).
//
//   kr::Result<Plan> ReadPlan(const std::string& path) {
//     ...
//     if (length > 255) return kr::Error{"a key path of " + std::to_string(length) + " characters; at most 255", path, 12};
//     return plan;
//   }
//   kr::Status Carry(const std::string& path) {
//     kr::Result<Plan> plan = ReadPlan(path);
//     if (!plan) return plan.error();  // passed on, or with more said first
//     Use(*plan);
//     return kr::Ok();
//   }
//
// The message names what was wrong and the limit broken; where it was is kept beside it, so that
// each output (a text line, a JSON record) writes the place its own way. A library whose callers
// choose by the kind of fault gives Result an error type of its own (the HID parser's ParseError,
// which carries a status code and an offset with its message).
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kr {

struct Error {
  std::string message;        // what was wrong, naming the limit broken
  std::string file;           // the file the fault is in (a .reg file, a capture); empty for none
  std::size_t file_line = 0;  // its line, from 1; 0 for the file as a whole, or for none
  int line = 0;               // the line of the scenario whose command met the fault, from 1; 0 for none

  // "line 3: capture.hid:12: message", leaving out the places that are not known; the line of a
  // text that has no file name is "line 12: ".
  std::string Describe() const {
    std::string text;
    if (line > 0) text += "line " + std::to_string(line) + ": ";
    if (!file.empty()) {
      text += file;
      if (file_line > 0) text += ":" + std::to_string(file_line);
      text += ": ";
    } else if (file_line > 0) {
      text += "line " + std::to_string(file_line) + ": ";
    }
    return text + message;
  }
};

// value(), operator* and operator-> only when has_value(); error() only when not (the builds
// with assertions check it).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  const T& value() const& { return *Value(); }
  T& value() & { return *Value(); }
  T&& value() && { return std::move(*Value()); }
  const T& operator*() const& { return *Value(); }
  T& operator*() & { return *Value(); }
  T&& operator*() && { return std::move(*Value()); }
  const T* operator->() const { return Value(); }
  T* operator->() { return Value(); }

  const E& error() const& { return *Failure(); }
  E& error() & { return *Failure(); }
  E&& error() && { return std::move(*Failure()); }

 private:
  const T* Value() const {
    assert(has_value());
    return std::get_if<0>(&state_);
  }
  T* Value() {
    assert(has_value());
    return std::get_if<0>(&state_);
  }
  const E* Failure() const {
    assert(!has_value());
    return std::get_if<1>(&state_);
  }
  E* Failure() {
    assert(!has_value());
    return std::get_if<1>(&state_);
  }

  std::variant<T, E> state_;
};

// Success (the default) or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const E& error() const& {
    assert(!has_value());
    return *error_;
  }
  E& error() & {
    assert(!has_value());
    return *error_;
  }
  E&& error() && {
    assert(!has_value());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace kr
