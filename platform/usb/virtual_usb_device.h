// What a virtual USB device implements to sit on the simulated bus.
//
// The bus talks to a device one transaction at a time, as a host controller does, and always
// while it holds the bus's lock: a device must answer at once, must not block, and must not call
// into the bus from these calls (UsbBusLink::DataReady may be called from anywhere, also under
// the device's own lock, because it only wakes the bus).
//
// Time: every call carries the start of the 1-ms frame that carries the transaction, in machine
// microseconds. A device answers as it is at that moment: input that it received later (by the
// machine's clock) is not due yet. The bus asks a frame only once that frame has ended, so the
// answer does not depend on which thread the scheduler happened to run first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// The setup packet of a control request, decoded.
struct UsbSetup {
  uint8_t request_type = 0;  // bit 7: device to host; bits 5-6: type; bits 0-4: recipient
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;  // bytes of the data stage
  bool DeviceToHost() const { return (request_type & 0x80) != 0; }
  bool operator==(const UsbSetup&) const = default;
};

enum class UsbHandshake {
  kAck,    // done: data sent or taken
  kNak,    // nothing now: the bus asks again in a later frame
  kStall,  // refused
};

struct UsbReply {
  UsbHandshake handshake = UsbHandshake::kAck;
  // IN: bytes the device sends. More than the room it was given is a babble (data overrun); the
  // bus keeps only what fits.
  size_t length = 0;
};

// The bus as a plugged device sees it.
class UsbBusLink {
 public:
  virtual int64_t NowUs() = 0;
  // An IN endpoint may have data sooner than InReadyUs said: the bus asks again.
  virtual void DataReady() = 0;

 protected:
  ~UsbBusLink() = default;
};

class VirtualUsbDevice {
 public:
  virtual ~VirtualUsbDevice() = default;

  // Plugged in (the link stays valid until the next call) or unplugged (null).
  virtual void Connect(UsbBusLink* link) = 0;

  // One whole control transfer on endpoint 0. For a request from the host, `data` holds its
  // setup.length data bytes; for a request to the host it has room for setup.length bytes, and
  // the reply says how many the device wrote (at most that many).
  virtual UsbReply Control(const UsbSetup& setup, std::span<uint8_t> data, int64_t frame_us) = 0;

  // One IN transaction of an interrupt endpoint: at most `packet.size()` bytes into `packet`.
  virtual UsbReply In(uint8_t endpoint, std::span<uint8_t> packet, int64_t frame_us) = 0;

  // The earliest frame start (machine time) at which `endpoint` may answer other than NAK;
  // INT64_MAX while it has nothing coming until it calls DataReady. The bus polls no frame that
  // starts sooner, which spares frames in which the device would only NAK. Answering 0 (ready
  // in any frame) is always correct.
  virtual int64_t InReadyUs(uint8_t endpoint, int64_t now_us) = 0;
};

}  // namespace sim
