// What the machine does with its registry: restarts that keep only persistent keys, the fault
// hook, batches of edits, and calls from many threads at once.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "registry_test_support.h"

namespace registry_tests {
namespace {

// These tests drive a registry through the Reg* functions and then judge it by whole-tree
// snapshots, so that an unwanted change anywhere under a root shows as well as a missing one. The
// fixture makes its own registry the one the API calls reach, and handles from Create stay open
// until the fixture closes them. A fault hook, set on the registry and given the operation about
// to run, decides by its return code whether that operation fails. Edits handed to Apply name
// their keys by root and path, and are refused or carried out as one batch.
TEST_F(RegistryTest, RestartKeepsPersistentKeysAndDropsVolatileOnes) {
  HKEY drivers = Create(HKEY_LOCAL_MACHINE, u"Drivers\\HID\\ClientDrivers\\KrTouch");
  SetString(drivers, u"Prefix", u"KRU");
  HKEY active = Create(drivers, u"KRU1:", REG_OPTION_VOLATILE);
  SetString(active, u"Name", u"1234-0005-0100");
  Create(drivers, u"Later");  // created after the volatile key: keeps its place after the restart
  Create(HKEY_CURRENT_USER, u"Volatile\\Below", REG_OPTION_VOLATILE);
  SetDword(HKEY_CURRENT_USER, u"Kept", 5);

  sim::Registry restarted = registry.CloneWithoutVolatile();
  EXPECT_EQ(restarted.OpenHandleCount(), 0u) << "handles do not survive a restart";
  // The values come from the old registry, so Prefix has to survive, while the list of subkeys is
  // spelled out: KRU1: must be missing and Later must remain.
  sim::RegistryKeySnapshot expected{u"KrTouch", false, registry.Snapshot(drivers)->values, {{u"Later", false, {}, {}}}};
  EXPECT_EQ(restarted.Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\HID\\ClientDrivers\\KrTouch"), expected);
  const auto user = restarted.Snapshot(HKEY_CURRENT_USER);
  ASSERT_TRUE(user.has_value());
  // An empty list also shows that the key Volatile, made only on the way to Below, was volatile
  // itself.
  EXPECT_TRUE(user->subkeys.empty());
  EXPECT_EQ(user->values, registry.Snapshot(HKEY_CURRENT_USER)->values);
  EXPECT_TRUE(Exists(drivers, u"KRU1:")) << "the old machine's registry is unchanged";
}

// One call of each operation the fault hook can fail, made on a key with a value and a subkey.
struct FaultableCall {
  const char* operation;
  std::function<LONG(HKEY key)> call;
};

const FaultableCall kFaultableCalls[] = {
    {"create", [](HKEY key) {
       // Starts as a non-null dummy, so the check below proves that a failed call wrote null to
       // it. Left at nullptr, a call that never touched it would pass.
       HKEY out = reinterpret_cast<HKEY>(1);
       const LONG result = RegCreateKeyExW(key, u"New", 0, nullptr, 0, 0, nullptr, &out, nullptr);
       EXPECT_EQ(out != nullptr, result == ERROR_SUCCESS);
       if (out) RegCloseKey(out);
       return result;
     }},
    {"open", [](HKEY key) {
       HKEY out = reinterpret_cast<HKEY>(1);
       const LONG result = RegOpenKeyExW(key, u"Sub", 0, 0, &out);
       EXPECT_EQ(out != nullptr, result == ERROR_SUCCESS);
       if (out) RegCloseKey(out);
       return result;
     }},
    {"query", [](HKEY key) {
       // With no data buffer the call only asks for the size, and that succeeds although the size
       // passed in is 0.
       DWORD size = 0;
       return RegQueryValueExW(key, u"V", nullptr, nullptr, nullptr, &size);
     }},
    {"set", [](HKEY key) {
       // Differs from the 1 that the test stored, so a write that happened in spite of the
       // injected failure would change the snapshot.
       const DWORD two = 2;
       return RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
     }},
    {"enum", [](HKEY key) {
       WCHAR name[8];
       DWORD chars = 8;
       return RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
     }},
    {"enum", [](HKEY key) {
       WCHAR name[8];
       DWORD chars = 8;
       return RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
     }},
    {"delete", [](HKEY key) { return RegDeleteKeyW(key, u"Sub"); }},
    {"delete", [](HKEY key) { return RegDeleteValueW(key, u"V"); }},
};

TEST_F(RegistryTest, FaultHookFailsTheOperationItNamesAndChangesNothing) {
  constexpr LONG kInjected = ERROR_CANTWRITE;
  for (const FaultableCall& target : kFaultableCalls) {
    SCOPED_TRACE(target.operation);
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Faults");
    Create(key, u"Sub");
    SetDword(key, u"V", 1);
    const auto before = registry.Snapshot(HKEY_LOCAL_MACHINE);
    const std::size_t handles_before = registry.OpenHandleCount();
    // Gathers the caller of each hooked operation, which gives both the number of hook calls and a
    // check that none is null.
    std::vector<const void*> callers;
    registry.SetFaultHook([&](const sim::RegistryOperation& op) {
      callers.push_back(op.caller);
      return op.name == target.operation ? kInjected : ERROR_SUCCESS;
    });
    EXPECT_EQ(target.call(key), kInjected);
    EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE), before);
    EXPECT_EQ(registry.OpenHandleCount(), handles_before);
    // Starts at 1 for the failed target call, which reached the hook too. With target "create" the
    // seven other entries make it 8; with "enum" both enum entries are skipped and it ends at 7.
    std::size_t calls_made = 1;
    for (const FaultableCall& other : kFaultableCalls) {
      // Both names are const char*, so one side is made a string_view to compare the text and not
      // the pointers.
      if (std::string_view(other.operation) != target.operation) {
        EXPECT_NE(other.call(key), kInjected);
        ++calls_made;
      }
    }
    EXPECT_EQ(callers.size(), calls_made);
    EXPECT_EQ(std::count(callers.begin(), callers.end(), nullptr), 0) << "the API passes its caller on";
    // The hook holds references to locals of this iteration, so it must go before they do. It
    // would also fail the cleanup below when the target is "delete".
    registry.SetFaultHook(nullptr);
    // The key may still have subkeys here, such as New or Sub, and its handle is still open; the
    // deletion is expected to succeed all the same.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Faults"), ERROR_SUCCESS);
  }
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Closing");
  registry.SetFaultHook([](const sim::RegistryOperation&) { return ERROR_CANTWRITE; });
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS) << "closing never fails on purpose";
  // The handle was closed by hand above, so it is taken off the list that the fixture closes.
  opened.pop_back();
}

