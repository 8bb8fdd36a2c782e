// Offering a plugged device's interfaces to the client drivers that match them (see
// attach_worker.h for the rules), on the attach thread.
#include <functional>

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"
#include "kernel/text.h"
#include "registry/registry_service.h"
#include "usb/attach_worker.h"
#include "usb/client_registry.h"

namespace sim::usb {
namespace {

// One offer of one interface to one driver; the offer is recorded in core.offers.
UsbOffer Offer(UsbCore& core, const std::shared_ptr<Device>& d, const USB_INTERFACE& interface_record,
               const DriverMatch& match) {
  UsbOffer offer{d->port, ToHandle<USB_HANDLE>(d->handle), interface_record.Descriptor.bInterfaceNumber, match.id,
                 match.library};
  HMODULE library = LoadLibraryW(match.library.c_str());
  if (library == nullptr) {
    core.machine.debug().Write(u"usb: client driver " + match.library + u" cannot be loaded\n");
    return offer;
  }
  auto attach = reinterpret_cast<LPUSB_DEVICE_ATTACH>(
      reinterpret_cast<void (*)()>(GetProcAddressW(library, u"USBDeviceAttach")));
  if (attach == nullptr) {
    core.machine.debug().Write(u"usb: client driver " + match.library + u" has no USBDeviceAttach\n");
    FreeLibrary(library);
    return offer;
  }
  size_t registered_before;
  {
    UsbCore::Lock lk(core.mu);
    registered_before = d->notifications.size();
  }
  BOOL accept = FALSE;
  BOOL result = FALSE;
  offer.faulted = !Guarded([&] {
    result = CallGuest(attach, offer.device, UsbFunctionTable(), &interface_record, match.id.c_str(), &accept,
                       &match.settings, DWORD{0});
  });
  offer.returned = !offer.faulted && result != FALSE;
  offer.accepted = accept != FALSE;
  UsbCore::Lock lk(core.mu);
  offer.kept = offer.returned || d->notifications.size() > registered_before;
  if (offer.kept) d->libraries.push_back(library);
  lk.unlock();
  if (!offer.kept) FreeLibrary(library);
  return offer;
}

}  // namespace

void OfferInterfaces(UsbCore& core, const std::shared_ptr<Device>& d) {
  const Registry& registry = core.machine.Get<RegistryService>().registry();
  for (const USB_INTERFACE& interface_record : d->info->interfaces()) {
    // Alternate settings belong to the same interface, so only setting 0 is offered.
    if (interface_record.Descriptor.bAlternateSetting != 0) continue;
    for (const DriverMatch& match : MatchingDrivers(registry, d->info->info()->Descriptor, interface_record.Descriptor)) {
      {
        UsbCore::Lock lk(core.mu);
        // Checked before each offer, since the device can be unplugged while a driver is running.
        if (d->gone) return;
      }
      UsbOffer offer = Offer(core, d, interface_record, match);
      UsbCore::Lock lk(core.mu);
      if (core.machine.options().keep_logs) core.offers.push_back(offer);
      // Copied under the lock and called after it is released, so the hook runs without core.mu
      // held.
      std::function<void(const UsbOffer&)> hook = core.offer_hook;
      lk.unlock();
      if (hook) hook(offer);
      // Ends the offers for this interface only; the next interface starts with its own matches.
      if (offer.accepted) break;
    }
  }
}

}  // namespace sim::usb
