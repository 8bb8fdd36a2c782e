// The HID report-descriptor parser as the USB HID class driver calls it: splitting a report
// descriptor into top-level collections and report IDs, and recognising system power and sleep
// requests in input reports. Our own declarations, written for this project; the simulated
// machine implements them in platform/hidparse/hidparse_api.cpp.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CHAR* PCHAR;
typedef USHORT USAGE;
typedef UCHAR* PHIDP_REPORT_DESCRIPTOR;

// Opaque: the class driver hands it to its clients and back to HidP_SysPowerEvent, and never
// looks inside.
typedef struct _HIDP_PREPARSED_DATA* PHIDP_PREPARSED_DATA;

// Where the description's storage comes from. Only NonPagedPool is used; the parser accepts
// any value and allocates from the local heap.
typedef enum _POOL_TYPE {
  NonPagedPool = 0,
  PagedPool = 1
} POOL_TYPE;

// ---- Status codes: negative is failure -----------------------------------------------------
#define HIDP_STATUS_SUCCESS ((NTSTATUS)0x00110000L)
#define HIDP_STATUS_INVALID_PREPARSED_DATA ((NTSTATUS)0xC0110001L)  // not the parser's blob
#define HIDP_STATUS_INVALID_PARAMETER ((NTSTATUS)0xC0110002L)       // a required pointer is null
#define HIDP_STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC0110003L)  // LocalAlloc failed
#define HIDP_STATUS_BAD_REPORT_DESCRIPTOR ((NTSTATUS)0xC0110004L)   // see HIDP_PARSE_DIAGNOSTIC

// ---- HidP_SysPowerEvent result bits ---------------------------------------------------------
#define SYS_BUTTON_POWER 0x1
#define SYS_BUTTON_SLEEP 0x2

typedef struct _HIDP_COLLECTION_DESC {
  USAGE UsagePage;  // of the top-level collection; 0 with Usage when it has no usage
  USAGE Usage;
  UCHAR CollectionNumber;  // 1, 2, ... in descriptor order; what HIDP_REPORT_IDS entries name
  UCHAR Reserved[3];
  USHORT InputLength;   // bytes, report ID byte included, largest over the collection's report
  USHORT OutputLength;  // IDs; 0 when the collection has no report of that type
  USHORT FeatureLength;
  USHORT PreparsedDataLength;  // bytes at PreparsedData
  PHIDP_PREPARSED_DATA PreparsedData;
} HIDP_COLLECTION_DESC, *PHIDP_COLLECTION_DESC;

typedef struct _HIDP_REPORT_IDS {
  UCHAR ReportID;  // 0 only in the single entry of a device that sends no report IDs
  UCHAR CollectionNumber;
  USHORT InputLength;  // bytes, report ID byte included; 0 when absent
  USHORT OutputLength;
  USHORT FeatureLength;
} HIDP_REPORT_IDS, *PHIDP_REPORT_IDS;

// Why HidP_GetCollectionDescription refused a descriptor, for debug output.
typedef struct _HIDP_PARSE_DIAGNOSTIC {
  ULONG ErrorCode;    // the parser's failure status (kr::hidparse::ParseStatus), 0 on success
  ULONG ErrorOffset;  // byte offset in the descriptor of the item that broke a rule
  CHAR Message[128];  // what was wrong, naming the limit broken; NUL-terminated, "" on success
} HIDP_PARSE_DIAGNOSTIC;

typedef struct _HIDP_DEVICE_DESC {
  PHIDP_COLLECTION_DESC CollectionDesc;  // CollectionDescLength entries, in collection order
  ULONG CollectionDescLength;
  PHIDP_REPORT_IDS ReportIDs;  // ReportIDsLength entries, in ascending ID order
  ULONG ReportIDsLength;
  HIDP_PARSE_DIAGNOSTIC Diagnostic;
} HIDP_DEVICE_DESC, *PHIDP_DEVICE_DESC;

// Parses a report descriptor into DeviceDescription, allocating its lists and every
// collection's preparsed data. On failure the description holds no storage (its lists are null
// and their lengths 0) and, for a malformed descriptor, Diagnostic says why.
NTSTATUS HidP_GetCollectionDescription(PHIDP_REPORT_DESCRIPTOR ReportDesc, ULONG DescLength, POOL_TYPE PoolType,
                                       PHIDP_DEVICE_DESC DeviceDescription);

// Releases everything HidP_GetCollectionDescription allocated, preparsed data included, and
// empties the description. Safe on an empty description and on null.
VOID HidP_FreeCollectionDescription(PHIDP_DEVICE_DESC DeviceDescription);

// Sets *OutputBuffer to the SYS_BUTTON_* bits pressed in an input report of the collection
// whose preparsed data Ppd is: the report as the device sent it, its report ID byte first when
// the device uses report IDs.
NTSTATUS HidP_SysPowerEvent(PCHAR HidPacket, USHORT HidPacketLength, PHIDP_PREPARSED_DATA Ppd, PULONG OutputBuffer);

#ifdef __cplusplus
}
#endif
