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
