// What a module of target code must not have: a global whose constructor runs at load, and a
// thread-local variable. The plain-data check must refuse this object.
#include <cstdlib>

namespace {
struct Counter {
  Counter() : value(std::rand()) {}
  int value;
};
Counter g_counter;
thread_local int t_calls = 0;
}  // namespace

int PlainDataFixture() { return g_counter.value + ++t_calls; }
