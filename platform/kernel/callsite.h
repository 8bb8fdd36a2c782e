// Names code addresses for reports and fault rules: "KRTOUCH.DLL!HIDDeviceAttach (attach.cpp:42)".
#pragma once

#include <string>

namespace sim {

// Describes the code at `pc`: module, function, and source file when the module carries debug
// information. Results are cached.
std::string DescribeCode(const void* pc);
// The same for a return address, which points just after its call.
std::string DescribeCaller(const void* return_address);
// Only the file name of the module that holds the code at `pc` ("KRCLASS.DLL"), without looking up
// lines; empty when no module holds it.
std::string CodeModule(const void* pc);

}  // namespace sim
