// The machine's port I/O and PC speaker: the I/O space with timer channel 2 (0x42, 0x43) and
// the system control port (0x61) in it, bus address translation, and the speaker's tone record.
//
// Fault model: translation can be made to fail (for every address or for one bus address), the
// ports can be reported in memory space so that clients take their mapping path, and mapping can
// be made to fail; tests choose these with the switches below, before or while the client runs.
// Unknown ports, and addresses that reach no port, are counted as strays. See bus_window.h,
// pit_channel2.h, system_control_port.h and tone_recorder.h for what each part models.
//
// All state is guarded by one host mutex; no call here is a scheduling point.
#pragma once

#include <ceddk.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ceddk/bus_window.h"
#include "ceddk/io_space.h"
#include "ceddk/pit_channel2.h"
#include "ceddk/system_control_port.h"
#include "ceddk/tone_recorder.h"
#include "kernel/machine.h"
#include "kernel/locks.h"

namespace sim {

class Speaker final : public Service {
 public:
  explicit Speaker(Machine& machine);

  // ---- The API's operations ----
  bool Translate(INTERFACE_TYPE bus, ULONG bus_number, PHYSICAL_ADDRESS address, ULONG* space,
                 PHYSICAL_ADDRESS* translated);
  void* Map(PHYSICAL_ADDRESS physical, ULONG bytes);
  void Unmap(void* base);
  uint8_t ReadPort(const void* address);
  void WritePort(const void* address, uint8_t value);

  // ---- Faults ----
  void FailEveryTranslation(bool fail);
  void FailTranslationOf(uint64_t bus_address);
  void ReportPortsInMemorySpace(bool in_memory);
  void FailMapping(bool fail);

  // ---- For tests ----
  std::vector<Tone> tones();
  std::optional<Tone> sounding();  // the tone that sounds now, if any
  // Called with every tone when it has ended, outside the speaker's lock (the interactive front
  // end plays it on the host's audio).
  void SetToneEndedHook(std::function<void(const Tone&)> hook);
  bool WriteWav(const std::filesystem::path& path);  // false when the file cannot be written
  uint64_t translations();
  size_t live_mappings();
  uint64_t mapped_accesses();  // port accesses made through a mapping
  uint64_t stray_count();
  std::vector<StrayAccess> strays();
  uint8_t system_control();  // port 0x61 as it is now
  uint64_t ignored_control_words();

 private:
  using Lock = MutexLock;
  std::optional<uint16_t> Route(const void* address, bool write, uint8_t value) KR_REQUIRES(mu_);
  std::optional<Tone> UpdateSpeaker() KR_REQUIRES(mu_);  // the tone that ended, if one did

  Machine& machine_;
  Mutex mu_;
  std::function<void(const Tone&)> tone_ended_ KR_GUARDED_BY(mu_);
  IoSpace io_ KR_GUARDED_BY(mu_);
  PitChannel2 pit_ KR_GUARDED_BY(mu_);
  SystemControlPort control_ KR_GUARDED_BY(mu_);
  ToneRecorder recorder_ KR_GUARDED_BY(mu_);
  BusWindow window_ KR_GUARDED_BY(mu_);
  uint64_t mapped_accesses_ KR_GUARDED_BY(mu_) = 0;
};

}  // namespace sim
