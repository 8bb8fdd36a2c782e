// The result type: where an error says it happened, and values that can only be moved.
#include "kr/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace kr {
namespace {

// These tests check the text an Error builds from the places it knows, and how a Result carries a
// value or an error from one function to the next. Make and Use form such a chain: Make returns a
// move-only pointer or an Error, and Use stores the number or hands the error on as a Status. The
// last test swaps Error for a plain enum.
TEST(Error, DescribesThePlacesItKnowsBeforeItsMessage) {
  struct Case {
    Error error;
    const char* text;
  } const cases[] = {
      {{"cannot read the file"}, "cannot read the file"},
      {{"unknown command 'jump'", "", 0, 3}, "line 3: unknown command 'jump'"},
      {{"cannot read the file", "platform.reg"}, "platform.reg: cannot read the file"},
      {{"'#' does not start a comment", "bad.reg", 2}, "bad.reg:2: '#' does not start a comment"},
      {{"E: an empty report", "c.hid", 12, 3}, "line 3: c.hid:12: E: an empty report"},
      {{"the capture has no device 2", "c.hid", 0, 2}, "line 2: c.hid: the capture has no device 2"},
      {{"R: says 50 bytes, 49 follow", "", 7}, "line 7: R: says 50 bytes, 49 follow"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.Describe(), c.text);
}

Result<std::unique_ptr<int>> Make(int v) {
  if (v < 0) return Error{"a value of " + std::to_string(v) + "; at least 0", "", 0, 4};
  return std::make_unique<int>(v);
}

Status Use(int v, int* out) {
  Result<std::unique_ptr<int>> made = Make(v);
  // Moving the Result selects the overload that gives up its error, so the strings are moved into
  // the Status and not copied.
  if (!made) return std::move(made).error();
  *out = **made;
  return Ok();
}

TEST(Result, HoldsAValueThatCanOnlyBeMovedOrTheErrorPassedOn) {
  Result<std::unique_ptr<int>> made = Make(7);
  ASSERT_TRUE(made.has_value());
  // The pointer cannot be copied, so the Result must be moved from to get it out.
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  int out = 0;
  EXPECT_TRUE(Use(5, &out));
  EXPECT_EQ(out, 5);
  const Status failed = Use(-2, &out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Describe(), "line 4: a value of -2; at least 0");
  EXPECT_EQ(out, 5) << "nothing is stored after a failure";
}

// A library's own error type: the caller decides by its code.
enum class Fault { kTooLong, kEmpty };

TEST(Result, TakesALibrarysOwnErrorType) {
  auto check = [](std::size_t n) -> Result<std::size_t, Fault> {
    if (n == 0) return Fault::kEmpty;
    // 255 is the longest length accepted, so the 256 tested below is the first one refused.
    if (n > 255) return Fault::kTooLong;
    return n;
  };
  EXPECT_EQ(*check(3), 3u);
  EXPECT_EQ(check(0).error(), Fault::kEmpty);
  EXPECT_EQ(check(256).error(), Fault::kTooLong);
  const Result<void, Fault> none = Fault::kEmpty;
  EXPECT_EQ(none.error(), Fault::kEmpty);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  EXPECT_TRUE((Result<void, Fault>()));
}

}  // namespace
}  // namespace kr
