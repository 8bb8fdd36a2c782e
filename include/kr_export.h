// Marks a DLL's exported entry points. On the target the .def file lists the exports; on the
// simulated machine the shared object exports exactly what is marked.
#pragma once

#if defined(_WIN32)
#define KR_EXPORT extern "C"
#else
#define KR_EXPORT extern "C" __attribute__((visibility("default")))
#endif
