// One construct of a later C++ dialect per PROBE_ macro: the target build's flags must refuse
// every one of them (the CE 6.0 compiler knows none), and accept this file without any.
#include <windows.h>

#if defined(PROBE_NULLPTR)
void* g_probe = nullptr;
#elif defined(PROBE_STATIC_ASSERT)
static_assert(sizeof(DWORD) == 4, "DWORD");
#elif defined(PROBE_RANGE_FOR)
int ProbeSum(const int (&values)[3]) {
  int sum = 0;
  for (int v : values) sum += v;
  return sum;
}
#elif defined(PROBE_AUTO)
int ProbeAuto() {
  auto v = 1;
  return v;
}
#elif defined(PROBE_CONSTEXPR)
constexpr int kProbe = 1;
#elif defined(PROBE_ENUM_CLASS)
enum class ProbeEnum { kA };
#elif defined(PROBE_ATTRIBUTE)
[[noreturn]] void ProbeNoReturn();
#elif defined(PROBE_FALLTHROUGH)
int ProbeFallthrough(int v) {
  switch (v) {
    case 0:
      ++v;
      [[fallthrough]];
    default:
      return v;
  }
}
#elif defined(PROBE_INITIALIZER_LIST)
struct ProbePoint {
  int x;
};
ProbePoint ProbeBraces() { return {1}; }
#elif defined(PROBE_LAMBDA)
int ProbeLambda() { return []() { return 1; }(); }
#elif defined(PROBE_OVERRIDE)
struct ProbeBase {
  virtual ~ProbeBase() {}
  virtual void F() {}
};
struct ProbeDerived : ProbeBase {
  void F() override {}
};
#elif defined(PROBE_VARIADIC_TEMPLATE)
template <typename... T>
void ProbeVariadic(T...) {}
#elif defined(PROBE_CSTDINT)
#include <cstdint>
std::uint32_t g_probe = 0;
#elif defined(PROBE_ENUM_TRAILING_COMMA)
enum ProbeComma { kProbeA, kProbeB, };
#endif

int ProbeBaseline() { return 0; }
