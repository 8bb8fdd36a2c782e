// The front end of a build without SDL2 (pe32): there is no host window, so the interactive
// mode is refused with a reason; everything else of the machine works without it.
#include "front_end.h"

namespace sim {

FrontEnd::FrontEnd(Machine& machine) : machine_(machine) {}
FrontEnd::~FrontEnd() = default;

void FrontEnd::SetFingerHook(std::function<void(const FingerEvent&)> hook) { finger_ = std::move(hook); }
void FrontEnd::SetQuitHook(std::function<void()> hook) { quit_ = std::move(hook); }
void FrontEnd::SetClickHook(std::function<void(int, int)> hook) { click_ = std::move(hook); }
void FrontEnd::SetKeyHook(std::function<void(const KeyPress&)> hook) { key_ = std::move(hook); }

kr::Status FrontEnd::Open() { return kr::Error{"this build has no host window (it is built without SDL2)"}; }

bool FrontEnd::Pump() { return false; }
void FrontEnd::Close() {}
kr::Status FrontEnd::Run() { return Open(); }
void FrontEnd::Stop() {}
void FrontEnd::PlayTone(int, int) {}

}  // namespace sim
