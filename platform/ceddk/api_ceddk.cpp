// The CEDDK functions over the running machine's I/O space.
#include <ceddk.h>

#include "ceddk/speaker.h"
#include "kernel/machine.h"

namespace {

// The machine is looked up on each call, so no reference is kept from one machine to the next.
sim::Speaker& Io() { return sim::Machine::Current().Get<sim::Speaker>(); }

}  // namespace

extern "C" {

BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                               PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress) {
  return Io().Translate(InterfaceType, BusNumber, BusAddress, AddressSpace, TranslatedAddress) ? TRUE : FALSE;
}

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, ULONG NumberOfBytes, BOOLEAN) {
  return Io().Map(PhysicalAddress, NumberOfBytes);
}

// The size is ignored: the base address alone identifies the mapping.
VOID MmUnmapIoSpace(PVOID BaseAddress, ULONG) { Io().Unmap(BaseAddress); }

// Port is a port number or a mapping token in the shape of a pointer; it is routed by value and
// not dereferenced.
UCHAR READ_PORT_UCHAR(PUCHAR Port) { return Io().ReadPort(Port); }

VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) { Io().WritePort(Port, Value); }

}  // extern "C"
