// Sound on the PC speaker, without a sound driver: timer channel 2 of the 8254 as a square-wave
// generator, gated onto the speaker through the system control port for the tone's length.
// Every sound plays synchronously on the calling thread.
#include <windows.h>

#include "touch_instance.h"

namespace {

// The speaker's ports, in the order they are prepared.
struct SpeakerPort {
  ULONGLONG bus_address;
  ULONG length;
  ULONG address_space;  // 1: I/O space
};
const SpeakerPort kSpeakerPorts[] = {
    {0x61, 1, 1},  // system control: bit 0 gates timer channel 2, bit 1 connects it to the speaker
    {0x42, 1, 1},  // timer channel 2 count
    {0x43, 1, 1},  // timer mode
};
enum { kControlPort, kCounterPort, kModePort, kPortCount };

const UCHAR kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
const UCHAR kSpeakerOn = 0x03;           // gate and speaker bits of the control port

struct Tone {
  WORD divisor;  // the speaker sounds at 1193182 / divisor Hz
  DWORD ms;
};
const Tone kToggleOn[] = {{2200, 50}, {2400, 50}, {2800, 50}};   // falling
const Tone kToggleOff[] = {{2800, 50}, {2400, 50}, {2200, 50}};  // rising
const Tone kTestTone = {3456, 128};

// Library-wide, guarded by the speaker lock. A state lock may be held while it is taken, never
// the other way round.
CRITICAL_SECTION g_speaker_lock;
PUCHAR g_ports[kPortCount] KR_GUARDED_BY(g_speaker_lock);
BOOL g_prepared KR_GUARDED_BY(g_speaker_lock);
BOOL g_usable KR_GUARDED_BY(g_speaker_lock);

// Once per library load; a port that cannot be translated silences every later sound.
void PrepareSpeakerPorts() KR_REQUIRES(g_speaker_lock) {
  if (g_prepared) return;
  g_usable = TRUE;
  for (int i = 0; i < kPortCount; ++i) {
    PHYSICAL_ADDRESS bus, translated;
    bus.QuadPart = static_cast<LONGLONG>(kSpeakerPorts[i].bus_address);
    translated.QuadPart = 0;
    ULONG space = kSpeakerPorts[i].address_space;
    if (!HalTranslateBusAddress(Isa, 0, bus, &space, &translated)) {
      g_ports[i] = NULL;
      g_usable = FALSE;
    } else if (space == 0) {  // the platform maps the port into memory space
      g_ports[i] = static_cast<PUCHAR>(MmMapIoSpace(translated, kSpeakerPorts[i].length, FALSE));
      if (g_ports[i] == NULL) g_usable = FALSE;
    } else {
      g_ports[i] = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(translated.u.LowPart));
    }
  }
  g_prepared = TRUE;
}

void PlayTones(const Tone* tones, int count) {
  for (int i = 0; i < count; ++i) PlayTone(tones[i].divisor, tones[i].ms);
}

}  // namespace

// Before any other thread can sound.
void InitializeSpeaker(void) KR_NO_THREAD_SAFETY_ANALYSIS {
  InitializeCriticalSection(&g_speaker_lock);
  g_prepared = FALSE;
  g_usable = FALSE;
}

void DeleteSpeaker(void) { DeleteCriticalSection(&g_speaker_lock); }

// The control port's other bits are put back as they were.
void PlayTone(WORD divisor, DWORD milliseconds) {
  EnterCriticalSection(&g_speaker_lock);
  PrepareSpeakerPorts();
  if (g_usable) {
    UCHAR saved = READ_PORT_UCHAR(g_ports[kControlPort]);
    WRITE_PORT_UCHAR(g_ports[kModePort], kChannel2SquareWave);
    WRITE_PORT_UCHAR(g_ports[kCounterPort], LOBYTE(divisor));
    WRITE_PORT_UCHAR(g_ports[kCounterPort], HIBYTE(divisor));
    WRITE_PORT_UCHAR(g_ports[kControlPort], static_cast<UCHAR>(READ_PORT_UCHAR(g_ports[kControlPort]) | kSpeakerOn));
    NdisMSleep(milliseconds * 1000);
    WRITE_PORT_UCHAR(g_ports[kControlPort], saved);
  }
  LeaveCriticalSection(&g_speaker_lock);
}

void PlayFeedbackTone(const TouchInstance* instance) {
  PlayTone(instance->Options.FeedbackTone, instance->Options.FeedbackDuration);
}

// Three separate tones: a tone from another thread may fall between them.
void PlayToggleOnSound(void) { PlayTones(kToggleOn, 3); }
void PlayToggleOffSound(void) { PlayTones(kToggleOff, 3); }
void PlayTestTone(void) { PlayTone(kTestTone.divisor, kTestTone.ms); }
