// The C API of platform/api/hidparse.h over the parser library. Everything handed to the class
// driver lives in storage from LocalAlloc, so the machine's heap accounting and fault injection
// see it; HidP_FreeCollectionDescription gives it back.
#include <cstdint>
#include <cstring>
#include <span>

#include "hidparse/description.h"
#include "hidparse/power.h"

// After the standard headers: built without KR_PLATFORM_SIDE, win32/strings.h declares wcstol
// for 16-bit WCHAR, and a <string> included after it no longer compiles.
#include <hidparse.h>

namespace {

static_assert(SYS_BUTTON_POWER == kr::hidparse::kPowerButtonPressed);
static_assert(SYS_BUTTON_SLEEP == kr::hidparse::kSleepButtonPressed);

template <typename T>
T* AllocateArray(std::size_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(LocalAlloc(LPTR, count * sizeof(T)));
}

void SetDiagnostic(HIDP_PARSE_DIAGNOSTIC& diagnostic, const kr::hidparse::ParseError& error) {
  diagnostic.ErrorCode = static_cast<ULONG>(error.status);
  diagnostic.ErrorOffset = static_cast<ULONG>(error.offset);
  std::strncpy(diagnostic.Message, error.message.c_str(), sizeof diagnostic.Message - 1);
  diagnostic.Message[sizeof diagnostic.Message - 1] = '\0';
}

// Copies one collection, its preparsed data into storage of its own; false when that storage
// cannot be had.
bool CopyCollection(const kr::hidparse::CollectionInfo& from, HIDP_COLLECTION_DESC& to) {
  to.UsagePage = from.usage_page;
  to.Usage = from.usage;
  to.CollectionNumber = from.number;
  to.InputLength = from.input_length;
  to.OutputLength = from.output_length;
  to.FeatureLength = from.feature_length;
  void* blob = LocalAlloc(LPTR, from.preparsed_data.size());
  if (blob == nullptr) return false;
  std::memcpy(blob, from.preparsed_data.data(), from.preparsed_data.size());
  to.PreparsedData = static_cast<PHIDP_PREPARSED_DATA>(blob);
  to.PreparsedDataLength = static_cast<USHORT>(from.preparsed_data.size());
  return true;
}

void CopyReportId(const kr::hidparse::ReportIdInfo& from, HIDP_REPORT_IDS& to) {
  to.ReportID = from.report_id;
  to.CollectionNumber = from.collection_number;
  to.InputLength = from.input_length;
  to.OutputLength = from.output_length;
  to.FeatureLength = from.feature_length;
}

// Fills `out` from a parsed description; on false, `out` holds what was allocated so far.
bool Build(const kr::hidparse::DeviceDescription& description, HIDP_DEVICE_DESC& out) {
  out.CollectionDesc = AllocateArray<HIDP_COLLECTION_DESC>(description.collections.size());
  if (out.CollectionDesc == nullptr) return false;
  for (const kr::hidparse::CollectionInfo& collection : description.collections) {
    if (!CopyCollection(collection, out.CollectionDesc[out.CollectionDescLength])) return false;
    ++out.CollectionDescLength;
  }
  out.ReportIDs = AllocateArray<HIDP_REPORT_IDS>(description.report_ids.size());
  if (out.ReportIDs == nullptr && !description.report_ids.empty()) return false;
  for (const kr::hidparse::ReportIdInfo& report : description.report_ids) {
    CopyReportId(report, out.ReportIDs[out.ReportIDsLength++]);
  }
  return true;
}

}  // namespace

extern "C" NTSTATUS HidP_GetCollectionDescription(PHIDP_REPORT_DESCRIPTOR ReportDesc, ULONG DescLength,
                                                  POOL_TYPE PoolType, PHIDP_DEVICE_DESC DeviceDescription) {
  (void)PoolType;  // the local heap serves every pool
  if (DeviceDescription == nullptr || (ReportDesc == nullptr && DescLength > 0)) {
    return HIDP_STATUS_INVALID_PARAMETER;
  }
  *DeviceDescription = HIDP_DEVICE_DESC{};
  const auto parsed = kr::hidparse::Parse(std::span<const std::uint8_t>(ReportDesc, DescLength));
  if (!parsed) {
    SetDiagnostic(DeviceDescription->Diagnostic, parsed.error());
    return HIDP_STATUS_BAD_REPORT_DESCRIPTOR;
  }
  HIDP_DEVICE_DESC built{};
  if (!Build(parsed.value(), built)) {
    HidP_FreeCollectionDescription(&built);
    return HIDP_STATUS_INSUFFICIENT_RESOURCES;
  }
  *DeviceDescription = built;
  return HIDP_STATUS_SUCCESS;
}

extern "C" VOID HidP_FreeCollectionDescription(PHIDP_DEVICE_DESC DeviceDescription) {
  if (DeviceDescription == nullptr) return;
  if (DeviceDescription->CollectionDesc != nullptr) {
    // Entries past CollectionDescLength were never filled: zeroed, so their pointer is null.
    for (ULONG i = 0; i < DeviceDescription->CollectionDescLength; ++i) {
      if (DeviceDescription->CollectionDesc[i].PreparsedData != nullptr) {
        LocalFree(DeviceDescription->CollectionDesc[i].PreparsedData);
      }
    }
    LocalFree(DeviceDescription->CollectionDesc);
  }
  if (DeviceDescription->ReportIDs != nullptr) LocalFree(DeviceDescription->ReportIDs);
  *DeviceDescription = HIDP_DEVICE_DESC{};
}

// Ppd must come from HidP_GetCollectionDescription (or be a copy of its PreparsedDataLength
// bytes): its header says how long it is.
extern "C" NTSTATUS HidP_SysPowerEvent(PCHAR HidPacket, USHORT HidPacketLength, PHIDP_PREPARSED_DATA Ppd,
                                       PULONG OutputBuffer) {
  if (Ppd == nullptr || OutputBuffer == nullptr || (HidPacket == nullptr && HidPacketLength > 0)) {
    return HIDP_STATUS_INVALID_PARAMETER;
  }
  *OutputBuffer = 0;
  const auto* blob = reinterpret_cast<const std::uint8_t*>(Ppd);
  const auto length = kr::hidparse::PreparsedDataLength(std::span(blob, kr::hidparse::kPreparsedHeaderLength));
  if (!length) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  const auto pressed = kr::hidparse::CheckPowerButtons(
      std::span(blob, *length), std::span(reinterpret_cast<const std::uint8_t*>(HidPacket), HidPacketLength));
  if (!pressed) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *OutputBuffer = pressed.value();
  return HIDP_STATUS_SUCCESS;
}
