// The speaker's record of what it actually sounded.
//
// Faults: none injected. A tone starts when the speaker starts to receive a periodic signal
// (gate and speaker connection set, timer channel 2 with a count in a periodic mode) and ends
// when it stops, or when the divisor changes, which ends one tone and starts the next at the same
// instant. A tone switched on and off in one instant is recorded with length 0: it shows that the
// hardware was driven, and renders as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct Tone {
  uint32_t divisor = 0;
  double hz = 0;  // 1193182 / divisor
  int64_t start_us = 0;
  int64_t length_us = 0;  // so far, while it still sounds
  bool ended = false;
  uint64_t seq = 0;  // the machine's event order when it started (Kernel::NextSequence)
  uint32_t usb_port = 0;  // the device the thread that started it worked for (SimThread::usb_port)

  double start_ms() const { return static_cast<double>(start_us) / 1000; }
  double length_ms() const { return static_cast<double>(length_us) / 1000; }
};

class ToneRecorder {
 public:
  // `keep`: every tone is kept for Tones(); otherwise only the one that sounds.
  explicit ToneRecorder(bool keep = true) : keep_(keep) {}
  // The speaker's input now: the divisor it receives, 0 for none. Returns the tone this ended.
  // `seq` and `usb_port` stamp a tone that starts now.
  std::optional<Tone> Observe(int64_t now_us, uint64_t seq, uint32_t divisor, uint32_t usb_port = 0);
  // Every tone so far, in order; one that still sounds has its length up to now.
  std::vector<Tone> Tones(int64_t now_us) const;
  std::optional<Tone> Sounding(int64_t now_us) const;  // the tone that has not ended, if any

 private:
  bool keep_;
  std::vector<Tone> tones_;
  bool sounding_ = false;  // the last tone has not ended
};

}  // namespace sim
