/*
 * Carries port reads and writes to the models of the timer channel and the control port, and turns
 * their state into recorded tones. An address is first routed to a port number, then the I/O space
 * picks the device, and after a routed write the speaker's output is worked out again. Route and
 * UpdateSpeaker expect their caller to hold the mutex.
 */
#include "ceddk/speaker.h"

#include "ceddk/wav_writer.h"

namespace sim {

Speaker::Speaker(Machine& machine)
    : machine_(machine), mu_(machine.host_threads()), recorder_(machine.options().keep_logs) {
  // The table keeps plain pointers to these two members, so they are valid only while this object
  // stays where it is.
  io_.Attach(PitChannel2::kCountPort, PitChannel2::kModePort, &pit_);
  io_.Attach(SystemControlPort::kPort, SystemControlPort::kPort, &control_);
}

bool Speaker::Translate(INTERFACE_TYPE bus, ULONG bus_number, PHYSICAL_ADDRESS address, ULONG* space,
                        PHYSICAL_ADDRESS* translated) {
  Lock lk(mu_);
  uint64_t out = 0;
  uint64_t* out_or_null = translated != nullptr ? &out : nullptr;
  if (!window_.Translate(bus, bus_number, static_cast<uint64_t>(address.QuadPart), space, out_or_null)) return false;
  translated->QuadPart = static_cast<LONGLONG>(out);
  return true;
}

void* Speaker::Map(PHYSICAL_ADDRESS physical, ULONG bytes) {
  Lock lk(mu_);
  return window_.Map(static_cast<uint64_t>(physical.QuadPart), bytes);
}

void Speaker::Unmap(void* base) {
  Lock lk(mu_);
  if (!window_.Unmap(base)) machine_.debug().Write(u"ceddk: MmUnmapIoSpace of an address that is not mapped\n");
}

std::optional<uint16_t> Speaker::Route(const void* address, bool write, uint8_t value) {
  auto raw = reinterpret_cast<uintptr_t>(address);
  std::optional<uint16_t> port = window_.PortOf(raw);
  if (!port) {
    // A read has no value of its own (ReadPort passes 0), so the stray is recorded with 0xFF,
    // which is what the client gets back.
    io_.NoteStray(raw, write, write ? value : IoSpace::kFloatingBus);
  } else if (window_.IsMapped(raw)) {
    ++mapped_accesses_;
  }
  return port;
}

uint8_t Speaker::ReadPort(const void* address) {
  Lock lk(mu_);
  std::optional<uint16_t> port = Route(address, false, 0);
  return port ? io_.Read(*port) : IoSpace::kFloatingBus;
}

void Speaker::WritePort(const void* address, uint8_t value) {
  // Both are filled under the lock and used after its release, so a hook can call tones() without
  // meeting a mutex its own thread holds.
  std::optional<Tone> ended;
  std::function<void(const Tone&)> hook;
  {
    Lock lk(mu_);
    std::optional<uint16_t> port = Route(address, true, value);
    if (!port) return;
    io_.Write(*port, value);
    ended = UpdateSpeaker();
    hook = tone_ended_;
  }
  if (ended && hook) hook(*ended);
}

std::optional<Tone> Speaker::UpdateSpeaker() {
  // Sound needs both low bits of port 0x61: 0x33 sets them, 0x31 only the gate. With divisor 1193
  // the tone is 1193182 / 1193, about 1000 Hz; a missing bit gives divisor 0, silence.
  bool driven = control_.gate() && control_.speaker_connected();
  Kernel& k = machine_.kernel();
  SimThread* self = Kernel::CurrentThread();
  // Without a current simulated thread the tone is recorded under USB port 0.
  return recorder_.Observe(k.NowUs(), k.NextSequence(), driven ? pit_.PeriodicDivisor() : 0,
                           self != nullptr ? self->usb_port : 0);
}

void Speaker::SetToneEndedHook(std::function<void(const Tone&)> hook) {
  Lock lk(mu_);
  tone_ended_ = std::move(hook);
}

void Speaker::FailEveryTranslation(bool fail) {
  Lock lk(mu_);
  window_.faults().fail_every_translation = fail;
}

void Speaker::FailTranslationOf(uint64_t bus_address) {
  Lock lk(mu_);
  // Holds one address: a second call replaces the first.
  window_.faults().fail_translation_of = bus_address;
}

void Speaker::ReportPortsInMemorySpace(bool in_memory) {
  Lock lk(mu_);
  window_.faults().ports_in_memory_space = in_memory;
}

void Speaker::FailMapping(bool fail) {
  Lock lk(mu_);
  window_.faults().fail_mapping = fail;
}

std::vector<Tone> Speaker::tones() {
  Lock lk(mu_);
  return recorder_.Tones(machine_.kernel().NowUs());
}

std::optional<Tone> Speaker::sounding() {
  Lock lk(mu_);
  return recorder_.Sounding(machine_.kernel().NowUs());
}

// From machine time 0: silence before the first tone, so that the sound lines up with the events.
bool Speaker::WriteWav(const std::filesystem::path& path) { return sim::WriteWav(RenderTones(tones(), 0), path); }

uint64_t Speaker::translations() {
  Lock lk(mu_);
  return window_.translations();
}

size_t Speaker::live_mappings() {
  Lock lk(mu_);
  return window_.live_mappings();
}

uint64_t Speaker::mapped_accesses() {
  Lock lk(mu_);
  return mapped_accesses_;
}

uint64_t Speaker::stray_count() {
  Lock lk(mu_);
  return io_.stray_count();
}

// Returns a copy made under the lock. It holds at most the first 64 strays, so it can be shorter
// than stray_count() says.
std::vector<StrayAccess> Speaker::strays() {
  Lock lk(mu_);
  return io_.strays();
}

uint8_t Speaker::system_control() {
  Lock lk(mu_);
  return control_.value();
}

uint64_t Speaker::ignored_control_words() {
  Lock lk(mu_);
  return pit_.ignored_control_words();
}

}  // namespace sim
