/*
 * Counts the calls of each kind under one lock and tests each call against that kind's rules, the
 * cheap ones first: the fail-all flag and the call number, then the site texts.
 */
#include "faults.h"

#include "callsite.h"
#include "locks.h"

namespace sim {

void Faults::FailNth(FaultKind kind, uint64_t n) {
  MutexLock lk(mu_);
  Rules& r = rules_[static_cast<size_t>(kind)];
  // Stored as an absolute call number: after 5 calls, n = 2 gives 7. Zero cancels the rule, as
  // ShouldFail raises the count before comparing.
  r.fail_at = n == 0 ? 0 : r.calls + n;
}

void Faults::FailFrom(FaultKind kind, std::string site) {
  MutexLock lk(mu_);
  rules_[static_cast<size_t>(kind)].sites.push_back(std::move(site));
}

void Faults::FailAll(FaultKind kind) {
  MutexLock lk(mu_);
  rules_[static_cast<size_t>(kind)].fail_all = true;
}

void Faults::Clear() {
  MutexLock lk(mu_);
  // The calls and injected counts are kept; only the rules go.
  for (Rules& r : rules_) {
    r.fail_at = 0;
    r.fail_all = false;
    r.sites.clear();
  }
}

bool Faults::ShouldFail(FaultKind kind, const void* site) {
  std::vector<std::string> sites;
  {
    MutexLock lk(mu_);
    Rules& r = rules_[static_cast<size_t>(kind)];
    ++r.calls;
    if (r.fail_all || r.calls == r.fail_at) {
      ++r.injected;
      return true;
    }
    if (r.sites.empty()) return false;
    // Copied so that the caller lookup and the search run without holding the lock.
    sites = r.sites;
  }
  // Naming the call site is slow, so it happens only while a site rule exists.
  std::string where = DescribeCaller(site);
  for (const std::string& s : sites) {
    if (where.find(s) != std::string::npos) {
      MutexLock lk(mu_);
      ++rules_[static_cast<size_t>(kind)].injected;
      return true;
    }
  }
  return false;
}

uint64_t Faults::calls(FaultKind kind) const {
  MutexLock lk(mu_);
  return rules_[static_cast<size_t>(kind)].calls;
}

uint64_t Faults::injected(FaultKind kind) const {
  MutexLock lk(mu_);
  return rules_[static_cast<size_t>(kind)].injected;
}

}  // namespace sim
