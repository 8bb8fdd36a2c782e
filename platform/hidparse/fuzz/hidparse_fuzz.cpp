// libFuzzer target: any bytes as a descriptor, named item by item as hid_decode lists them; when
// they parse, the power check of every collection on a few reports, among them the input itself
// as a report of each ID. The same bytes as a hid-recorder capture.
#include <cstdint>
#include <string_view>
#include <vector>

#include "hidparse/description.h"
#include "hidparse/item.h"
#include "hidparse/item_name.h"
#include "hidparse/power.h"
#include "hidparse/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::hidparse::ItemReader reader({data, size});
  kr::hidparse::ItemNamer namer;
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    if (!item) break;
    (void)namer.Name(item.value());
  }
  (void)kr::hidparse::ParseRecording(std::string_view(reinterpret_cast<const char*>(data), size));

  const auto parsed = kr::hidparse::Parse({data, size});
  if (!parsed) return 0;
  for (const auto& collection : parsed.value().collections) {
    for (const auto& report_id : parsed.value().report_ids) {
      std::vector<std::uint8_t> report(data, data + size);
      if (parsed.value().uses_report_ids) report.insert(report.begin(), report_id.report_id);
      std::vector<std::uint8_t> all_ones(report_id.input_length, 0xff);
      if (!all_ones.empty()) all_ones[0] = report_id.report_id;
      (void)kr::hidparse::CheckPowerButtons(collection.preparsed_data, report);
      (void)kr::hidparse::CheckPowerButtons(collection.preparsed_data, all_ones);
    }
  }
  return 0;
}
