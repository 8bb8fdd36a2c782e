// Which sanitizer this object is built with, the same way for GCC (__SANITIZE_*__) and clang
// (__has_feature): KR_ASAN for AddressSanitizer, KR_TSAN for ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KR_TSAN 1
#endif
#endif

// For a function that copies or fills memory it owns whole, many bytes at a time: its accesses are
// not checked by the address and thread sanitizers, and its loops count for no coverage.
#if defined(__clang__)
#define KR_BULK_MEMORY __attribute__((no_sanitize("address", "thread", "coverage")))
#else
#define KR_BULK_MEMORY __attribute__((no_sanitize("address", "thread")))
#endif