TEST_F(RegistryTest, FaultHookMayUseTheRegistryItself) {
  int calls = 0;
  registry.SetFaultHook([&](const sim::RegistryOperation&) {
    ++calls;
    // Snapshot takes the registry's own path back in from within the hook, so the hook must not be
    // called with a lock held that Snapshot needs.
    return registry.Snapshot(HKEY_LOCAL_MACHINE, u"FailEverything") ? ERROR_CANTWRITE : ERROR_SUCCESS;
  });
  Create(HKEY_LOCAL_MACHINE, u"FailEverything");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"V", nullptr, nullptr, nullptr, &size), ERROR_CANTWRITE);
  // One call for the create, which passes because the key does not exist yet when the hook looks,
  // and one for the query. Snapshot itself must not reach the hook.
  EXPECT_EQ(calls, 2);
}

TEST_F(RegistryTest, ApplyChangesEverythingOrNothing) {
  Create(HKEY_LOCAL_MACHINE, u"Active", REG_OPTION_VOLATILE);
  using Kind = sim::RegistryEdit::Kind;
  const sim::RegistryValue dll{u"Dll", REG_SZ, Bytes(std::u16string(u"A.DLL") + u'\0')};
  const sim::RegistryEdit failing[] = {
      {Kind::kCreateKey, HKEY_LOCAL_MACHINE, u"Drivers\\A", {}},
      {Kind::kSetValue, HKEY_LOCAL_MACHINE, u"Drivers\\A", dll},
      {Kind::kCreateKey, HKEY_LOCAL_MACHINE, u"Active\\Persistent", {}},
  };
  const auto before = registry.Snapshot(HKEY_LOCAL_MACHINE);
  const sim::RegistryApplyResult refused = registry.Apply(failing);
  EXPECT_EQ(refused.code, ERROR_CHILD_MUST_BE_VOLATILE);
  // Edits count from 0, so this is the persistent key below the volatile Active. The two edits
  // before it were valid, and the snapshot below shows that Drivers\A did not stay.
  EXPECT_EQ(refused.failed_edit, 2u);
  EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE), before);

  // Alone, each edit would succeed; the deletion leaves the value's key to be created anew below
  // a volatile key, which fails, and the deletion must not stay done.
  Create(HKEY_LOCAL_MACHINE, u"Active\\Child", REG_OPTION_VOLATILE);
  const sim::RegistryEdit deleted_then_written[] = {
      {Kind::kDeleteKey, HKEY_LOCAL_MACHINE, u"Active\\Child", {}},
      {Kind::kSetValue, HKEY_LOCAL_MACHINE, u"Active\\Child", dll},
  };
  const auto with_child = registry.Snapshot(HKEY_LOCAL_MACHINE);
  const sim::RegistryApplyResult undone = registry.Apply(deleted_then_written);
  EXPECT_EQ(undone.code, ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(undone.failed_edit, 1u);
  EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE), with_child);

  const sim::RegistryEdit working[] = {
      {Kind::kSetValue, HKEY_LOCAL_MACHINE, u"Drivers\\A", dll},  // creates the key
      {Kind::kDeleteKey, HKEY_LOCAL_MACHINE, u"Missing", {}},     // nothing to delete: fine
      {Kind::kDeleteValue, HKEY_LOCAL_MACHINE, u"Drivers\\A", {u"Missing", REG_NONE, {}}},
      {Kind::kDeleteKey, HKEY_LOCAL_MACHINE, u"Active", {}},
  };
  EXPECT_EQ(registry.Apply(working).code, ERROR_SUCCESS);
  EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\A")->values, std::vector<sim::RegistryValue>{dll});
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Active"));
}

