/*
 * Takes attach and removal work from the core's queue and carries out one item at a time on a
 * single thread. The queue and the device tables are shared, so they are touched under the core's
 * lock, which is released while drivers' routines and library unloading run. Attach enumerates a
 * device and then offers its interfaces; FinishRemoval lets transfers end before it tells the
 * drivers and drops the device.
 */
#include "usb/attach_worker.h"

#include "kernel/guarded.h"
#include "kernel/guest_frames.h"
#include "kernel/text.h"

namespace sim::usb {
namespace {

// The attach thread works for one device at a time: what it does (and the threads the drivers
// create meanwhile) is that device's.
class ActingFor {
 public:
  // Port 0 stands for no device, and the destructor restores it on every way out of the scope,
  // including the early return in Attach.
  explicit ActingFor(uint32_t port) : self_(Kernel::Self()) { self_.usb_port = port; }
  ~ActingFor() { self_.usb_port = 0; }

 private:
  SimThread& self_;
};

}  // namespace

void AttachWorker::Run() {
  UsbCore::Lock lk(core_.mu);
  for (;;) {
    if (core_.work.empty()) {
      // Signalled under the lock and only with the queue empty, so all work taken earlier has been
      // carried out by then.
      core_.kernel.SetEvent(core_.settled);
      lk.unlock();
      core_.kernel.Wait(&core_.attach_wake, 1, INFINITE);
      lk.lock();
      // The queue is looked at again after each wake, so a wake that finds no work just leads back
      // to waiting.
      continue;
    }
    Work w = std::move(core_.work.front());
    core_.work.pop_front();
    lk.unlock();
    if (w.kind == Work::Kind::kAttach) {
      Attach(w.device);
    } else {
      FinishRemoval(w.device);
    }
    lk.lock();
  }
}

void AttachWorker::Attach(const std::shared_ptr<Device>& d) {
  ActingFor acting(d->port);
  if (const kr::Status enumerated = Enumerate(core_, d); !enumerated) {
    core_.machine.debug().Write(u"usb: port " + ToUtf16(std::to_string(d->port)) + u": enumeration failed: " +
                                ToUtf16(enumerated.error().message) + u"\n");
    return;
  }
  OfferInterfaces(core_, d);
}

void AttachWorker::FinishRemoval(const std::shared_ptr<Device>& d) {
  ActingFor acting(d->port);
  UsbCore::Lock lk(core_.mu);
  // An unfinished transfer is in the table, a finished one may still be queued for its completion
  // routine, and one may be running now. All are gathered before the first wait, so no wait
  // happens while a container is being walked.
  std::vector<TransferPtr> pending;
  for (auto& [handle, t] : core_.transfers) {
    if (!t->finished && t->device.lock() == d) pending.push_back(t);
  }
  for (auto& t : core_.completions) {
    if (t->device.lock() == d) pending.push_back(t);
  }
  if (core_.running && core_.running->device.lock() == d) pending.push_back(core_.running);
  for (auto& t : pending) core_.WaitFinished(t);

  // From here on RegisterNotificationRoutine refuses: a routine registered now would never run.
  d->notified = true;
  // A copy, so that the routines can be called without the lock.
  std::vector<Notification> notifications = d->notifications;
  lk.unlock();
  for (const Notification& n : notifications) {
    // Each call is guarded separately: a fault in one routine does not keep the later ones from
    // being called.
    if (!Guarded([&] {
          CallGuest(n.routine, n.parameter, DWORD{USB_CLOSE_DEVICE}, static_cast<LPDWORD*>(nullptr),
                    static_cast<LPDWORD*>(nullptr), static_cast<LPDWORD*>(nullptr), static_cast<LPDWORD*>(nullptr));
        })) {
      core_.machine.debug().Write(u"usb: a device notification routine faulted; the fault was ignored\n");
    }
  }
  lk.lock();
  for (auto& p : d->pipes) core_.pipes.erase(p->handle);
  d->pipes.clear();
  std::vector<HMODULE> libraries = std::move(d->libraries);
  core_.devices.erase(d->handle);
  lk.unlock();
  // Libraries go last, after the notification routines that may live in them have returned, and
  // outside the lock because unloading can run a library's own code.
  for (HMODULE library : libraries) FreeLibrary(library);
}

}  // namespace sim::usb
