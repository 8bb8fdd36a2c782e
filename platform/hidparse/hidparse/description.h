// Parsing a HID report descriptor (HID 1.11, 6.2.2) into what a class driver needs: the
// top-level collections, the report IDs with their lengths, and per collection an opaque
// "preparsed data" blob that the power check (power.h) reads back.
//
// Worked example. This descriptor of a keyboard's power keys, byte by byte:
//
//   05 01        Usage Page (Generic Desktop)
//   09 80        Usage (System Control)
//   a1 01        Collection (Application)              top-level collection number 1
//   85 01          Report ID (1)
//   19 81          Usage Minimum (System Power Down)
//   29 83          Usage Maximum (System Wake Up)
//   15 00          Logical Minimum (0)
//   25 01          Logical Maximum (1)
//   75 01          Report Size (1)
//   95 03          Report Count (3)
//   81 02          Input (Data, Variable)                report 1, bits 0-2: power, sleep, wake
//   95 05          Report Count (5)
//   81 03          Input (Constant)                      report 1, bits 3-7: padding
//   c0           End Collection
//   05 0c        Usage Page (Consumer)
//   09 01        Usage (Consumer Control)
//   a1 01        Collection (Application)              top-level collection number 2
//   85 02          Report ID (2)
//   19 00          Usage Minimum (0)
//   2a 3c 02       Usage Maximum (0x023c)
//   26 3c 02       Logical Maximum (0x023c)              Logical Minimum 0 is still in force
//   75 10          Report Size (16)
//   95 01          Report Count (1)
//   81 00          Input (Data, Array)                   report 2, bits 0-15: one usage index
//   c0           End Collection
//
// parses into
//
//   uses_report_ids = true
//   collections = { {number 1, usage_page 0x01, usage 0x80, input 2, output 0, feature 0},
//                   {number 2, usage_page 0x0c, usage 0x01, input 3, output 0, feature 0} }
//   report_ids  = { {id 1, collection 1, input 2, output 0, feature 0},
//                   {id 2, collection 2, input 3, output 0, feature 0} }
//
// and the power check then finds, with collection 1's preparsed data, the power button pressed
// in the input report 01 01 and the sleep button in 01 02 (01 04 is Wake Up: neither); with
// collection 2's, the power button in 02 30 00 and the sleep button in 02 32 00.
//
// Lengths are in bytes and include one byte for the report ID, also for a device that sends
// none: ceil(bits / 8) + 1, or 0 when the report has no bits of that type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kr/result.h"
#include "status.h"

namespace kr::hidparse {

struct CollectionInfo {
  // Top-level collections are numbered from 1 in descriptor order; a report ID entry names its
  // collection by this number, and nested collections are part of their top-level one.
  std::uint8_t number = 0;
  std::uint16_t usage_page = 0;  // 0, as is usage, when the collection has no usage
  std::uint16_t usage = 0;
  std::uint16_t input_length = 0;  // largest over the collection's report IDs
  std::uint16_t output_length = 0;
  std::uint16_t feature_length = 0;
  std::vector<std::uint8_t> preparsed_data;  // self-contained; see power.h
};

struct ReportIdInfo {
  std::uint8_t report_id = 0;          // 0 only for a device that uses no report IDs
  std::uint8_t collection_number = 0;  // the CollectionInfo::number its fields belong to
  std::uint16_t input_length = 0;
  std::uint16_t output_length = 0;
  std::uint16_t feature_length = 0;
};

struct DeviceDescription {
  bool uses_report_ids = false;             // any Report ID item present: every report starts with its ID
  std::vector<CollectionInfo> collections;  // in descriptor order
  // In ascending ID order; only IDs that carry at least one bit. A device without report IDs has
  // exactly one entry, ID 0 (belonging to the collection with fields, else to the first).
  std::vector<ReportIdInfo> report_ids;
};

// Parses a report descriptor; on failure says which rule the descriptor broke and where.
//
// Readings of the rules where parsers differ:
// - Pop restores the whole global state, the report ID included (HID 1.11, 6.2.2.7).
// - A Usage without its page takes the Usage Page in force at the main item (HID 1.11, 6.2.2.8).
// - Within a delimited set only the first usage counts; the others are alternatives for it.
// - Reserved items, including the reserved main item 0x00 that pads some descriptors, and long
//   items are skipped.
// - A field of zero bits (Report Size or Report Count 0) is no part of any report.
kr::Result<DeviceDescription, ParseError> Parse(std::span<const std::uint8_t> descriptor);

}  // namespace kr::hidparse