// Threads that each work in a key of their own while all of them enumerate and churn a shared
// key: under the thread sanitizer this checks the locking, and the end state checks that no
// update was lost.
TEST_F(RegistryTest, ConcurrentCallsLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  HKEY shared = Create(HKEY_LOCAL_MACHINE, u"Shared");
  // Relaxed order is enough for a plain count, since the total is read only after the threads are
  // joined.
  std::atomic<int> hook_calls{0};
  registry.SetFaultHook([&](const sim::RegistryOperation&) {
    hook_calls.fetch_add(1, std::memory_order_relaxed);
    return ERROR_SUCCESS;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Gives T0 to T5. The single digit holds for at most ten threads.
      const std::u16string name = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int round = 0; round < kRounds; ++round) {
        HKEY own = nullptr;
        // A failed ASSERT inside the lambda leaves only this thread's work; the others run on, and
        // the hook count at the end then falls short.
        ASSERT_EQ(RegCreateKeyExW(shared, name.c_str(), 0, nullptr, 0, 0, nullptr, &own, nullptr), ERROR_SUCCESS);
        const auto count = static_cast<DWORD>(round + 1);
        ASSERT_EQ(RegSetValueExW(own, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
        HKEY scratch = nullptr;
        ASSERT_EQ(RegCreateKeyExW(own, u"Scratch", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr, &scratch, nullptr),
                  ERROR_SUCCESS);
        WCHAR sub[16];
        DWORD chars = 16;
        // The index runs from 0 to 5, but early on some threads have not made their key yet, so
        // running past the last subkey is a valid answer.
        const LONG enumerated = RegEnumKeyExW(shared, static_cast<DWORD>(round % kThreads), sub, &chars, nullptr,
                                              nullptr, nullptr, nullptr);
        EXPECT_TRUE(enumerated == ERROR_SUCCESS || enumerated == ERROR_NO_MORE_ITEMS) << enumerated;
        // Deleted while its handle is still open; closing that handle afterwards must still
        // succeed.
        ASSERT_EQ(RegDeleteKeyW(own, u"Scratch"), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(scratch), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(own), ERROR_SUCCESS);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  registry.SetFaultHook(nullptr);
  const auto tree = registry.Snapshot(HKEY_LOCAL_MACHINE, u"Shared");
  ASSERT_EQ(tree->subkeys.size(), std::size_t{kThreads});
  for (const auto& own : tree->subkeys) {
    EXPECT_TRUE(own.subkeys.empty());
    const DWORD last = kRounds;
    // The last round stores 200, in little-endian bytes C8 00 00 00. The two upper bytes are fixed
    // at 0, so kRounds must stay below 65536.
    EXPECT_EQ(own.values, (std::vector<sim::RegistryValue>{
                              {u"Count", REG_DWORD, {static_cast<BYTE>(last), static_cast<BYTE>(last >> 8), 0, 0}}}));
  }
  // A round makes five hooked calls: two creates, a set, an enumeration and a delete, while
  // closing is not counted. That is 6 * 200 * 5 = 6000; Shared was created before the hook was
  // set.
  EXPECT_EQ(hook_calls.load(), kThreads * kRounds * 5);
}

}  // namespace
}  // namespace registry_tests
