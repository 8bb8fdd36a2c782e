// The CEDDK subset the drivers use: bus address translation, mapping device space, and port I/O.
//
// On CE x86 a port address is the port number carried in a pointer: READ_PORT_UCHAR((PUCHAR)0x61).
// An address returned by MmMapIoSpace is accepted by the port functions as well.
// The same declarations serve the target build, where only the CE SDK has them.
#pragma once

#include <windows.h>


#ifdef __cplusplus
extern "C" {
#endif

typedef enum _INTERFACE_TYPE {
  InterfaceTypeUndefined = -1,
  Internal = 0,
  Isa = 1,
  Eisa = 2,
  MicroChannel = 3,
  TurboChannel = 4,
  PCIBus = 5,
  VMEBus = 6,
  NuBus = 7,
  PCMCIABus = 8,
  CBus = 9,
  MPIBus = 10,
  MPSABus = 11,
  ProcessorInternal = 12,
  InternalPowerBus = 13,
  PNPISABus = 14,
  PNPBus = 15,
  MaximumInterfaceType
} INTERFACE_TYPE, *PINTERFACE_TYPE;

// *AddressSpace: in, the space of BusAddress (1 I/O, 0 memory); out, the space of the
// translated address. FALSE when the bus has no such address.
BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                               PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);

// Maps device memory into the caller's address space; NULL when it cannot be mapped.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, ULONG NumberOfBytes, BOOLEAN CacheEnable);
VOID MmUnmapIoSpace(PVOID BaseAddress, ULONG NumberOfBytes);

UCHAR READ_PORT_UCHAR(PUCHAR Port);
VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);

#ifdef __cplusplus
}
#endif

