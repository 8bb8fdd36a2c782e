/*
 * Turns successive divisor readings into a list of tones. Observe closes and opens entries, while
 * the two const queries return copies with the running length filled in. All of them rely on
 * `sounding_` being true only while the last entry is open.
 */
#include "ceddk/tone_recorder.h"

#include "ceddk/pit_channel2.h"

namespace sim {

std::optional<Tone> ToneRecorder::Observe(int64_t now_us, uint64_t seq, uint32_t divisor, uint32_t usb_port) {
  std::optional<Tone> ended;
  if (sounding_) {
    Tone& last = tones_.back();
    if (last.divisor == divisor) return std::nullopt;
    last.length_us = now_us - last.start_us;
    last.ended = true;
    sounding_ = false;
    ended = last;
  }
  if (divisor == 0) return ended;
  // `ended` is a copy, so the closed tone still reaches the caller after the list is emptied.
  if (!keep_) tones_.clear();
  Tone t;
  t.divisor = divisor;
  t.hz = static_cast<double>(PitChannel2::kInputHz) / divisor;
  t.start_us = now_us;
  t.seq = seq;
  t.usb_port = usb_port;
  tones_.push_back(t);
  sounding_ = true;
  return ended;
}

std::optional<Tone> ToneRecorder::Sounding(int64_t now_us) const {
  if (!sounding_) return std::nullopt;
  Tone t = tones_.back();
  t.length_us = now_us - t.start_us;
  return t;
}

std::vector<Tone> ToneRecorder::Tones(int64_t now_us) const {
  std::vector<Tone> all = tones_;
  if (sounding_) all.back().length_us = now_us - all.back().start_us;
  return all;
}

}  // namespace sim
