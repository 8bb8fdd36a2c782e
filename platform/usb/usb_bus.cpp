/*
 * Puts the bus's public calls in front of one shared core, on which three kernel threads work: one
 * carries frames, one runs completions, one attaches devices. Calls that read or change the core's
 * tables take its lock, and Plug leaves enumeration to the attach thread by queueing work. A
 * caller that needs the outcome of Plug or Unplug therefore calls WaitSettled afterwards. Waiting
 * and calling into driver libraries happen without that lock.
 */
#include "usb/usb_bus.h"

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"

namespace sim {

UsbBus::UsbBus(Machine& machine)
    : machine_(machine), faults_(machine.host_threads()), core_(machine, faults_), frames_(core_), attach_(core_) {
  // The frame engine sleeps until the next frame with work, so a changed rule has to wake it to be
  // taken into account.
  faults_.set_on_change([this] { core_.WakeFrames(); });
  // The platform's own threads: not subject to the clients' thread-creation faults.
  Kernel& k = machine.kernel();
  threads_[0] = k.CreateThread("usb frames", nullptr, nullptr, [this] { frames_.Run(); }, false, &core_.frame_thread);
  threads_[1] = k.CreateThread("usb completion", nullptr, nullptr, [this] { core_.RunCompletions(); }, false,
                               &core_.completion_thread);
  threads_[2] = k.CreateThread("usb attach", nullptr, nullptr, [this] { attach_.Run(); }, false, &core_.attach_thread);
}

// Closes the handles only; it neither stops the threads nor waits for them.
UsbBus::~UsbBus() {
  for (HANDLE t : threads_) machine_.kernel().Close(t);
}

// Returns an empty result for a null device or one that is still plugged in.
UsbPlugged UsbBus::Plug(std::shared_ptr<VirtualUsbDevice> device) {
  if (!device) return {};
  usb::UsbCore::Lock lk(core_.mu);
  for (const auto& [handle, d] : core_.devices) {
    // A record can outlast its unplugging, marked gone, so the same model may be plugged in again
    // before the old record disappears.
    if (!d->gone && d->model == device) return {};
  }
  // Takes the lowest free port from 1 up: with 1 and 3 in use, the device gets 2.
  uint32_t port = 1;
  while (core_.ports.contains(port)) ++port;
  auto d = std::make_shared<usb::Device>();
  d->handle = core_.NewHandle();
  d->port = port;
  d->model = std::move(device);
  core_.devices.emplace(d->handle, d);
  core_.ports.emplace(port, d->handle);
  d->model->Connect(this);
  // Queued last, when both tables hold the device and the model is connected to the bus.
  core_.QueueWork({usb::Work::Kind::kAttach, d});
  return {port, usb::ToHandle<USB_HANDLE>(d->handle)};
}

bool UsbBus::Unplug(uint32_t port) {
  usb::UsbCore::Lock lk(core_.mu);
  auto it = core_.ports.find(port);
  if (it == core_.ports.end()) return false;
  core_.Disconnect(core_.devices.at(it->second));
  return true;
}

bool UsbBus::WaitSettled(DWORD timeout_ms) {
  // Waits without core_.mu, since the work being waited for needs that lock.
  return machine_.kernel().Wait(&core_.settled, 1, timeout_ms) == WAIT_OBJECT_0;
}

bool UsbBus::CallDriverEntry(const std::u16string& library, const char16_t* entry) {
  HMODULE module = LoadLibraryW(library.c_str());
  if (module == nullptr) return false;
  FARPROC proc = GetProcAddressW(module, entry);
  // Stays FALSE when the entry is missing, so that counts as failure, as does a library that
  // cannot be loaded.
  BOOL result = FALSE;
  if (proc != nullptr) {
    if (std::u16string_view(entry) == u"USBInstallDriver") {
      auto install = reinterpret_cast<LPUSB_INSTALL_DRIVER>(reinterpret_cast<void (*)()>(proc));
      Guarded([&] { result = CallGuest(install, library.c_str()); });
    } else {
      auto uninstall = reinterpret_cast<LPUSB_UNINSTALL_DRIVER>(reinterpret_cast<void (*)()>(proc));
      Guarded([&] { result = CallGuest(uninstall); });
    }
  }
  FreeLibrary(module);
  return result != FALSE;
}

bool UsbBus::InstallDriver(const std::u16string& library) { return CallDriverEntry(library, u"USBInstallDriver"); }

bool UsbBus::UnInstallDriver(const std::u16string& library) { return CallDriverEntry(library, u"USBUnInstallDriver"); }

USB_HANDLE UsbBus::DeviceHandle(uint32_t port) {
  usb::UsbCore::Lock lk(core_.mu);
  auto it = core_.ports.find(port);
  // Null for an empty port and also while the device's information has not been built yet.
  if (it == core_.ports.end() || !core_.devices.at(it->second)->info) return nullptr;
  return usb::ToHandle<USB_HANDLE>(it->second);
}

void UsbBus::SetOfferHook(std::function<void(const UsbOffer&)> hook) {
  usb::UsbCore::Lock lk(core_.mu);
  core_.offer_hook = std::move(hook);
}

void UsbBus::SetInputHook(std::function<void(const UsbInput&)> hook) {
  usb::UsbCore::Lock lk(core_.mu);
  core_.input_hook = std::move(hook);
}

std::vector<UsbOffer> UsbBus::Offers() {
  usb::UsbCore::Lock lk(core_.mu);
  // Copied under the lock, so the caller's list does not change as further offers are recorded.
  return core_.offers;
}

size_t UsbBus::OpenTransferCount() {
  usb::UsbCore::Lock lk(core_.mu);
  return core_.transfers.size();
}

usb::CompletionCounts UsbBus::CompletionCounts() {
  usb::UsbCore::Lock lk(core_.mu);
  return core_.completion_counts;
}

size_t UsbBus::OpenPipeCount() {
  usb::UsbCore::Lock lk(core_.mu);
  return core_.pipes.size();
}

int64_t UsbBus::NowUs() { return machine_.kernel().NowUs(); }

// A device with nothing to send gives the engine no frame to wake for, so new data has to wake it.
void UsbBus::DataReady() { core_.WakeFrames(); }

const USB_FUNCS* UsbFunctionTable() { return usb::UsbFunctionTable(); }

}  // namespace sim
