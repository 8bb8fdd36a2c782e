#include "usb/device_info.h"

#include <algorithm>
#include <cstring>

namespace sim::usb {
namespace {

constexpr size_t kZeroPadding = 16;

void Extend(size_t at, size_t length, size_t* begin, size_t* end) {
  // An empty run has begin equal to end, so the first descriptor sets both and later ones move
  // only the end: 9 bytes at 18 give [18, 27), then 7 bytes at 27 give [18, 34).
  if (*end == *begin) *begin = at;
  *end = at + length;
}

}  // namespace

kr::Result<std::unique_ptr<DeviceInfo>> DeviceInfo::Build(const USB_DEVICE_DESCRIPTOR& device,
                                                          std::span<const uint8_t> configuration) {
  if (configuration.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configuration[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE) {
    return kr::Error{"no configuration descriptor in the " + std::to_string(configuration.size()) + " bytes received"};
  }
  std::unique_ptr<DeviceInfo> built(new DeviceInfo());
  built->raw_.assign(configuration.begin(), configuration.end());
  built->raw_.resize(configuration.size() + kZeroPadding, 0);
  Run configuration_extra;
  std::vector<FoundInterface> found;
  built->Walk(configuration.size(), &configuration_extra, &found);
  built->Link(device, configuration_extra, found);
  return built;
}

// Finds the interfaces, endpoints and runs of extra bytes in raw_[0, end).
void DeviceInfo::Walk(size_t end, Run* configuration_extra, std::vector<FoundInterface>* found) const {
  Run* owner = configuration_extra;  // what the next class-specific descriptor belongs to
  // Starting no earlier than the end of the standard header keeps a bLength of 0 from making the
  // configuration descriptor its own extra bytes.
  size_t at = std::max<size_t>(raw_[0], sizeof(USB_CONFIGURATION_DESCRIPTOR));
  while (at + 2 <= end) {
    const size_t length = raw_[at];
    const uint8_t type = raw_[at + 1];
    // A length of 0 would leave `at` in place and the loop would not end.
    if (length < 2 || at + length > end) break;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      found->push_back({{at, {}}, {}});
      // Growing the vector may move its elements, so the owner is taken afresh from the new last
      // one after each push.
      owner = &found->back().descriptor.extra;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR) && !found->empty()) {
      found->back().endpoints.push_back({at, {}});
      owner = &found->back().endpoints.back().extra;
    } else {
      // Also reached by interface and endpoint descriptors too short for their record, and by an
      // endpoint that comes before any interface.
      Extend(at, length, &owner->begin, &owner->end);
    }
    at += length;
  }
}

// Builds the records. endpoints_ is filled completely before any interface points into it.
void DeviceInfo::Link(const USB_DEVICE_DESCRIPTOR& device, const Run& configuration_extra,
                      const std::vector<FoundInterface>& found) {
  size_t endpoint_count = 0;
  for (const FoundInterface& f : found) endpoint_count += f.endpoints.size();
  endpoints_.reserve(endpoint_count);
  for (const FoundInterface& f : found) {
    for (const Found& e : f.endpoints) {
      USB_ENDPOINT record{sizeof(USB_ENDPOINT), {}, ExtraBytes(e.extra), static_cast<DWORD>(e.extra.end - e.extra.begin)};
      std::memcpy(&record.Descriptor, raw_.data() + e.at, sizeof record.Descriptor);
      endpoints_.push_back(record);
    }
  }
  interfaces_.reserve(found.size());
  // Endpoints were stored in interface order, so each interface owns a consecutive slice: with 2
  // and 1 endpoints, the slices start at 0 and 2.
  size_t next_endpoint = 0;
  for (const FoundInterface& f : found) {
    const Run& extra = f.descriptor.extra;
    USB_INTERFACE record{sizeof(USB_INTERFACE), {}, ExtraBytes(extra), static_cast<DWORD>(extra.end - extra.begin),
                         f.endpoints.empty() ? nullptr : endpoints_.data() + next_endpoint};
    std::memcpy(&record.Descriptor, raw_.data() + f.descriptor.at, sizeof record.Descriptor);
    record.Descriptor.bNumEndpoints = static_cast<UCHAR>(f.endpoints.size());
    next_endpoint += f.endpoints.size();
    interfaces_.push_back(record);
  }
  std::memcpy(&configuration_.Descriptor, raw_.data(), sizeof configuration_.Descriptor);
  configuration_.dwCount = sizeof(USB_CONFIGURATION);
  configuration_.lpbExtra = ExtraBytes(configuration_extra);
  configuration_.cbExtra = static_cast<DWORD>(configuration_extra.end - configuration_extra.begin);
  configuration_.dwNumInterfaces = static_cast<DWORD>(interfaces_.size());
  configuration_.lpInterfaces = interfaces_.empty() ? nullptr : interfaces_.data();
  // The one configuration is both the whole list and the active entry. These pointers lead into
  // this very object, which is why it cannot be copied.
  info_ = {sizeof(USB_DEVICE_INFO), device, 1, &configuration_, &configuration_};
}

const USB_ENDPOINT* DeviceInfo::FindEndpoint(uint8_t address) const {
  // Searches the endpoints of all interfaces and alternate settings; when several share an
  // address, the first in descriptor order is returned.
  for (const USB_ENDPOINT& e : endpoints_) {
    if (e.Descriptor.bEndpointAddress == address) return &e;
  }
  return nullptr;
}

}  // namespace sim::usb
